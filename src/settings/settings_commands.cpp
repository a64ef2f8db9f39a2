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

void setConfirmDialog(int32_t value, int32_t index) {
  confirmFlag(s(), index) = value != 0 ? 1 : 0;
}

void getConfirmDialog(int32_t index, OutInt& value) {
  value = confirmFlag(s(), index);
}

bool validSlot(int slot) {
  return slot >= 0 && slot < kSaveProtectFlags;
}

// Mode 0 clears the slot's flag, 1 sets it, anything else toggles it. Other slots than 0 to 99
// are ignored.
void setSaveProtect(int32_t slot, int32_t mode) {
  if (!validSlot(slot)) return;
  uint8_t& flag = s().saveProtect[static_cast<size_t>(slot)];
  flag = mode == 0 ? 0 : mode == 1 ? 1 : (flag != 0 ? 0 : 1);
}

void getSaveProtect(int32_t slot, OutInt& value) {
  value = validSlot(slot) ? s().saveProtect[static_cast<size_t>(slot)] : 0;
}

void getTotalTime(OutInt& seconds) {
  seconds = static_cast<int32_t>(totalPlaySeconds());
}

using G = GameSettings;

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
    command<setSaveProtect>("setSaveProtect"),
    command<getSaveProtect>("getSaveProtect"),
};

}  // namespace

std::span<const CommandRow> settingsCommands() {
  return kSettingsCommands;
}
}  // namespace tsumugi::settings
