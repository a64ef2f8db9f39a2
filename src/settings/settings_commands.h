// The settings commands of the script languages: loadSetting, saveSetting, loadInitialization,
// the confirmation flags, the effect switches, the play time, the save-protect flags and the
// get/set pairs of the settings that the message window, sound, window and cursor modules
// give their effect to (until those modules exist, their setters store the setting and their
// getters return it; their rows are marked as having no effect yet). A family of the command
// table; main thread.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::settings {

std::span<const script::CommandRow> settingsCommands();

}  // namespace tsumugi::settings
