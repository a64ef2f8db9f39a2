// The settings commands of the script languages: loadSetting, saveSetting, loadInitialization,
// the confirmation flags, the effect switches, the play time, the save-protect flags and the
// get/set pairs of the settings that the message window, sound, window and cursor modules
// give their effect to (until those modules exist, their setters store the setting and their
// getters return it). Registered once at start-up on the main thread.
#pragma once

namespace tsumugi::settings {

void registerSettingsCommands();

}  // namespace tsumugi::settings
