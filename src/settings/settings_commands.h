// The settings commands of the script languages: the settings file and the settings no other
// module owns (loadSetting, saveSetting, loadInitialization, the play time, the confirmation
// flags, the effect switches, the save-protect flags). The window, cursor, sound, message-window
// and already-read settings are in their own families, beside the code that gives them their
// effect. Main thread.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::settings {

std::span<const script::CommandRow> settingsCommands();

}  // namespace tsumugi::settings
