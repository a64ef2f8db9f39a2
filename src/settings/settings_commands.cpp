#include "settings/settings_commands.h"

#include "script/command_binder.h"
#include "settings/game_settings.h"
#include "settings/settings_file.h"

namespace tsumugi::settings {
namespace {

using script::command;
using script::CommandRow;
using script::OutInt;
using script::OutText;
using Field = int32_t GameSettings::*;
using TextField = std::string GameSettings::*;

GameSettings& s() {
  return gameSettings();
}

template <Field field>
void setValue(int32_t value) {
  s().*field = value;
}

// Switches store 0 or 1.
template <Field field>
void setSwitch(int32_t value) {
  s().*field = value != 0 ? 1 : 0;
}

template <Field field>
void getValue(OutInt& value) {
  value = s().*field;
}

template <TextField field>
void setText(std::string_view value) {
  s().*field = limitText(value);
}

template <TextField field>
void getText(OutText& value) {
  value = s().*field;
}

// setMessSpeed and setAutoWait: the second argument is the setting, a negative one keeps it.
// The first argument is the message window's current value.
template <Field field>
void setWithSetting(int32_t /*current*/, std::optional<int32_t> setting) {
  if (setting && *setting >= 0) s().*field = *setting;
}

// The cursor file takes effect at once (the window side loads it).
void setCursor(std::string_view path) {
  s().CursorFile = limitText(path);
  notifyCursorFile();
}

void setPointWait(int32_t value) {
  s().PointWait = value & 0xFF;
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

constexpr CommandRow kCommands[] = {
    command<loadSetting>("loadSetting"),
    command<saveSetting>("saveSetting"),
    command<loadInitialization>("loadInitialization"),
    command<setConfirmDialog>("setConfirmDialog").noEffectYet(),
    command<getConfirmDialog>("getConfirmDialog"),
    command<setValue<&G::EffectSkip>>("setEffectSkip").noEffectYet(),
    command<getValue<&G::EffectSkip>>("getEffectSkip"),
    command<setSwitch<&G::EffectCancel>>("setEffectCancel").noEffectYet(),
    command<getValue<&G::EffectCancel>>("getEffectCancel"),
    command<getTotalTime>("getTotalTime"),
    command<setSaveProtect>("setSaveProtect"),
    command<getSaveProtect>("getSaveProtect"),
    // Window and cursor.
    command<getValue<&G::FullScreen>>("getFullScreen"),
    command<getValue<&G::ScreenAspect>>("getScreenAspect"),
    command<getText<&G::WallPaper>>("getWallPaper"),
    command<setCursor>("setCursor"),
    command<getText<&G::CursorFile>>("getCursor"),
    // Message window and already-read skipping.
    command<setWithSetting<&G::TextSpeed>>("setMessSpeed").noEffectYet(),
    command<getValue<&G::TextSpeed>>("getMessSpeed"),
    command<setWithSetting<&G::AutoWait>>("setAutoWait").noEffectYet(),
    command<getValue<&G::AutoWait>>("getAutoWait"),
    command<setPointWait>("setPointWait").noEffectYet(),
    command<getValue<&G::PointWait>>("getPointWait"),
    command<setSwitch<&G::MessageClick>>("setMessageClick").noEffectYet(),
    command<getValue<&G::MessageClick>>("getMessageClick"),
    command<setSwitch<&G::MessageFade>>("setMessageFade").noEffectYet(),
    command<getValue<&G::MessageFade>>("getMessageFade"),
    command<setValue<&G::WindowAlpha>>("setWindowAlpha").noEffectYet(),
    command<getValue<&G::WindowAlpha>>("getWindowAlpha"),
    command<setValue<&G::SelectSkipMode>>("setSelectSkipMode").noEffectYet(),
    command<getValue<&G::SelectSkipMode>>("getSelectSkipMode"),
    command<setValue<&G::SelectAutoMode>>("setSelectAutoMode").noEffectYet(),
    command<getValue<&G::SelectAutoMode>>("getSelectAutoMode"),
    command<setSwitch<&G::AlreadyReadSkip>>("setAlreadyReadSkip").noEffectYet(),
    command<getValue<&G::AlreadyReadSkip>>("getAlreadyReadSkip"),
    command<setSwitch<&G::AlreadyReadAutoSkip>>("setAlreadyReadAutoSkip").noEffectYet(),
    command<getValue<&G::AlreadyReadAutoSkip>>("getAlreadyReadAutoSkip"),
    command<setSwitch<&G::AlreadyReadMoment>>("setAlreadyReadMoment").noEffectYet(),
    command<getValue<&G::AlreadyReadMoment>>("getAlreadyReadMoment"),
    // Sound: the sound family has the setters.
    command<getValue<&G::MasterVolume>>("getMasterVolume"),
    command<getValue<&G::MasterMute>>("getMasterMute"),
    command<getValue<&G::BgmVolume>>("getBgmVolume"),
    command<getValue<&G::BgmMute>>("getBgmMute"),
    command<getValue<&G::SeVolume>>("getSeVolume"),
    command<getValue<&G::SeMute>>("getSeMute"),
    command<getValue<&G::SysSeVolume>>("getSysSeVolume"),
    command<getValue<&G::SysSeMute>>("getSysSeMute"),
    command<getValue<&G::VoVolume>>("getVoVolume"),
    command<getValue<&G::VoMute>>("getVoMute"),
    command<getValue<&G::SysVoVolume>>("getSysVoVolume"),
    command<getValue<&G::SysVoMute>>("getSysVoMute"),
    command<setSwitch<&G::VoiceCancel>>("setVoiceCancel").noEffectYet(),
    command<getValue<&G::VoiceCancel>>("getVoiceCancel"),
    command<setSwitch<&G::VoiceWait>>("setVoiceWait").noEffectYet(),
    command<getValue<&G::VoiceWait>>("getVoiceWait"),
    command<getValue<&G::BgmVolDown>>("getBgmVolDown"),
    command<getValue<&G::SeVolDown>>("getSeVolDown"),
};

}  // namespace

std::span<const CommandRow> settingsCommands() {
  return kCommands;
}

}  // namespace tsumugi::settings
