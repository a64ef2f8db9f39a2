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

PathParts lastPath;

// The library's own messages, as engine text.
const std::string& text(std::u8string_view utf8) {
  // Few distinct texts; each is converted once and kept (map nodes never move).
  static std::map<std::u8string, std::string, std::less<>> converted;
  auto it = converted.find(utf8);
  if (it == converted.end()) it = converted.emplace(utf8, platform::engineText(utf8)).first;
  return it->second;
}

void report(std::string_view message) {
  core::errorc(message, 1);
}

bool isOwn() {
  return activeLanguage().language == Language::Own;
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

// Returns a list of texts: own language into the string (or integer) variables from argument
// `first` on; Lua and Squirrel as one list.
void outputList(Args& a, int first, const std::vector<std::string>& pieces, bool numbers) {
  if (isOwn()) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      int k = first + static_cast<int>(i);
      if (k > a.count()) break;
      if (a.isStringRef(k)) {
        a.outText(k, pieces[i]);
      } else if (numbers && a.isIntRef(k)) {
        a.outInt(k, splitPieceValue(pieces[i]));
      }
    }
    return;
  }
  a.beginList();
  for (size_t i = 0; i < pieces.size(); ++i) {
    a.outText(first + static_cast<int>(i), pieces[i]);
    a.storeElement(static_cast<int>(i) + 1);
  }
  a.endValue();
}

// ---------------------------------------------------------------------------------------------
// Numbers and strings

void itos16Command(Args& a) {
  if (a.requireStringRef(2)) a.outText(2, itos16(a.i(1)));
}

void stoi16Command(Args& a) {
  if (a.requireIntRef(2)) a.outInt(2, stoi16(a.s(1)));
}

void countCommand(Args& a) {
  std::optional<int> n = countCharacter(a.s(1), a.s(2));
  if (!n) return reportNotOneCharacter();
  if (a.requireIntRef(3)) a.outInt(3, *n);
}

void lenCommand(Args& a) {
  if (a.requireIntRef(1)) a.outInt(1, static_cast<int32_t>(a.s(2).size()));
}

void midCommand(Args& a) {
  if (!a.requireStringRef(1)) return;
  std::string piece = midBytes(a.s(2), a.i(3), a.i(4));
  a.outText(1, piece);
}

template <bool kUpper>
void caseCommand(Args& a) {
  if (!a.requireStringRef(1)) return;
  std::string value(a.s(1));
  if (kUpper) {
    asciiUpper(value);
  } else {
    asciiLower(value);
  }
  a.outText(1, value);
}

void kanaCommand(Args& a) {
  if (!a.requireStringRef(1)) return;
  std::string value(a.s(1));
  if (value.empty()) return;
  a.outText(1, convertKana(value, a.s(2)));
}

void matchCommand(Args& a) {
  std::string ch(a.s(2));
  std::optional<int> at = findCharacter(a.s(1), ch);
  if (!at) return reportNotOneCharacter();
  if (*at < 0) return;
  a.outInt(3, activeLanguage().language == Language::Lua ? *at + 1 : *at);
  a.outInt(4, 1);
  a.outText(5, ch);
}

void splitCommand(Args& a) {
  auto pieces = splitAtCharacter(a.s(1), a.s(2));
  if (!pieces) return reportNotOneCharacter();
  outputList(a, 3, *pieces, true);
}

void randCommand(Args& a) {
  if (a.requireIntRef(1)) a.outInt(1, randomInRange(a.i(2), a.i(3)));
}

// ---------------------------------------------------------------------------------------------
// Regular expressions

void regexpCreateCommand(Args&) {
  // PCRE2 is linked into the engine: there is no library left to load.
}

void regexpCountCommand(Args& a) {
  auto r = regexSubstitute(a.s(1), a.s(2));
  if (!r) return report(r.error());
  a.outInt(3, r->count);
}

void regexpReplaceCommand(Args& a) {
  auto r = regexSubstitute(a.s(1), a.s(2));
  if (!r) return report(r.error());
  a.outText(3, r->text);
}

void regexpTransCommand(Args& a) {
  auto r = regexTranslate(a.s(1), a.s(2));
  if (!r) return report(r.error());
  a.outText(3, r->text);
}

void regexpMatchCommand(Args& a) {
  auto r = regexMatch(a.s(1), a.s(2));
  if (!r) return report(r.error());
  if (!r->found) return a.outNil();
  a.outInt(3, r->position);
  a.outInt(4, r->count);
  a.outText(5, r->matched);
}

void regexpSplitCommand(Args& a) {
  auto r = regexSplit(a.s(1), a.s(2));
  if (!r) return report(r.error());
  outputList(a, 3, *r, false);
}

// ---------------------------------------------------------------------------------------------
// Time

void outTime(Args& a, int first, const LocalTime& t) {
  const int values[] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
  for (int k = 0; k < 6; ++k) a.outInt(first + k, values[k]);
}

void getLocalTimeCommand(Args& a) {
  outTime(a, 1, localTimeNow());
}

void getLocalTime2Command(Args& a) {
  double seconds = a.d(1);
  if (!std::isfinite(seconds)) seconds = 0;
  outTime(a, 2, localTimeOf(static_cast<int64_t>(seconds)));
}

void getWeekCommand(Args& a) {
  a.outInt(4, weekdayOf(a.i(1), a.i(2), a.i(3)));
}

// ---------------------------------------------------------------------------------------------
// Paths and files

template <std::string PathParts::*kPart>
void pathCommand(Args& a) {
  auto parts = parsePath(a.s(1));
  if (!parts) return reportBadPath();
  lastPath = std::move(*parts);
  a.outText(2, lastPath.*kPart);
}

void loadFileCommand(Args& a) {
  if (!a.requireStringRef(3)) return;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  if (!loadDataZlib(a.s(1), a.i(2), &buffer, size)) {
    freeMemory(buffer);
    return;
  }
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  freeMemory(buffer);
  a.outText(3, bytes);
}

// Parses the path and creates its folders, reporting what fails.
bool prepareFolders(std::string_view path, bool namedFolder) {
  if (!parsePath(path)) {
    reportBadPath();
    return false;
  }
  Result<void> made = createFoldersFor(path);
  if (!made) {
    report(namedFolder ? made.error() + text(u8" フォルダを作成出来ませんでした")
                       : text(u8"フォルダを作成出来ませんでした"));
    return false;
  }
  return true;
}

void saveFileCommand(Args& a) {
  std::string path(a.s(1));
  if (!prepareFolders(path, false)) return;
  std::string_view bytes = a.s(3);
  saveDataZlib(path, a.i(2), reinterpret_cast<const uint8_t*>(bytes.data()),
               static_cast<uint32_t>(bytes.size()));
}

void existFileCommand(Args& a) {
  a.outInt(2, resourceExists(a.s(1)) ? 1 : 0);
}

void noEffectCommand(Args&) {}

template <bool kMove>
void copyOrMoveCommand(Args& a) {
  std::string from(a.s(1));
  std::string to(a.s(2));
  if (!prepareFolders(to, false)) return;
  Result<void> done = kMove ? moveLooseFile(from, to) : copyLooseFile(from, to);
  a.outInt(3, done ? 1 : 0);
}

void deleteFileCommand(Args& a) {
  a.outInt(2, deleteLooseFile(a.s(1)) ? 0 : -1);
}

void loadLibraryCommand(Args& a) {
  std::string file(a.s(1));
  Result<void> loaded = loadPluginLibrary(file);
  if (!loaded) report(file + text(u8" を読み込めませんでした\n") + loaded.error());
}

void freeLibraryCommand(Args& a) {
  std::string file(a.s(1));
  if (!freePluginLibrary(file))
    report(file + text(u8" は読み込まれていないので解放出来ませんでした"));
}

// ---------------------------------------------------------------------------------------------
// File lists

void setFileListCommand(Args& a) {
  if (!a.requireIntRef(1)) return;
  const int flags = a.i(4);
  std::vector<std::string> found = enumerateFiles(a.s(2), a.s(3), flags, false);
  std::vector<std::string>& list = fileList();
  if ((flags & kListAppend) == 0) list.clear();
  list.insert(list.end(), std::make_move_iterator(found.begin()),
              std::make_move_iterator(found.end()));
  a.outInt(1, static_cast<int32_t>(list.size()));
}

void getFileListCommand(Args& a) {
  if (!a.requireStringRef(1)) return;
  const int index = a.i(2);
  const auto& list = fileList();
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    return report(text(u8"リストの範囲を超えています"));
  }
  a.outText(1, list[static_cast<size_t>(index)]);
}

template <bool kFolders>
void enumerateCommand(Args& a) {
  outputList(a, 4, enumerateFiles(a.s(1), a.s(2), a.i(3), kFolders), false);
}

// ---------------------------------------------------------------------------------------------
// Text buffer

void loadTextCommand(Args& a) {
  std::optional<std::string> bytes = readStoredResource(a.s(1));
  if (!bytes) return;
  textBuffer().load(*bytes);
  a.outInt(2, textBuffer().count());
}

void saveTextCommand(Args& a) {
  std::string file(a.s(1));
  const TextBuffer& b = textBuffer();
  const int start = a.count() >= 2 ? a.i(2) : 0;
  const int end = a.count() >= 3 ? a.i(3) : b.count();
  std::string mode = a.count() >= 4 ? std::string(a.s(4)) : std::string("wb");
  if (!prepareFolders(file, true)) return;
  std::string data = b.bytes(start, end);
  Result<void> written = mode.starts_with('a')   ? platform::appendToFile(loosePath(file), data)
                         : mode.starts_with('w') ? platform::writeFileAtomic(loosePath(file), data)
                                                 : Result<void>(Error{"open mode " + mode});
  if (!written) report(file + " " + platform::utf8ToEngine(written.error()));
}

void getTextCommand(Args& a) {
  if (!a.requireStringRef(1)) return;
  std::optional<std::string> line = textBuffer().get(a.i(2), a.count() >= 3 && a.i(3) != 0);
  if (!line) return reportLineRange();
  a.outText(1, *line);
}

void setTextCommand(Args& a) {
  if (!textBuffer().set(a.i(2), a.s(1), a.i(3) != 0)) reportLineRange();
}

void insertTextCommand(Args& a) {
  if (!textBuffer().insert(a.i(2), a.s(1), a.i(3) != 0)) reportLineRange();
}

void addTextCommand(Args& a) {
  textBuffer().add(a.s(1), a.i(2) != 0, a.i(3) != 0);
}

void sortTextCommand(Args& a) {
  if (!textBuffer().sort(a.i(1), a.i(2), a.i(3))) reportLineRange();
}

void clearTextCommand(Args&) {
  textBuffer().clear();
}

// ---------------------------------------------------------------------------------------------
// The game's name and arguments

void getGameNameCommand(Args& a) {
  if (a.requireStringRef(1)) a.outText(1, core::gameTitle);
}

void getArgCommand(Args& a) {
  if (!a.requireStringRef(2)) return;
  const int index = a.i(1);
  const auto& arguments = core::gameArguments;
  a.outText(2, index >= 0 && static_cast<size_t>(index) < arguments.size()
                   ? std::string_view(arguments[static_cast<size_t>(index)])
                   : std::string_view());
}

constexpr CommandRow kRows[] = {
    {"itos16", itos16Command, 1},
    {"stoi16", stoi16Command, 1},
    {"count", countCommand, 1},
    {"regexp_create", regexpCreateCommand, 0},
    {"regexp_count", regexpCountCommand, 1},
    {"regexp_replace", regexpReplaceCommand, 1},
    {"regexp_trans", regexpTransCommand, 1},
    {"getParentFolderName", pathCommand<&PathParts::parentFolder>, 1},
    {"getBaseName", pathCommand<&PathParts::baseName>, 1},
    {"getExtensionName", pathCommand<&PathParts::extension>, 1},
    {"getFileName", pathCommand<&PathParts::fileName>, 1},
    {"loadFile", loadFileCommand, 1},
    {"saveFile", saveFileCommand, 0},
    {"existFile", existFileCommand, 1},
    {"copyFile", copyOrMoveCommand<false>, 1},
    {"moveFile", copyOrMoveCommand<true>, 1},
    {"deleteFile", deleteFileCommand, 1},
    {"getLocalTime", getLocalTimeCommand, 6},
    {"getLocalTime2", getLocalTime2Command, 6},
    {"getWeek", getWeekCommand, 1},
    {"loadLibrary", loadLibraryCommand, 0},
    {"freeLibrary", freeLibraryCommand, 0},
};

constexpr CommandRow kRows2[] = {
    CommandRow{"rand", randCommand, 1}.onlyIn(kOwnLanguage),
    CommandRow{"len", lenCommand, 1}.onlyIn(kOwnLanguage),
    CommandRow{"mid", midCommand, 1}.onlyIn(kOwnLanguage),
    CommandRow{"upper", caseCommand<true>, 1}.onlyIn(kOwnLanguage),
    CommandRow{"lower", caseCommand<false>, 1}.onlyIn(kOwnLanguage),
    CommandRow{"kana", kanaCommand, 1}.onlyIn(kOwnLanguage),
    {"match", matchCommand, 3},
    {"split", splitCommand, 1},
    {"regexp_match", regexpMatchCommand, 3},
    {"regexp_split", regexpSplitCommand, 1},
    CommandRow{"setFileList", setFileListCommand, 1}.onlyIn(kOwnLanguage),
    CommandRow{"getFileList", getFileListCommand, 1}.onlyIn(kOwnLanguage),
    CommandRow{"loadText", loadTextCommand, 1}.onlyIn(kOwnLanguage),
    CommandRow{"saveText", saveTextCommand, 0}.onlyIn(kOwnLanguage),
    CommandRow{"getText", getTextCommand, 1}.onlyIn(kOwnLanguage),
    CommandRow{"setText", setTextCommand, 0}.onlyIn(kOwnLanguage),
    CommandRow{"insertText", insertTextCommand, 0}.onlyIn(kOwnLanguage),
    CommandRow{"addText", addTextCommand, 0}.onlyIn(kOwnLanguage),
    CommandRow{"sortText", sortTextCommand, 0}.onlyIn(kOwnLanguage),
    CommandRow{"clearText", clearTextCommand, 0}.onlyIn(kOwnLanguage),
    // The forms only Lua and Squirrel get: lists come back as one value.
    CommandRow{"getFileList", enumerateCommand<false>, 1}.onlyIn(kForeignLanguages),
    CommandRow{"getFolderList", enumerateCommand<true>, 1}.onlyIn(kForeignLanguages),
};

constexpr CommandRow kEngineRows[] = {
    {"setPosition", noEffectCommand, 0},
    {"existFile2", existFileCommand, 1},
    CommandRow{"systemMessage", noEffectCommand, 0}.onlyIn(kOwnLanguage),
    {"getGameName", getGameNameCommand, 1},
    {"getArg", getArgCommand, 1},
};

}  // namespace

std::span<const CommandRow> libraryCommands() {
  return kRows;
}
std::span<const CommandRow> libraryCommands2() {
  return kRows2;
}
std::span<const CommandRow> libraryEngineCommands() {
  return kEngineRows;
}

const PathParts& lastParsedPath() {
  return lastPath;
}

}  // namespace tsumugi::script
