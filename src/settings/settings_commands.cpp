/*
 * Exposes the settings layer's script commands as a fixed table of rows, each pairing a command
 * name with a function, and settingsCommands hands the whole table out as a span. The small
 * wrappers here reach the shared settings record through s().
 */
#include "settings/settings_commands.h"

#include "script/command_binder.h"
#include "settings/game_settings.h"
#include "settings/settings_file.h"

namespace tsumugi::settings {
namespace {

using script::command;
using script::CommandRow;
using script::OutInt;

GameSettings& s() {
  return gameSettings();
}

// Any nonzero value is stored as 1, so 5 stores 1 and 0 stores 0; a getter therefore only ever
// reads back 0 or 1.
void setConfirmDialog(int32_t value, int32_t index) {
  confirmFlag(s(), index) = value != 0 ? 1 : 0;
}

void getConfirmDialog(int32_t index, OutInt& value) {
  value = confirmFlag(s(), index);
}

void getTotalTime(OutInt& seconds) {
  seconds = static_cast<int32_t>(totalPlaySeconds());
}

using G = GameSettings;

// The rows hold the names scripts call the commands by, and each name is bound to its function
// here.
constexpr CommandRow kSettingsCommands[] = {
    command<loadSetting>("loadSetting"),
    command<saveSetting>("saveSetting"),
    command<loadInitialization>("loadInitialization"),
    command<getTotalTime>("getTotalTime"),
    command<setConfirmDialog>("setConfirmDialog").noEffectYet(),
    command<getConfirmDialog>("getConfirmDialog"),
    command<storeSetting<&G::EffectSkip>>("setEffectSkip").noEffectYet(),
    command<settingValue<&G::EffectSkip>>("getEffectSkip"),
    command<storeSwitch<&G::EffectCancel>>("setEffectCancel"),
    command<settingValue<&G::EffectCancel>>("getEffectCancel"),
};

}  // namespace

std::span<const CommandRow> settingsCommands() {
  return kSettingsCommands;
}
}  // namespace tsumugi::settings
