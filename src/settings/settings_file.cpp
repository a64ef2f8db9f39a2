#include "settings/settings_file.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/process_state.h"
#include "platform/message_box.h"
#include "platform/text_edge.h"
#include "resources/file_loading.h"
#include "script/variables.h"
#include "settings/game_settings.h"
#include "settings/key_value_text.h"
#include "settings/save_location.h"
#include "settings/settings_text.h"
#include "settings/take_over.h"

namespace tsumugi::settings {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxDamagedCopies = 100;
constexpr int kPacked = 1;

void (*cursorFileListener)(const std::string& path) = nullptr;

bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The settings file's name for the engine's loaders.
std::string settingsName() {
  return saveDirText() + kSettingsFileName;
}

// Loads a settings file; the loader reports its own failures.
std::optional<std::string> loadSettingsText(const std::string& name) {
  Result<Bytes> bytes = loadDataZlib(name, kPacked);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Moves a damaged settings file out of the way under the first free name with the damaged
// suffix, so that the next write does not destroy what may still be rescued. Returns the new
// name, or empty when it could not be moved.
fs::path putAside(const fs::path& file) {
  for (int n = 1; n <= kMaxDamagedCopies; ++n) {
    fs::path aside = file;
    aside += kDamagedSuffix;
    if (n > 1) aside += std::to_string(n);
    std::error_code ec;
    if (fs::exists(aside, ec) || ec) continue;
    fs::rename(file, aside, ec);
    return ec ? fs::path() : aside;
  }
  return {};
}

// Whether the engine's loaders reach `file` by `name`: a folder whose name has characters
// outside the engine's code page cannot be named in engine text.
bool namesTheFile(const std::string& name, const fs::path& file) {
  fs::path named(platform::engineToUtf8(name));
  if (named.is_relative()) named = core::programFolder / named;
  return named == file;
}

void (*settingsReadListener)() = nullptr;

void locateAndReadSettings(std::string_view brandName, std::string_view gameFolderName,
                           int english) {
  core::nativeLanguage = english == 0 ? 1 : 0;
  chooseSaveFolderName(core::nativeLanguage);
  chooseSaveLocation(brandName, gameFolderName);
  if (core::quitRequest != 0) return;

  setSettingsPath(saveDir() / kSettingsFileName);
  // The save location made the data-folder base when it chose it: the error log lives there
  // from now on.
  core::setLogFolder(saveBase());
  if (documentDir().empty() || isRegularFile(settingsPath())) {
    readSettings();
    return;
  }
  // The data folder has no settings of this game yet: another game of the brand may lend its
  // own, with the play time starting again.
  const fs::path brandDir = documentDir().parent_path();
  std::string sibling = offerTakeOver(brandDir);
  if (core::quitRequest != 0) {
    // Ending the game in the take-over window writes nothing, so the offer comes again.
    setSettingsPath({});
    return;
  }
  if (!sibling.empty() && readSettings(brandDir / sibling / saveFolderName() / kSettingsFileName)) {
    gameSettings().TotalTime = 0;
    writeSettings();
    return;
  }
  readSettings();
}

}  // namespace

void loadSetting(std::string_view brandName, std::string_view gameFolderName, int english) {
  locateAndReadSettings(brandName, gameFolderName, english);
  if (core::quitRequest == 0 && settingsPathSet() && settingsReadListener != nullptr) {
    settingsReadListener();
  }
}

void setSettingsReadListener(void (*listener)()) {
  settingsReadListener = listener;
}

fs::path keepDamagedFileAside(const std::string& name, const fs::path& file,
                              std::string_view consequence) {
  // A file that cannot even be opened, or that the loader could not reach by its name, is not
  // known to be damaged: it stays where it is.
  if (!namesTheFile(name, file) || !std::ifstream(file, std::ios::binary)) return {};
  fs::path aside = putAside(file);
  if (aside.empty()) return {};
  core::appendLog(platform::utf8ToEngine(file.string()) + std::string(consequence) +
                  platform::engineText(u8"元のファイルは ") +
                  platform::utf8ToEngine(aside.string()) + platform::engineText(u8" に残しました"));
  return aside;
}

void saveSetting() {
  writeSettings();
}

void loadInitialization() {}

bool readSettings(const fs::path& otherPath) {
  GameSettings& s = gameSettings();
  if (!isRegularFile(settingsPath())) {
    s.Interpolation = kFirstRunInterpolation;
    if (otherPath.empty()) return false;
  }
  if (!otherPath.empty()) {
    // Another game's file is outside data: all of it is taken, or none.
    auto taken = readOtherGameSettings(otherPath, s);
    if (!taken) {
      core::interfaceBox(platform::BoxKind::Error,
                         otherPath.string() + " cannot be taken over: " + taken.error());
      return false;
    }
    s = *taken;
    notifyCursorFile();
    return true;
  }
  std::optional<std::string> text = loadSettingsText(settingsName());
  if (!text) {
    keepDamagedFileAside(settingsName(), settingsPath(),
                         platform::engineText(u8" は壊れているため初期設定を使います。"));
    // Put aside, the game starts as on its first run.
    if (!isRegularFile(settingsPath())) s.Interpolation = kFirstRunInterpolation;
    return false;
  }
  // The stated length and the inflate have caught a cut file: every line the text holds is
  // read, and a key that a file from an older writer lacks keeps its value.
  std::vector<std::string> problems =
      applySettingsText(parseKeyValueText(*text), s, SettingsSource::OwnFile, script::variables());
  notifyCursorFile();
  if (!problems.empty()) {
    // One box for the whole file, naming the first few items.
    constexpr size_t kListed = 8;
    std::string message = settingsName() + ":";
    for (size_t i = 0; i < problems.size() && i < kListed; ++i) message += "\n" + problems[i];
    if (problems.size() > kListed) {
      message += "\n(and " + std::to_string(problems.size() - kListed) + " more)";
    }
    core::errorBox(message);
  }
  return true;
}

bool writeSettings() {
  if (!settingsPathSet()) return false;
  std::string text = buildSettingsText(gameSettings(), totalPlaySeconds(), script::variables());
  std::error_code ec;
  fs::create_directories(settingsPath().parent_path(), ec);
  if (ec) return false;
  return saveDataZlib(settingsName(), kPacked, reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<uint32_t>(text.size()));
}

void setCursorFileListener(void (*listener)(const std::string& path)) {
  cursorFileListener = listener;
}

void notifyCursorFile() {
  if (cursorFileListener != nullptr) cursorFileListener(gameSettings().CursorFile);
}

bool settingsPathSet() {
  return !settingsPath().empty();
}

void resetSettings() {
  resetGameSettings();
  resetTakeOver();
  resetSaveLocation();
}

}  // namespace tsumugi::settings
