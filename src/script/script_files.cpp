/*
 * Keeps one process-wide State that indexes up to nine script archives (or texts handed in
 * directly), unpacks scripts on demand and builds the label, read-mark, display-name and text-CRC
 * tables from them. loadScripts and loadScriptTexts first clear the tables, then list every
 * script, then scan each listed script once through readScript and scanLabels. Later lookups only
 * read these tables, except that read-mark flags may change. readScript unpacks into shared
 * scratch buffers, so the last script's text stays in textScratch, and the scan hashes it from
 * there. Failures go to the installed reporter, or to the error box when none is set.
 */
#include "script/script_files.h"

#include "core/inflate.h"

#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/process_state.h"
#include "platform/text_edge.h"
#include "resources/archive_format.h"
#include "resources/double_byte.h"
#include "resources/hashes.h"
#include "resources/number_text.h"
#include "resources/resource_errors.h"
#include "script/user_commands.h"

namespace tsumugi::script {
namespace {

namespace fs = std::filesystem;

// ScriptIndex: every script of the script archives, a later archive's entry replacing an
// earlier one; `order` keeps the keys in the order they were first indexed.
struct ScriptIndex {
  ArchiveIndex entries;
  std::vector<ScriptKey> order;
  // Makes `order` list a key only once, even when several archives carry it.
  boost::unordered_flat_set<ScriptKey> seen;
};

// All module state sits in one object. clearTables wipes the tables but keeps the reporter and
// scratch buffers; resetScriptFiles replaces everything.
struct State {
  ScriptIndex index;
  bool archivesPresent = false;
  // Stays 0 until an archive is indexed; loadScriptTexts never sets it.
  uint32_t titleKey = 0;
  LabelTable labels;
  boost::unordered_flat_map<ScriptKey, ReadMarkTable> readMarks;
  ScriptNameTable names;
  // Per script: its label lines in order with their name hashes, and its text's CRC-32.
  boost::unordered_flat_map<ScriptKey, std::vector<std::pair<int, uint32_t>>> labelLines;
  boost::unordered_flat_map<ScriptKey, uint32_t> textCrcs;
  std::function<void(const ScriptLoadError&)> reporter;
  // The stored bytes and the inflated text, reused from script to script.
  std::vector<uint8_t> storedScratch;
  std::string textScratch;
  DeclaredNames declared;  // what the script being read declares
  // Scripts given as texts (loadScriptTexts) instead of archives.
  boost::unordered_flat_map<ScriptKey, std::string> texts;
  // Fixed buffer that receives the key text for core::setCurrentCommandName; every readScript
  // reuses it.
  std::array<char, kNumberTextCapacity> commandName{};
};

// Function-local static, so it is created on first use.
State& state() {
  static State s;
  return s;
}

// Key 0 and line -1 mark problems that belong to a whole archive rather than to a script or a
// line.
void report(ScriptKey key, int line, std::string message) {
  State& s = state();
  if (s.reporter) {
    s.reporter(ScriptLoadError{key, line, std::move(message)});
  } else {
    core::errorBox(message);
  }
}

std::string pathText(const fs::path& path) {
  return platform::utf8ToEngine(path.string());
}

std::string memoryMessage() {
  return platform::engineText(u8"スクリプトのメモリを確保出来ませんでした");
}
std::string unreadableMessage(ScriptKey key) {
  return scriptKeyText(key) + platform::engineText(u8": スクリプトの読み込みに失敗しました");
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the stored bytes of one script, removes the word scrambling and inflates them into
// `text`. On failure `message` receives the text the engine reports.
bool unpackScript(ScriptKey key, const fs::path& archive, const IndexRecord& record,
                  uint32_t titleKey, std::vector<uint8_t>& stored, std::string& text,
                  std::string& message) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(archive.c_str(), "rb"));
  if (!file) {
    message = "readScript " + pathText(archive) + " " + systemErrorText(errno);
    return false;
  }
  // Both sizes come from the archive index, so they are bounded before resize can try to allocate
  // them.
  if (record.storedSize > kMaxScriptBytes || record.unpackedSize > kMaxScriptBytes) {
    message = memoryMessage();
    return false;
  }
  // No stream of the stored size inflates further; a larger size is damage, not a script.
  if (uint64_t{record.unpackedSize} > uint64_t{record.storedSize} * kMaxInflateRatio) {
    message = unreadableMessage(key);
    return false;
  }
  // A failing resize is turned into the engine's memory message instead of escaping as an
  // exception.
  try {
    stored.resize(record.storedSize);
    text.resize(record.unpackedSize);
  } catch (const std::bad_alloc&) {
    message = memoryMessage();
    return false;
  }
  // A payload that runs past the end of its archive cannot inflate: it fails like a damaged one.
  if (fseeko(file.get(), static_cast<off_t>(record.offset), SEEK_SET) != 0 ||
      std::fread(stored.data(), 1, stored.size(), file.get()) != stored.size()) {
    message = unreadableMessage(key);
    return false;
  }
  file.reset();

  // Descrambling must happen before inflating. The word key mixes the low 32 bits of the script
  // key with the title key.
  scramblePackedWords(scriptPayloadKey(key, titleKey), stored.data(), stored.size());
  auto produced = inflateZlib(stored, {reinterpret_cast<uint8_t*>(text.data()), text.size()});
  if (!produced) {
    message = unreadableMessage(key);
    return false;
  }
  // Inflate may write fewer bytes than the recorded unpacked size, so the text is cut to what was
  // produced.
  text.resize(produced->written);
  return true;
}

// Adds one script archive to the ScriptIndex. A damaged index is reported and its sound entries
// are still used.
bool indexScriptArchive(const fs::path& path) {
  State& s = state();
  Result<ArchiveListing> listing = readArchiveListing(path, PayloadRule::AlwaysPacked);
  if (!listing) {
    report(0, -1, pathText(path) + ": " + listing.error());
    return false;
  }
  if (!listing->problem.empty()) {
    report(0, -1, pathText(path) + " is damaged: " + listing->problem);
  }
  for (const IndexRecord& r : listing->entries) {
    // A key already listed by an earlier archive keeps its first position; add replaces only the
    // entry itself.
    if (s.index.seen.insert(r.nameHash).second) s.index.order.push_back(r.nameHash);
  }
  s.index.entries.add(path, *listing);
  return true;
}

// Setting the 0x20 bit folds ASCII upper case onto lower case, so one range test admits exactly
// 'A'..'Z' and 'a'..'z'.
bool isLabelNameByte(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '.' ||
         c == '_' || c == '@';
}

bool endsLabelName(unsigned char c) {
  return c == '\t' || c == ' ' || c == '/' || c == ':';
}

// A line counts as empty when it has no tokens or when its first token is empty.
bool isEmptyLine(const TokenList& tokens) {
  return tokens.empty() || tokens.front().empty();
}

}  // namespace

ScriptKey scriptKeyOf(std::string_view name) {
  return crc64_hash(name);
}

// Archive 0 has its own name. Numbered archives put the language letter before the number: n 3
// gives script3.dat or scriptE3.dat.
std::string scriptArchiveFileName(bool english, int n) {
  if (n == 0) return english ? "scriptE.dat" : "scripC.dat";
  return std::string("script") + (english ? "E" : "") + std::to_string(n) + ".dat";
}

// Keeps only the low 32 bits of the 64-bit CRC.
uint32_t scriptTitleKeyFor(std::string_view title) {
  return static_cast<uint32_t>(crc64_hash(title));
}

uint32_t scriptTitleKey() {
  return state().titleKey;
}

void splitScriptText(std::string_view text, ScriptLines& out, DeclaredNames* found) {
  // Reserves one line per line feed, plus one for a final unterminated line.
  out.reserve(out.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  // Example: "ab\ncd" gives two lines, while "ab\nc" gives one, because the trailing "c" is a
  // single byte.
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (isLeadByte(c)) {
      ++i;  // the second byte of a two-byte character, even a line feed
    } else if (c == '\n') {
      out.emplace_back();
      parseLine(text.substr(start, i - start), out.back(), found);
      start = i + 1;
    }
  }
  // A last line without a line feed counts only when it has at least two bytes.
  if (start < text.size() && text.size() - start >= 2) {
    out.emplace_back();
    parseLine(text.substr(start), out.back(), found);
  }
}

void setScriptErrorReporter(std::function<void(const ScriptLoadError&)> reporter) {
  state().reporter = std::move(reporter);
}

namespace {

// Leaves the reporter, the scratch buffers, the declared names and commandName untouched, unlike
// resetScriptFiles.
void clearTables(State& s) {
  s.index = {};
  s.archivesPresent = false;
  s.titleKey = 0;
  s.texts.clear();
  s.labels.clear();
  s.readMarks.clear();
  s.names.clear();
  s.labelLines.clear();
  s.textCrcs.clear();
}

// Every script is scanned once, after all are indexed, so a script that a later archive
// replaces leaves no labels or marks of its old text behind.
bool scanListedScripts(State& s, bool keepGoing) {
  bool ok = true;
  ScriptLines lines;
  for (ScriptKey key : s.index.order) {
    // readScript leaves the unpacked text in s.textScratch, which is why the CRC below is taken
    // straight after the scan of the same key.
    if (!readScript(key, lines) || !scanLabels(key, lines)) {
      ok = false;
      // Without keepGoing the first failure stops the scan; whatever was registered before it
      // stays in the tables.
      if (!keepGoing) break;
      continue;
    }
    s.textCrcs[key] = crc32_hash2(s.textScratch.data(), s.textScratch.size());
  }
  return ok;
}

}  // namespace

bool loadScripts(bool english, bool keepGoing) {
  State& s = state();
  clearTables(s);
  // Archives 0 to 8 are tried in that order, so a higher-numbered archive's entry replaces a lower
  // one's.
  for (int n = 0; n <= 8; ++n) {
    fs::path path = core::programFolder / scriptArchiveFileName(english, n);
    std::error_code ec;
    // An archive that is missing or whose listing cannot be read is skipped, and the remaining
    // archives are still tried.
    if (!fs::exists(path, ec) || !indexScriptArchive(path)) continue;
    s.archivesPresent = true;
    // Set only after at least one archive has been indexed.
    s.titleKey = scriptTitleKeyFor(core::gameTitle);
  }
  return scanListedScripts(s, keepGoing);
}

bool loadScriptTexts(std::span<const ScriptText> scripts, bool keepGoing) {
  State& s = state();
  clearTables(s);
  // Set so that scriptListed reports the given keys even though no archive exists.
  s.archivesPresent = true;
  for (const ScriptText& script : scripts) {
    const ScriptKey key = scriptKeyOf(script.name);
    if (s.index.seen.insert(key).second) s.index.order.push_back(key);
    // A repeated name keeps its first place in `order`, but its text is replaced by the later one.
    s.texts.insert_or_assign(key, std::string(script.text.substr(
                                      0, std::min<size_t>(script.text.size(), kMaxScriptBytes))));
  }
  return scanListedScripts(s, keepGoing);
}

bool scriptArchivesPresent() {
  return state().archivesPresent;
}

bool scriptListed(ScriptKey key) {
  const State& s = state();
  return s.archivesPresent && (s.texts.contains(key) || s.index.entries.find(key) != nullptr);
}

std::span<const ScriptKey> listedScripts() {
  return state().index.order;
}

bool readScript(ScriptKey key, ScriptLines& lines) {
  State& s = state();
  // A given text is copied into textScratch so that both kinds of script share the rest of the
  // path.
  if (auto text = s.texts.find(key); text != s.texts.end()) {
    s.textScratch = text->second;
  } else {
    // Without indexed archives nothing is looked up, so any key not given as text is reported as a
    // bad hash.
    const ArchiveEntry* entry = s.archivesPresent ? s.index.entries.find(key) : nullptr;
    if (entry == nullptr) {
      report(key, -1,
             scriptKeyText(key) + platform::engineText(u8": スクリプトファイルハッシュが不正です"));
      return false;
    }
    IndexRecord record{key, entry->flags, entry->offset, entry->storedSize, entry->unpackedSize};
    std::string message;
    if (!unpackScript(key, s.index.entries.archivePath(*entry), record, s.titleKey, s.storedScratch,
                      s.textScratch, message)) {
      report(key, -1, std::move(message));
      return false;
    }
  }

  // The key's text becomes the current command name before the lines are parsed.
  ulltoa32(key, s.commandName.data());
  core::setCurrentCommandName(s.commandName.data());
  lines.clear();
  // Cleared for each script, so registerDeclaredNames sees only this script's declarations.
  s.declared.userCommands.clear();
  s.declared.scriptFunctions.clear();
  splitScriptText(s.textScratch, lines, &s.declared);
  registerDeclaredNames(s.declared);
  return true;
}

// Uses local buffers, so the scratch text of the loaded index is left untouched.
Result<std::string> readScriptEntry(const std::filesystem::path& archive, const IndexRecord& record,
                                    uint32_t titleKey) {
  std::vector<uint8_t> stored;
  std::string text;
  std::string message;
  if (!unpackScript(record.nameHash, archive, record, titleKey, stored, text, message)) {
    return Error{std::move(message)};
  }
  return text;
}

std::optional<std::string_view> labelNameOf(std::string_view line) {
  // Starts at 1 to skip the '*'. "*start:" gives "start" and "*a b" gives "a". "*a-b" gives
  // nothing, since '-' is neither a name byte nor an end byte.
  size_t end = 1;
  while (end < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[end]);
    if (isLeadByte(c)) {
      // A lead byte takes the following byte with it; the clamp stops a lead byte at the very end
      // from stepping past the line.
      end = std::min(end + 2, line.size());
    } else if (isLabelNameByte(c)) {
      ++end;
    } else if (endsLabelName(c)) {
      break;
    } else {
      return std::nullopt;
    }
  }
  return line.substr(1, end - 1);
}

bool scanLabels(ScriptKey key, const ScriptLines& lines) {
  State& s = state();
  // operator[] creates the script's mark table even when the script has no text blocks, so
  // findReadMarks finds every script that was scanned.
  ReadMarkTable& marks = s.readMarks[key];
  std::vector<std::pair<int, uint32_t>>& labelLines = s.labelLines[key];
  // Cleared so that scanning the same key again does not append duplicate label lines.
  labelLines.clear();
  for (size_t b = 0; b < lines.size(); ++b) {
    if (isEmptyLine(lines[b])) continue;
    std::string_view line = lines[b].front();
    LineClass kind = classifyLine(line);
    if (kind == LineClass::Code) continue;
    if (kind == LineClass::Text) {
      marks[static_cast<int>(b)].read = false;
      // The block runs to the next empty line; labels and code inside it are not scanned.
      while (b + 1 < lines.size() && !isEmptyLine(lines[b + 1])) ++b;
      continue;
    }
    // A line that is neither code nor text is treated as a label line.
    std::optional<std::string_view> name = labelNameOf(line);
    if (!name) {
      report(key, static_cast<int>(b),
             "[" + scriptKeyText(key) + "][" + std::to_string(b + 1) + "] " + boundedQuote(line) +
                 platform::engineText(u8" ※ラベル名が不正です"));
      return false;
    }
    const uint32_t hash = crc32_hash(*name);
    // A later definition of the same name, in this script or another, overwrites the entry, while
    // the earlier script's labelLines still lists it.
    s.labels[hash] = LabelEntry{std::string(*name), key, static_cast<int>(b)};
    labelLines.emplace_back(static_cast<int>(b), hash);
  }
  // Only a script whose scan succeeds gets a display name.
  s.names[key] = scriptKeyText(key);
  return true;
}

const LabelEntry* findLabel(uint32_t nameHash) {
  const State& s = state();
  auto it = s.labels.find(nameHash);
  return it == s.labels.end() ? nullptr : &it->second;
}

const LabelEntry* labelAtOrAbove(ScriptKey key, int line) {
  const State& s = state();
  auto lines = s.labelLines.find(key);
  if (lines == s.labelLines.end()) return nullptr;
  const auto& list = lines->second;
  auto it = std::upper_bound(list.begin(), list.end(), line,
                             [](int l, const std::pair<int, uint32_t>& e) { return l < e.first; });
  while (it != list.begin()) {
    --it;
    const LabelEntry* label = findLabel(it->second);
    // An entry is skipped when a later definition moved that name's shared entry to another script
    // or line.
    if (label != nullptr && label->scriptKey == key && label->line == it->first) return label;
  }
  return nullptr;
}

uint32_t scriptTextCrc(ScriptKey key) {
  const State& s = state();
  auto it = s.textCrcs.find(key);
  return it == s.textCrcs.end() ? 0 : it->second;
}

const LabelTable& labelTable() {
  return state().labels;
}

ReadMarkTable* findReadMarks(ScriptKey key) {
  State& s = state();
  auto it = s.readMarks.find(key);
  return it == s.readMarks.end() ? nullptr : &it->second;
}

ReadMark* findReadMark(ScriptKey key, int line) {
  ReadMarkTable* marks = findReadMarks(key);
  if (marks == nullptr) return nullptr;
  auto it = marks->find(line);
  return it == marks->end() ? nullptr : &it->second;
}

size_t readMarkCount(ScriptKey key) {
  const ReadMarkTable* marks = findReadMarks(key);
  return marks == nullptr ? 0 : marks->size();
}

// The tables are passed as mutable, so the visitor may change their flags.
void forEachReadMarkTable(const std::function<void(ScriptKey, ReadMarkTable&)>& visit) {
  for (auto& [key, marks] : state().readMarks) visit(key, marks);
}

const ScriptNameTable& scriptNameTable() {
  return state().names;
}

const std::string* scriptDisplayName(ScriptKey key) {
  const State& s = state();
  auto it = s.names.find(key);
  return it == s.names.end() ? nullptr : &it->second;
}

std::string scriptKeyText(ScriptKey key) {
  return ulltos32(key);
}

void resetScriptFiles() {
  State& s = state();
  // Assigning a fresh State also drops the reporter, so failures go back to the error box.
  s = State{};
}

}  // namespace tsumugi::script
