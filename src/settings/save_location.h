// Where a game's saves and settings live. The first start asks the player: in the user's data
// folder ($XDG_DATA_HOME, default ~/.local/share, + brand + game) or in the game folder; the
// answer is remembered by the marker "save.dat" in the game folder (holding "1" for the data
// folder, empty for the game folder). Below the chosen base, the save folder is "save" ("saveE"
// with the English interface) and the settings file is "settinC.dat" in it.
// loadSetting decides the location; the save, already-read, screenshot and report modules read
// the paths afterwards. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tsumugi::settings {

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
std::filesystem::path dataHome();

// A folder name (UTF-8) made from engine text that stays one folder below its parent: '/',
// '\' and control bytes become '_', and "", "." and ".." become "_".
std::string folderNameFrom(std::string_view engineText);

// The data-folder base of a game: dataHome() / brand / game.
std::filesystem::path documentsPath(std::string_view brandName, std::string_view gameFolderName);

// Decides documentDir from the marker, asking the player when there is none. The data folder
// is created when it is chosen; when it cannot be created or written to, the player is told
// which folder it is and asked again (also when an earlier start's marker chose it), just as a
// game folder that cannot be written to is refused. Cancel in the first question sets
// core::quitRequest and leaves everything as it was.
void chooseSaveLocation(std::string_view brandName, std::string_view gameFolderName);

// The data-folder base; empty when the saves are kept in the game folder.
const std::filesystem::path& documentDir();
// The folder that holds the save folder: documentDir, or the game folder when it is empty.
std::filesystem::path saveBase();

// "save" for the native interface, "saveE" for the English one.
const std::string& saveFolderName();
void chooseSaveFolderName(int nativeLanguage);

// saveBase() / saveFolderName(): the settings file and the save slots live here.
std::filesystem::path saveDir();

// The same folders as engine text with a trailing '/', the form the engine's file loaders take
// (relative names are found in the game folder): documentDir is empty for the game folder, so
// the save folder is then just "save/".
std::string documentDirText();
std::string saveDirText();

// saveDir() / "settinC.dat" once loadSetting has run; empty before.
const std::filesystem::path& settingsPath();
void setSettingsPath(std::filesystem::path path);

void resetSaveLocation();

}  // namespace tsumugi::settings
