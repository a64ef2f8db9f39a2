#include "settings/settings_commands.h"

#include "script/command_registry.h"
#include "settings/game_settings.h"
#include "settings/settings_file.h"

namespace tsumugi::settings {
namespace {

using script::Args;
using script::CommandSpec;
using Field = int32_t GameSettings::*;
using TextField = std::string GameSettings::*;

GameSettings& s() {
  return gameSettings();
}

// A getter's result goes to the first value after the arguments: the variable named by the
// last argument in the own language, a returned value in Lua and Squirrel.
void giveInt(Args& a, int32_t value) {
  int k = a.after(1);
  if (a.requireIntRef(k)) a.outInt(k, value);
}

void giveText(Args& a, std::string_view value) {
  int k = a.after(1);
  if (a.requireStringRef(k)) a.outText(k, value);
}

template <Field field>
void setValue(Args& a) {
  s().*field = a.i(1);
}

// Switches store 0 or 1.
template <Field field>
void setSwitch(Args& a) {
  s().*field = a.i(1) != 0 ? 1 : 0;
}

template <Field field>
void getValue(Args& a) {
  giveInt(a, s().*field);
}

template <TextField field>
void setText(Args& a) {
  s().*field = limitText(a.s(1));
}

template <TextField field>
void getText(Args& a) {
  giveText(a, s().*field);
}

// setMessSpeed and setAutoWait: the second argument is the setting, a negative one keeps it.
// The first argument is the message window's current value.
template <Field field>
void setWithSetting(Args& a) {
  if (a.count() >= 2 && a.i(2) >= 0) s().*field = a.i(2);
}

void setPointWait(Args& a) {
  s().PointWait = a.i(1) & 0xFF;
}

void setConfirmDialog(Args& a) {
  confirmFlag(s(), a.i(2)) = a.i(1) != 0 ? 1 : 0;
}

void getConfirmDialog(Args& a) {
  giveInt(a, confirmFlag(s(), a.i(1)));
}

void setBgmMinMax(Args& a) {
  s().BgmMin = a.i(1);
  s().BgmMax = a.i(2);
}

bool validSlot(int slot) {
  return slot >= 0 && slot < kSaveProtectFlags;
}

// Mode 0 clears the slot's flag, 1 sets it, anything else toggles it. Other slots than 0 to 99
// are ignored.
void setSaveProtect(Args& a) {
  int slot = a.i(1);
  if (!validSlot(slot)) return;
  uint8_t& flag = s().saveProtect[static_cast<size_t>(slot)];
  int mode = a.i(2);
  flag = mode == 0 ? 0 : mode == 1 ? 1 : (flag != 0 ? 0 : 1);
}

void getSaveProtect(Args& a) {
  int slot = a.i(1);
  giveInt(a, validSlot(slot) ? s().saveProtect[static_cast<size_t>(slot)] : 0);
}

void getTotalTime(Args& a) {
  giveInt(a, static_cast<int32_t>(totalPlaySeconds()));
}

void loadSettingCommand(Args& a) {
  loadSetting(a.s(1), a.s(2), a.i(3));
}

void saveSettingCommand(Args&) {
  saveSetting();
}

void loadInitializationCommand(Args&) {
  loadInitialization();
}

using G = GameSettings;

const CommandSpec kCommands[] = {
    {"loadSetting", loadSettingCommand, 0},
    {"saveSetting", saveSettingCommand, 0},
    {"loadInitialization", loadInitializationCommand, 0},
    {"setConfirmDialog", setConfirmDialog, 0},
    {"getConfirmDialog", getConfirmDialog, 1},
    {"setEffectSkip", setValue<&G::EffectSkip>, 0},
    {"getEffectSkip", getValue<&G::EffectSkip>, 1},
    {"setEffectCancel", setSwitch<&G::EffectCancel>, 0},
    {"getEffectCancel", getValue<&G::EffectCancel>, 1},
    {"getTotalTime", getTotalTime, 1},
    {"setSaveProtect", setSaveProtect, 0},
    {"getSaveProtect", getSaveProtect, 1},
    // Window and cursor.
    {"setFullScreen", setSwitch<&G::FullScreen>, 0},
    {"getFullScreen", getValue<&G::FullScreen>, 1},
    {"setScreenAspect", setSwitch<&G::ScreenAspect>, 0},
    {"getScreenAspect", getValue<&G::ScreenAspect>, 1},
    {"setWallPaper", setText<&G::WallPaper>, 0},
    {"getWallPaper", getText<&G::WallPaper>, 1},
    {"setCursor", setText<&G::CursorFile>, 0},
    {"getCursor", getText<&G::CursorFile>, 1},
    // Message window and already-read skipping.
    {"setMessSpeed", setWithSetting<&G::TextSpeed>, 0},
    {"getMessSpeed", getValue<&G::TextSpeed>, 1},
    {"setAutoWait", setWithSetting<&G::AutoWait>, 0},
    {"getAutoWait", getValue<&G::AutoWait>, 1},
    {"setPointWait", setPointWait, 0},
    {"getPointWait", getValue<&G::PointWait>, 1},
    {"setMessageClick", setSwitch<&G::MessageClick>, 0},
    {"getMessageClick", getValue<&G::MessageClick>, 1},
    {"setMessageFade", setSwitch<&G::MessageFade>, 0},
    {"getMessageFade", getValue<&G::MessageFade>, 1},
    {"setWindowAlpha", setValue<&G::WindowAlpha>, 0},
    {"getWindowAlpha", getValue<&G::WindowAlpha>, 1},
    {"setSelectSkipMode", setValue<&G::SelectSkipMode>, 0},
    {"getSelectSkipMode", getValue<&G::SelectSkipMode>, 1},
    {"setSelectAutoMode", setValue<&G::SelectAutoMode>, 0},
    {"getSelectAutoMode", getValue<&G::SelectAutoMode>, 1},
    {"setAlreadyReadSkip", setSwitch<&G::AlreadyReadSkip>, 0},
    {"getAlreadyReadSkip", getValue<&G::AlreadyReadSkip>, 1},
    {"setAlreadyReadAutoSkip", setSwitch<&G::AlreadyReadAutoSkip>, 0},
    {"getAlreadyReadAutoSkip", getValue<&G::AlreadyReadAutoSkip>, 1},
    {"setAlreadyReadMoment", setSwitch<&G::AlreadyReadMoment>, 0},
    {"getAlreadyReadMoment", getValue<&G::AlreadyReadMoment>, 1},
    // Sound.
    {"setMasterVolume", setValue<&G::MasterVolume>, 0},
    {"getMasterVolume", getValue<&G::MasterVolume>, 1},
    {"setMasterMute", setSwitch<&G::MasterMute>, 0},
    {"getMasterMute", getValue<&G::MasterMute>, 1},
    {"setBgmVolume", setValue<&G::BgmVolume>, 0},
    {"getBgmVolume", getValue<&G::BgmVolume>, 1},
    {"setBgmMute", setSwitch<&G::BgmMute>, 0},
    {"getBgmMute", getValue<&G::BgmMute>, 1},
    {"setSeVolume", setValue<&G::SeVolume>, 0},
    {"getSeVolume", getValue<&G::SeVolume>, 1},
    {"setSeMute", setSwitch<&G::SeMute>, 0},
    {"getSeMute", getValue<&G::SeMute>, 1},
    {"setSysSeVolume", setValue<&G::SysSeVolume>, 0},
    {"getSysSeVolume", getValue<&G::SysSeVolume>, 1},
    {"setSysSeMute", setSwitch<&G::SysSeMute>, 0},
    {"getSysSeMute", getValue<&G::SysSeMute>, 1},
    {"setVoVolume", setValue<&G::VoVolume>, 0},
    {"getVoVolume", getValue<&G::VoVolume>, 1},
    {"setVoMute", setSwitch<&G::VoMute>, 0},
    {"getVoMute", getValue<&G::VoMute>, 1},
    {"setSysVoVolume", setValue<&G::SysVoVolume>, 0},
    {"getSysVoVolume", getValue<&G::SysVoVolume>, 1},
    {"setSysVoMute", setSwitch<&G::SysVoMute>, 0},
    {"getSysVoMute", getValue<&G::SysVoMute>, 1},
    {"setVoiceCancel", setSwitch<&G::VoiceCancel>, 0},
    {"getVoiceCancel", getValue<&G::VoiceCancel>, 1},
    {"setVoiceWait", setSwitch<&G::VoiceWait>, 0},
    {"getVoiceWait", getValue<&G::VoiceWait>, 1},
    {"setBgmVolDown", setSwitch<&G::BgmVolDown>, 0},
    {"getBgmVolDown", getValue<&G::BgmVolDown>, 1},
    {"setSeVolDown", setSwitch<&G::SeVolDown>, 0},
    {"getSeVolDown", getValue<&G::SeVolDown>, 1},
    {"setBgmMinMax", setBgmMinMax, 0},
};

}  // namespace

void registerSettingsCommands() {
  script::registerCommands(kCommands);
}

}  // namespace tsumugi::settings
