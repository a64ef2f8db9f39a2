#include "settings/save_location.h"

#include "resources/archive_index.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/errors.h"
#include "core/process_state.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/text_edge.h"

namespace tsumugi::settings {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarkerName = "save.dat";
constexpr const char* kNativeSaveFolder = "save";

struct Location {
  fs::path documentDir;
  std::string documentDirText;  // its engine-text name with a trailing '/', or empty
  std::string saveFolderName;   // empty until chosen: then it follows the interface language
  fs::path settingsPath;
};

Location& location() {
  static Location state;
  return state;
}

// The questions are interface texts, in the interface language, given to the box in UTF-8.
struct QuestionTexts {
  const char* whereToSave;
  const char* createInDocuments;  // followed by the path
  const char* createInGameFolder;
  const char* gameFolderNotWritable;  // followed by the path
  const char* dataFolderNotUsable;    // followed by the path
};

const QuestionTexts kEnglishTexts = {
    "Are you sure to save the save data in the document?\n\nIf you select a document, save data "
    "of the game of the same brand will be able to inherit some settings if it is in the "
    "document.",
    "Would you like to create saved data in the document?\n",
    "Would you like to save the game data in the game folder?",
    "The game folder cannot be written to, so the save data cannot be kept there. Please choose "
    "the document instead.\n",
    "The folder in the document cannot be created or written to, so the save data cannot be kept "
    "there. Please choose the game folder instead.\n",
};

const QuestionTexts kNativeTexts = {
    reinterpret_cast<const char*>(
        u8"是否要将存档保存在我的文档里吗？\n若同一个品牌的不同游戏存档存放于"
        u8"一个文件夹下的话，\n部分系统设置能够在初次启动时继承。"),
    reinterpret_cast<const char*>(u8"确认在我的文档里创建存档吗？\n"),
    reinterpret_cast<const char*>(u8"确认在游戏目录里创建存档吗？"),
    reinterpret_cast<const char*>(
        u8"游戏目录无法写入，不能在游戏目录里创建存档。请选择我的文档。\n"),
    reinterpret_cast<const char*>(
        u8"我的文档里的文件夹无法创建或写入，不能在那里创建存档。请选择游戏目录。\n"),
};

const QuestionTexts& texts() {
  return core::nativeLanguage == 0 ? kEnglishTexts : kNativeTexts;
}

// The questions go through the engine's box layer like every other box (an error is logged).
int ask(platform::BoxKind kind, const std::string& text) {
  return core::interfaceBox(kind, text);
}

fs::path gameFolderFile(const fs::path& name) {
  return core::programFolder / name;
}

bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

enum class MarkerSays { Documents, GameFolder, Nothing };

// Reads the marker left by an earlier start: "save.dat" in the game folder, or "save.dat" in
// the native save folder.
MarkerSays readMarker() {
  fs::path marker = gameFolderFile(kMarkerName);
  if (!isRegularFile(marker)) {
    marker = gameFolderFile(fs::path(kNativeSaveFolder) / kMarkerName);
    if (!isRegularFile(marker)) return MarkerSays::Nothing;
  }
  std::ifstream in(marker, std::ios::binary);
  std::error_code ec;
  uintmax_t size = fs::file_size(marker, ec);
  if (!in || ec) return MarkerSays::Nothing;
  return size != 0 ? MarkerSays::Documents : MarkerSays::GameFolder;
}

bool writeMarker(std::string_view content) {
  return platform::writeFileAtomic(gameFolderFile(kMarkerName), content).ok();
}

// The data-folder base is made when it is chosen: a base that cannot be made or written to
// would lose every later write (settings, saves, the error log) without a word.
bool makeUsableFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return !ec && fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void reportUnusableDataFolder(const fs::path& folder) {
  ask(platform::BoxKind::Error, texts().dataFolderNotUsable + folder.string());
}

enum class Choice { Documents, GameFolder, Quit };

// The first-start questions, asked until the player settles on a place or cancels.
Choice askWhereToSave(const fs::path& documents) {
  for (;;) {
    int where = ask(platform::BoxKind::ConfirmWithCancel, texts().whereToSave);
    if (where == platform::IDYES) {
      std::string text = texts().createInDocuments + documents.string();
      if (ask(platform::BoxKind::Confirm, text) != platform::IDYES) continue;
      if (!makeUsableFolder(documents)) {
        reportUnusableDataFolder(documents);
        continue;
      }
      // A marker that cannot be written only means the question comes again next start.
      (void)writeMarker("1");
      return Choice::Documents;
    }
    if (where == platform::IDNO) {
      if (ask(platform::BoxKind::Confirm, texts().createInGameFolder) != platform::IDYES) {
        continue;
      }
      // Writing the marker is the test that the game folder can hold the saves at all.
      if (writeMarker("")) return Choice::GameFolder;
      std::error_code ec;
      fs::path folder = fs::absolute(core::programFolder, ec);
      ask(platform::BoxKind::Error, texts().gameFolderNotWritable + folder.string());
      continue;
    }
    return Choice::Quit;
  }
}

}  // namespace

fs::path dataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && fs::path(xdg).is_absolute()) return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* user = ::getpwuid(::getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || *home == '\0') return fs::path(".local") / "share";
  return fs::path(home) / ".local" / "share";
}

std::string folderNameFrom(std::string_view engineText) {
  std::string name = platform::engineToUtf8(engineText);
  for (char& c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  if (name.empty() || name == "." || name == "..") return "_";
  return name;
}

fs::path documentsPath(std::string_view brandName, std::string_view gameFolderName) {
  return dataHome() / folderNameFrom(brandName) / folderNameFrom(gameFolderName);
}

namespace {

// File loaders reach the save base through its engine-text name even when the folder's name on
// disk has characters the engine's code page lacks: names under that text resolve here.
std::optional<fs::path> remapDocumentFolder(std::string_view slashedName) {
  const Location& l = location();
  if (l.documentDirText.empty() || !slashedName.starts_with(l.documentDirText)) {
    return std::nullopt;
  }
  return l.documentDir / platform::engineToUtf8(slashedName.substr(l.documentDirText.size()));
}

// Records the save base and lets the resolver find files below it.
void setDocumentDir(fs::path folder) {
  Location& l = location();
  l.documentDir = std::move(folder);
  l.documentDirText.clear();
  if (!l.documentDir.empty()) {
    l.documentDirText = platform::utf8ToEngine(l.documentDir.string()) + "/";
  }
  setFolderRemap(l.documentDir.empty() ? nullptr : remapDocumentFolder);
}

}  // namespace

void chooseSaveLocation(std::string_view brandName, std::string_view gameFolderName) {
  fs::path documents = documentsPath(brandName, gameFolderName);
  switch (readMarker()) {
    case MarkerSays::Documents:
      if (makeUsableFolder(documents)) {
        setDocumentDir(documents);
        return;
      }
      // The data folder has gone since the marker was written: the player chooses again.
      reportUnusableDataFolder(documents);
      break;
    case MarkerSays::GameFolder:
      setDocumentDir({});
      return;
    case MarkerSays::Nothing:
      break;
  }
  switch (askWhereToSave(documents)) {
    case Choice::Documents:
      setDocumentDir(documents);
      break;
    case Choice::GameFolder:
      setDocumentDir({});
      break;
    case Choice::Quit:
      core::quitRequest = 1;
      break;
  }
}

const fs::path& documentDir() {
  return location().documentDir;
}

fs::path saveBase() {
  return location().documentDir.empty() ? core::programFolder : location().documentDir;
}

const std::string& saveFolderName() {
  static const std::string kNative = kNativeSaveFolder;
  static const std::string kEnglish = "saveE";
  if (!location().saveFolderName.empty()) return location().saveFolderName;
  return core::nativeLanguage == 0 ? kEnglish : kNative;
}

void chooseSaveFolderName(int nativeLanguage) {
  location().saveFolderName = nativeLanguage == 0 ? "saveE" : kNativeSaveFolder;
}

fs::path saveDir() {
  return saveBase() / saveFolderName();
}

std::string documentDirText() {
  return location().documentDirText;
}

std::string saveDirText() {
  return documentDirText() + saveFolderName() + "/";
}

const fs::path& settingsPath() {
  return location().settingsPath;
}

void setSettingsPath(fs::path path) {
  location().settingsPath = std::move(path);
}

void resetSaveLocation() {
  location() = Location{};
  setFolderRemap(nullptr);
}

}  // namespace tsumugi::settings
