/*
 * Provides the library script commands for numbers, strings, regular expressions, time, paths,
 * files, file lists, a shared text buffer and the game's name and arguments. Each command is a
 * thin adapter that calls a helper and writes results through its output parameters. When an error
 * is reported, the outputs stay unchanged. Errors are reported through core::errorc at level 1,
 * using message text converted once into engine text. Some state lasts between calls: the last
 * parsed path, the file list from fileList() and the text buffer from textBuffer(). The grouped
 * CommandRow tables are exposed as spans for registration.
 */
#include "script/library_commands.h"

#include <cmath>
#include <map>
#include <string>

#include "core/errors.h"
#include "core/process_state.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "resources/archive_index.h"
#include "resources/file_loading.h"
#include "resources/number_text.h"
#include "script/argument_accessors.h"
#include "script/command_binder.h"
#include "script/command_registry.h"
#include "script/file_list.h"
#include "script/file_operations.h"
#include "script/kana.h"
#include "script/local_time.h"
#include "script/path_parts.h"
#include "script/regular_expressions.h"
#include "script/script_functions.h"
#include "script/script_random.h"
#include "script/string_functions.h"
#include "script/text_buffer.h"

namespace tsumugi::script {
namespace {

// Holds all parts of the last path that parsed successfully. A failed parse keeps the previous
// value.
PathParts lastPath;

// The library's own messages, as engine text.
const std::string& text(std::u8string_view utf8) {
  // Few distinct texts; each is converted once and kept (map nodes never move).
  static std::map<std::u8string, std::string, std::less<>> converted;
  // std::less<> lets the lookup take the u8string_view directly. The conversion runs only on a
  // miss.
  auto it = converted.find(utf8);
  if (it == converted.end()) it = converted.emplace(utf8, platform::engineText(utf8)).first;
  return it->second;
}

void report(std::string_view message) {
  // Every library error goes out at level 1.
  core::errorc(message, 1);
}

void reportNotOneCharacter() {
  report(text(u8"第二引数が文字数が１文字ではありません"));
}
void reportBadPath() {
  report(text(u8"正常にパスが読み込めませんでした"));
}
void reportLineRange() {
  report(text(u8"行数の指定が範囲を超えています"));
}

// ---------------------------------------------------------------------------------------------
// Numbers and strings

void countCommand(std::string_view textIn, std::string_view ch, OutInt& out) {
  // An empty optional means an error was reported, and `out` is not written.
  std::optional<int> n = countCharacter(textIn, ch);
  if (!n) return reportNotOneCharacter();
  out = *n;
}

void lenCommand(OutInt& length, std::string_view value) {
  // The byte count, so a two-byte Shift_JIS character adds 2.
  length = static_cast<int32_t>(value.size());
}

template <bool kUpper>
void caseCommand(InOutText& variable) {
  // One template serves upper and lower. It copies the value, changes its case with the ASCII
  // helper and writes it back.
  std::string value = variable.value();
  if (kUpper) {
    asciiUpper(value);
  } else {
    asciiLower(value);
  }
  variable = value;
}

void kanaCommand(InOutText& variable, std::string_view mode) {
  // An empty variable is not written back.
  if (variable.value().empty()) return;
  variable = convertKana(variable.value(), mode);
}

void matchCommand(std::string_view textIn, std::string_view chIn, IfGiven<OutInt>& position,
                  IfGiven<OutInt>& one, IfGiven<OutText>& ch) {
  std::string character(chIn);
  // An empty result is reported as an error. A negative result means not found, and all three
  // outputs keep their values.
  std::optional<int> at = findCharacter(textIn, character);
  if (!at) return reportNotOneCharacter();
  if (*at < 0) return;
  // Lua gets positions counted from 1, so an index of 0 becomes 1. Other languages get the index
  // as it is.
  position = activeLanguage().language == Language::Lua ? *at + 1 : *at;
  one = 1;
  ch = character;
}

void splitCommand(std::string_view textIn, std::string_view separator, OutList& pieces) {
  auto found = splitAtCharacter(textIn, separator);
  if (!found) return reportNotOneCharacter();
  // The pieces convert to integers through splitPieceValue.
  pieces.toInt = splitPieceValue;
  pieces = std::move(*found);
}

// ---------------------------------------------------------------------------------------------
// Regular expressions

void regexpCreateCommand() {
  // PCRE2 is linked into the engine: there is no library left to load.
}

// Count and replace both run regexSubstitute. Count keeps only the count, and replace keeps only
// the text.
void regexpCountCommand(std::string_view textIn, std::string_view pattern, OutInt& count) {
  auto r = regexSubstitute(textIn, pattern);
  // The helper's error text is reported as it is.
  if (!r) return report(r.error());
  count = r->count;
}

void regexpReplaceCommand(std::string_view textIn, std::string_view pattern, OutText& out) {
  auto r = regexSubstitute(textIn, pattern);
  if (!r) return report(r.error());
  out = r->text;
}

void regexpTransCommand(std::string_view textIn, std::string_view pattern, OutText& out) {
  auto r = regexTranslate(textIn, pattern);
  if (!r) return report(r.error());
  out = r->text;
}

void regexpMatchCommand(std::string_view textIn, std::string_view pattern,
                        IfGiven<OutInt>& position, IfGiven<OutInt>& count,
                        IfGiven<OutText>& matched) {
  auto r = regexMatch(textIn, pattern);
  if (!r) return report(r.error());
  // No match leaves position, count and matched as they were.
  if (!r->found) return;
  position = r->position;
  count = r->count;
  matched = r->matched;
}

void regexpSplitCommand(std::string_view textIn, std::string_view pattern, OutList& pieces) {
  auto r = regexSplit(textIn, pattern);
  if (!r) return report(r.error());
  pieces = std::move(*r);
}

// ---------------------------------------------------------------------------------------------
// Time

void outTime(const LocalTime& t, OutInt& year, OutInt& month, OutInt& day, OutInt& hour,
             OutInt& minute, OutInt& second) {
  year = t.year;
  month = t.month;
  day = t.day;
  hour = t.hour;
  minute = t.minute;
  second = t.second;
}

void getLocalTimeCommand(OutInt& year, OutInt& month, OutInt& day, OutInt& hour, OutInt& minute,
                         OutInt& second) {
  outTime(localTimeNow(), year, month, day, hour, minute, second);
}

void getLocalTime2Command(double seconds, OutInt& year, OutInt& month, OutInt& day, OutInt& hour,
                          OutInt& minute, OutInt& second) {
  // NaN and infinity become 0 before the cast to int64_t. Finite values are truncated toward zero,
  // so 1.9 becomes 1.
  if (!std::isfinite(seconds)) seconds = 0;
  outTime(localTimeOf(static_cast<int64_t>(seconds)), year, month, day, hour, minute, second);
}

// ---------------------------------------------------------------------------------------------
// Paths and files

template <std::string PathParts::*kPart>
void pathCommand(std::string_view path, OutText& out) {
  // The member pointer chooses which part goes out. Any successful parse replaces all of lastPath,
  // for example getBaseName also stores the extension.
  auto parts = parsePath(path);
  if (!parts) return reportBadPath();
  lastPath = std::move(*parts);
  out = lastPath.*kPart;
}

void loadFileCommand(std::string_view name, int32_t packed, OutText& out) {
  // A failed load leaves `out` unchanged. The bytes are copied into the string one for one.
  Result<Bytes> bytes = loadDataZlib(name, packed);
  if (!bytes) return;
  out = std::string(bytes->begin(), bytes->end());
}

// Parses the path and creates its folders, reporting what fails.
bool prepareFolders(std::string_view path, bool namedFolder) {
  // The path is parsed only to check it, and the parse result is discarded.
  if (!parsePath(path)) {
    reportBadPath();
    return false;
  }
  Result<void> made = createFoldersFor(path);
  if (!made) {
    // Only saveTextCommand passes true, which puts the failure's own text in front of the message.
    report(namedFolder ? made.error() + text(u8" フォルダを作成出来ませんでした")
                       : text(u8"フォルダを作成出来ませんでした"));
    return false;
  }
  return true;
}

void saveFileCommand(std::string_view pathIn, int32_t packed, std::string_view bytes) {
  std::string path(pathIn);
  if (!prepareFolders(path, false)) return;
  // The length is passed as uint32_t.
  saveDataZlib(path, packed, reinterpret_cast<const uint8_t*>(bytes.data()),
               static_cast<uint32_t>(bytes.size()));
}

void existFileCommand(std::string_view name, OutInt& exists) {
  // existFile and existFile2 are both bound to this function.
  exists = resourceExists(name) ? 1 : 0;
}

// Only the command name is recorded.
void noEffectCommand(Rest<Shown>) {}

template <bool kMove>
void copyOrMoveCommand(std::string_view fromIn, std::string_view toIn, OutInt& result) {
  std::string from(fromIn);
  std::string to(toIn);
  // Folders are made only for the destination. If that fails, an error is reported and `result` is
  // not written. Otherwise the result is 1 on success and 0 on failure.
  if (!prepareFolders(to, false)) return;
  Result<void> done = kMove ? moveLooseFile(from, to) : copyLooseFile(from, to);
  result = done ? 1 : 0;
}

void deleteFileCommand(std::string_view path, OutInt& result) {
  // Returns 0 on success and -1 on failure, which is the opposite of the copy and move convention.
  result = deleteLooseFile(path) ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// File lists

void setFileListCommand(OutInt& count, std::string_view folder, std::string_view pattern,
                        int32_t flags) {
  // Without kListAppend the list is replaced. The count is the list's size afterward, so 3 entries
  // plus 2 appended gives 5.
  std::vector<std::string> found = enumerateFiles(folder, pattern, flags, false);
  std::vector<std::string>& list = fileList();
  if ((flags & kListAppend) == 0) list.clear();
  list.insert(list.end(), std::make_move_iterator(found.begin()),
              std::make_move_iterator(found.end()));
  count = static_cast<int32_t>(list.size());
}

void getFileListCommand(OutText& name, int32_t index) {
  const auto& list = fileList();
  // An index outside the list is reported and leaves `name` unchanged.
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    return report(text(u8"リストの範囲を超えています"));
  }
  name = list[static_cast<size_t>(index)];
}

template <bool kFolders>
void enumerateCommand(std::string_view folder, std::string_view pattern, int32_t flags,
                      OutList& names) {
  names = enumerateFiles(folder, pattern, flags, kFolders);
}

// ---------------------------------------------------------------------------------------------
// Text buffer

void loadTextCommand(std::string_view file, OutInt& count) {
  // When the resource cannot be read, the buffer and the count stay as they were.
  std::optional<std::string> bytes = readStoredResource(file);
  if (!bytes) return;
  textBuffer().load(*bytes);
  count = textBuffer().count();
}

void saveTextCommand(std::string_view fileIn, std::optional<int32_t> start,
                     std::optional<int32_t> end, std::optional<std::string_view> modeIn) {
  std::string file(fileIn);
  const TextBuffer& b = textBuffer();
  // Only the first letter of the mode is checked: "a" appends, "w" writes the file whole, and
  // anything else becomes an error.
  std::string mode(modeIn.value_or("wb"));
  if (!prepareFolders(file, true)) return;
  // Without bounds, the whole buffer is saved: from 0 to count().
  std::string data = b.bytes(start.value_or(0), end.value_or(b.count()));
  Result<void> written = mode.starts_with('a')   ? platform::appendToFile(loosePath(file), data)
                         : mode.starts_with('w') ? platform::writeFileAtomic(loosePath(file), data)
                                                 : Result<void>(Error{"open mode " + mode});
  // The file name goes in front of the platform error, which is converted to engine text.
  if (!written) report(file + " " + platform::utf8ToEngine(written.error()));
}

void getTextCommand(OutText& out, int32_t line, std::optional<int32_t> raw) {
  // Without the raw flag, the lookup uses the default of 0.
  std::optional<std::string> found = textBuffer().get(line, raw.value_or(0) != 0);
  if (!found) return reportLineRange();
  out = *found;
}

void setTextCommand(std::string_view value, int32_t line, int32_t lineBreak) {
  // set, insert and sort return false for a line outside the buffer, and that is reported as a
  // range error.
  if (!textBuffer().set(line, value, lineBreak != 0)) reportLineRange();
}

void insertTextCommand(std::string_view value, int32_t line, int32_t lineBreak) {
  if (!textBuffer().insert(line, value, lineBreak != 0)) reportLineRange();
}

void addTextCommand(std::string_view value, int32_t breakBefore, int32_t breakAfter) {
  textBuffer().add(value, breakBefore != 0, breakAfter != 0);
}

void sortTextCommand(int32_t start, int32_t end, int32_t flags) {
  if (!textBuffer().sort(start, end, flags)) reportLineRange();
}

void clearTextCommand() {
  textBuffer().clear();
}

// ---------------------------------------------------------------------------------------------
// The game's name and arguments

void getGameNameCommand(OutText& name) {
  name = core::gameTitle;
}

void getArgCommand(int32_t index, OutText& out) {
  const auto& arguments = core::gameArguments;
  // An index outside the arguments gives empty text without an error report, unlike getFileList.
  out = index >= 0 && static_cast<size_t>(index) < arguments.size()
            ? std::string_view(arguments[static_cast<size_t>(index)])
            : std::string_view();
}

// Each row pairs a script command name with its bound function. ResultAt::First is passed for rand
// and mid only.
constexpr CommandRow kNumberCommands[] = {
    command<itos16>("itos16"),
    command<stoi16>("stoi16"),
    ownCommand<randomInRange, ResultAt::First>("rand"),
};

constexpr CommandRow kStringCommands[] = {
    command<countCommand>("count"),
    ownCommand<lenCommand>("len"),
    ownCommand<midBytes, ResultAt::First>("mid"),
    ownCommand<caseCommand<true>>("upper"),
    ownCommand<caseCommand<false>>("lower"),
    ownCommand<kanaCommand>("kana"),
    command<matchCommand>("match"),
    command<splitCommand>("split"),
};

constexpr CommandRow kRegexpCommands[] = {
    command<regexpCreateCommand>("regexp_create"),   command<regexpCountCommand>("regexp_count"),
    command<regexpReplaceCommand>("regexp_replace"), command<regexpTransCommand>("regexp_trans"),
    command<regexpMatchCommand>("regexp_match"),     command<regexpSplitCommand>("regexp_split"),
};

constexpr CommandRow kPathCommands[] = {
    command<pathCommand<&PathParts::parentFolder>>("getParentFolderName"),
    command<pathCommand<&PathParts::baseName>>("getBaseName"),
    command<pathCommand<&PathParts::extension>>("getExtensionName"),
    command<pathCommand<&PathParts::fileName>>("getFileName"),
};

constexpr CommandRow kFileCommands[] = {
    command<loadFileCommand>("loadFile"),          command<saveFileCommand>("saveFile"),
    command<existFileCommand>("existFile"),        command<existFileCommand>("existFile2"),
    command<copyOrMoveCommand<false>>("copyFile"), command<copyOrMoveCommand<true>>("moveFile"),
    command<deleteFileCommand>("deleteFile"),
};

// getFileList appears here twice, as an own-language row and as a kForeignLanguages row.
constexpr CommandRow kFileListCommands[] = {
    ownCommand<setFileListCommand>("setFileList"),
    ownCommand<getFileListCommand>("getFileList"),
    // The forms only Lua and Squirrel get: lists come back as one value.
    command<enumerateCommand<false>>("getFileList", kForeignLanguages),
    command<enumerateCommand<true>>("getFolderList", kForeignLanguages),
};

constexpr CommandRow kLocalTimeCommands[] = {
    command<getLocalTimeCommand>("getLocalTime"),
    command<getLocalTime2Command>("getLocalTime2"),
    command<weekdayOf>("getWeek"),
};

constexpr CommandRow kTextBufferCommands[] = {
    ownCommand<loadTextCommand>("loadText"),     ownCommand<saveTextCommand>("saveText"),
    ownCommand<getTextCommand>("getText"),       ownCommand<setTextCommand>("setText"),
    ownCommand<insertTextCommand>("insertText"), ownCommand<addTextCommand>("addText"),
    ownCommand<sortTextCommand>("sortText"),     ownCommand<clearTextCommand>("clearText"),
};

constexpr CommandRow kGameCommands[] = {
    command<getGameNameCommand>("getGameName"),
    command<getArgCommand>("getArg"),
};

constexpr CommandRow kInertCommands[] = {
    command<noEffectCommand>("setPosition"),
    ownCommand<noEffectCommand>("systemMessage"),
};

}  // namespace

// Each accessor returns a span over a constant table that lives for the whole program.
std::span<const CommandRow> numberCommands() {
  return kNumberCommands;
}
std::span<const CommandRow> stringCommands() {
  return kStringCommands;
}
std::span<const CommandRow> regexpCommands() {
  return kRegexpCommands;
}
std::span<const CommandRow> pathCommands() {
  return kPathCommands;
}
std::span<const CommandRow> fileCommands() {
  return kFileCommands;
}
std::span<const CommandRow> fileListCommands() {
  return kFileListCommands;
}
std::span<const CommandRow> localTimeCommands() {
  return kLocalTimeCommands;
}
std::span<const CommandRow> textBufferCommands() {
  return kTextBufferCommands;
}
std::span<const CommandRow> gameCommands() {
  return kGameCommands;
}
std::span<const CommandRow> inertCommands() {
  return kInertCommands;
}

// Returns a reference, so a later path command or a reset changes what the caller sees.
const PathParts& lastParsedPath() {
  return lastPath;
}

void resetLastParsedPath() {
  lastPath = PathParts{};
}

}  // namespace tsumugi::script
