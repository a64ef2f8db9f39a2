// Script files: the script archives of the game folder, their index (`ScriptIndex`), reading one
// script into parsed lines (`readScript`), and the tables built from every script at start-up:
// the global `LabelTable`, one `ReadMarkTable` per script (the already-read flags of its text
// blocks) and the `ScriptNameTable` of display names. Start-up calls loadScripts once; the
// interpreter calls readScript whenever a script slot must hold a script and findLabel for
// jumps; the already-read tracking and the save code use the read marks. The tables are built
// once and afterwards only the flags of existing read marks change, so pointers returned here
// stay valid until the next loadScripts or resetScriptFiles. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>

#include "platform/result.h"
#include "resources/archive_index.h"
#include "script/line_parser.h"

namespace tsumugi::script {

// A script is known by the CRC-64/WE hash of its name ("script/0.txt").
using ScriptKey = uint64_t;

inline constexpr std::string_view kStartScriptName = "script/0.txt";
inline constexpr std::string_view kSecondScriptName = "script/1.txt";

ScriptKey scriptKeyOf(std::string_view name);

// The file name of script archive n (0 = the base archive, 1..8 the numbered ones):
// "scripC.dat", "script1.dat".. or, for English, "scriptE.dat", "scriptE1.dat"..
std::string scriptArchiveFileName(bool english, int n);

// The low 32 bits of the CRC-64 of the game's title (engine text). Every script payload is
// scrambled with it, so archives only open under the title they were made for.
uint32_t scriptTitleKeyFor(std::string_view title);
// ScriptTitleKey: the key in use, built from core::gameTitle when a script archive is found.
uint32_t scriptTitleKey();

// The word that every whole 32-bit word of a script's stored bytes is XORed with.
inline uint32_t scriptPayloadKey(ScriptKey key, uint32_t titleKey) {
  return static_cast<uint32_t>(key) ^ titleKey;
}

// Scripts larger than this (stored or unpacked) are refused before anything is allocated.
inline constexpr uint32_t kMaxScriptBytes = 256u << 20;

// Cuts script text into lines at line feeds (a line feed after a lead byte belongs to its
// two-byte character) and appends the parsed lines to `out`. Bytes after the last line feed
// form a line only when there are at least two of them. With `found`, the names the lines
// declare are appended there.
void splitScriptText(std::string_view text, ScriptLines& out, DeclaredNames* found = nullptr);

struct LabelEntry {
  std::string name;  // without the leading '*'
  ScriptKey scriptKey = 0;
  int line = 0;  // index of the label line in its script
};

// LabelTable: the CRC-32 of a label name to its entry. Labels of all scripts share it; a later
// definition of a name replaces the earlier one.
using LabelTable = boost::unordered_flat_map<uint32_t, LabelEntry>;

struct ReadMark {
  bool read = false;
};
// One per script: the first line of each text block to its mark, in line order.
using ReadMarkTable = std::map<int, ReadMark>;

// A failure found while loading, as the engine reports it. `line` is the 0-based line for a
// malformed label, else -1; `message` is engine text, exactly the error box's text.
struct ScriptLoadError {
  ScriptKey key = 0;
  int line = -1;
  std::string message;
};
// Where load failures go; without a reporter (the default) they are shown in the error box.
void setScriptErrorReporter(std::function<void(const ScriptLoadError&)> reporter);

// Indexes the script archives in core::programFolder and scans every script for labels and text
// blocks. A missing archive is skipped; an unreadable script or a malformed label fails the
// load after its message. With keepGoing, every script is still scanned after a failure, so
// every problem is reported (the author's tool uses this).
bool loadScripts(bool english, bool keepGoing = false);

// Loads scripts given as texts instead of archives (fuzzing, tests): they are listed, read and
// scanned as archived scripts are, with no file written or read. A text longer than
// kMaxScriptBytes is cut there.
struct ScriptText {
  std::string_view name;
  std::string_view text;
};
bool loadScriptTexts(std::span<const ScriptText> scripts, bool keepGoing = false);

bool scriptArchivesPresent();
// Whether the ScriptIndex lists the script.
bool scriptListed(ScriptKey key);
// Every listed script, in the order they were first indexed.
std::span<const ScriptKey> listedScripts();

// Replaces `lines` with the parsed lines of the script. Reports its own failures and returns
// false.
bool readScript(ScriptKey key, ScriptLines& lines);

// The text of one script entry of an archive, read exactly as readScript reads it but outside
// the loaded index (the author's tool). The error is the message readScript would report.
Result<std::string> readScriptEntry(const std::filesystem::path& archive, const IndexRecord& record,
                                    uint32_t titleKey);

// The label name of a label line as the label scan cuts it: the bytes after '*' up to a tab,
// blank, '/' or ':' (or the end). Nothing when a byte before that end may not be part of a
// label name (only letters, digits, '.', '_', '@' and two-byte characters may).
std::optional<std::string_view> labelNameOf(std::string_view labelLine);

// Scans one script's parsed lines: registers its labels, creates the read marks of its text
// blocks (cleared) and its display name. Reports a malformed label and returns false.
bool scanLabels(ScriptKey key, const ScriptLines& lines);

// The label with this CRC-32 of its name; null when no script defines it.
const LabelEntry* findLabel(uint32_t nameHash);
// The label nearest at or above `line` in the script, among those a jump by name reaches; null
// when there is none.
const LabelEntry* labelAtOrAbove(ScriptKey key, int line);
// The CRC-32 of a scanned script's text, as it was read at start-up; 0 when never scanned.
uint32_t scriptTextCrc(ScriptKey key);
const LabelTable& labelTable();

// ReadMarkTable of a script; null when the script was never scanned.
ReadMarkTable* findReadMarks(ScriptKey key);
ReadMark* findReadMark(ScriptKey key, int line);
// The number of read marks of a script (0 when it has none).
size_t readMarkCount(ScriptKey key);
// Every script's marks, in no particular order (the already-read file writes them all).
void forEachReadMarkTable(const std::function<void(ScriptKey, ReadMarkTable&)>& visit);

// ScriptNameTable: a scanned script's key to its display name (the key in base 32).
using ScriptNameTable = boost::unordered_flat_map<ScriptKey, std::string>;
const ScriptNameTable& scriptNameTable();
// Null when the script was never scanned.
const std::string* scriptDisplayName(ScriptKey key);
// The key written in base 32, digits 0-9A-V, "0" for 0: how messages name scripts.
std::string scriptKeyText(ScriptKey key);

// Forgets every archive, table and the title key (tests and the tool).
void resetScriptFiles();

}  // namespace tsumugi::script
