// The player's own preferences: choices that belong to the person at the keyboard rather than to
// a game, so they are shared by every game and never written into a game's settings file. They
// live in "$XDG_CONFIG_HOME/tsumugi/preferences" (default ~/.config/tsumugi/preferences) as
// lines "Key=value". Today there is one: "Reduce motion", which keeps shakes, motion blur and
// wipes off the screen without changing what scripts see. The engine loads the file at start-up;
// the menu toggles and saves it. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tsumugi::settings {

struct PlayerPreferences {
  bool reduceMotion = false;
};

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config.
std::filesystem::path configHome();
std::filesystem::path playerPreferencesPath();

// The preferences of a file's text; unknown keys, malformed lines and values are ignored.
PlayerPreferences parsePlayerPreferences(std::string_view text);
std::string playerPreferencesText(const PlayerPreferences& preferences);

// The preferences in force. Until loadPlayerPreferences they are the defaults.
const PlayerPreferences& playerPreferences();
bool reduceMotion();

// Reads the file; a missing file leaves the defaults, an unreadable one is reported on stderr.
void loadPlayerPreferences();
// Changes the preference and writes the file at once (atomically); a failed write is reported
// on stderr and the choice holds for this run.
Result<void> setReduceMotion(bool on);

// Back to the defaults without touching the file (tests, shut-down).
void resetPlayerPreferences();

}  // namespace tsumugi::settings
