// The settings file "settinC.dat" in the save folder: a zlib-compressed settings text. This
// module reads it into the settings record and the script's "s_" variables (loadSetting,
// readSettings), writes it back (saveSetting, writeSettings, and the engine's shut-down), and
// keeps a damaged file aside instead of overwriting it. Commands and the engine's start-up and
// shut-down call it; main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tsumugi::settings {

inline constexpr const char* kSettingsFileName = "settinC.dat";

// The one start-up command for settings: sets the interface language (english != 0 chooses
// the English texts and "saveE"), decides the save location (asking on the first start; a
// cancelled question sets core::quitRequest and returns), sets the settings path and the log
// folder, and reads the settings. A game that keeps its saves in the data folder and has no
// settings file there yet is first offered the take-over of a sibling game's settings; a
// taken-over file is written at once with the play time at 0, and ending the game in the
// take-over window leaves the settings path unset so that nothing is written.
void loadSetting(std::string_view brandName, std::string_view gameFolderName, int english);

// Writes the settings file now.
void saveSetting();

// Accepted for old scripts; it has no effect.
void loadInitialization();

// Reads the settings: the game's own file when otherPath is empty (the save-protect flags and
// the "s_" variables included), else another game's file (settings only). Without a settings
// file of its own the game starts with the first-run scaling filter and, for its own file, the
// defaults. A damaged own file is reported once and renamed aside with kDamagedSuffix; the
// defaults stay. A damaged file of another game is reported and changes nothing. True when a
// file was read.
bool readSettings(const std::filesystem::path& otherPath = {});

inline constexpr const char* kDamagedSuffix = ".damaged";

// A data file of the save folder that the loader (`name`, engine text) found damaged and has
// reported: it is renamed aside under the first free damaged name, so that the next write does
// not destroy what may still be rescued, and the log says so after `file` and `consequence`.
// Returns the new path; empty when the file stays where it is (it cannot be opened or renamed).
std::filesystem::path keepDamagedFileAside(const std::string& name,
                                           const std::filesystem::path& file,
                                           std::string_view consequence);

// Called after every read of the game's own settings (loadSetting), for the data read with
// them (already-read marks); null: none.
void setSettingsReadListener(void (*listener)());

// Told the cursor path whenever CursorFile takes a value: by setCursor and by every settings
// read that applies a file. The window side installs its cursor loader at start-up; with none
// (null) the setting is only stored.
void setCursorFileListener(void (*listener)(const std::string& path));
void notifyCursorFile();

// Builds the settings text and writes it, atomically, creating the save folder first. Nothing
// is written when the folder cannot be made. Returns whether the file was written.
bool writeSettings();

// True once loadSetting has set the settings path: the engine then writes the settings file
// at shut-down.
bool settingsPathSet();

// Back to the start state: default record, no location, no settings path (tests).
void resetSettings();

}  // namespace tsumugi::settings
