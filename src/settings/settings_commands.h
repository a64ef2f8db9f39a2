// The settings commands of the script languages, in three families: the settings file and the
// settings no other module owns (loadSetting, saveSetting, loadInitialization, the play time,
// the confirmation flags, the effect switches, the save-protect flags), the message window's
// settings and the already-read skipping settings. Until the message window and already-read
// tracking exist, those setters store the setting and their getters return it (their rows are
// marked as having no effect yet). The window, cursor and sound settings are in the window,
// input and sound-settings families, beside the code that gives them their effect. Main thread.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::settings {

std::span<const script::CommandRow> settingsCommands();
std::span<const script::CommandRow> messageWindowSettingCommands();
std::span<const script::CommandRow> alreadyReadSettingCommands();

}  // namespace tsumugi::settings
