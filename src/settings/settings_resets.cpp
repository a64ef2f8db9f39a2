/*
 * Lists the settings layer's module resets as name and function pairs, in this order: the settings
 * record, the player preferences, then clearing the cursor and settings-read listeners.
 */
#include "settings/settings_resets.h"

#include "settings/player_preferences.h"
#include "settings/settings_file.h"

namespace tsumugi::settings {
namespace {

constexpr core::ModuleReset kSettingsResets[] = {
    {"settings", resetSettings},
    {"player preferences", resetPlayerPreferences},
    {"cursor listener", [] { setCursorFileListener(nullptr); }},
    {"settings read listener", [] { setSettingsReadListener(nullptr); }},
};

}  // namespace

std::span<const core::ModuleReset> settingsResets() {
  return kSettingsResets;
}

}  // namespace tsumugi::settings
