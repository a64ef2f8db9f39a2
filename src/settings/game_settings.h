// The settings record of the engine: every user setting (display and renderer options, window
// behaviour, message speed and skipping, fonts, volumes), the confirmation flags and the 100
// save-protect flags, with their defaults. The settings file module reads and writes it; the
// window, renderer, text, sound and save modules read the fields directly, and the scripts
// reach most of them through the settings commands. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsumugi::settings {

// Text settings (font face, cursor and wallpaper paths) hold at most this many bytes.
constexpr size_t kMaxSettingText = 255;
constexpr int kSaveProtectFlags = 100;
constexpr int kConfirmFlags = 16;

// Fields are named by their keys in the settings file and declared in the file's order.
struct GameSettings {
  uint32_t TotalTime = 0;  // seconds played in earlier runs
  int32_t StartingSetUp = 1;
  int32_t ResolutionWindow = 1;
  int32_t Resolution = 0;
  int32_t FullScreen = 0;
  int32_t ScreenAspect = 0;
  int32_t FullMode = 3;
  int32_t WindowWidth = 0;
  int32_t WindowHeight = 0;
  int32_t WindowChange = 0;
  int32_t WindowMenu = 1;
  int32_t MenuLock1 = 1;
  int32_t WindowPos = 0;
  int32_t WindowMost = 0;
  int32_t ClientLeft = 0;
  int32_t ClientTop = 0;
  int32_t CacheAutoSize = 1;
  int32_t CacheMaxSize = 0;  // bytes; the file holds whole megabytes
  int32_t LookaHead = 1;
  int32_t HardwareVertex = 1;
  int32_t VertexShader = 1;
  int32_t PixelShader = 1;
  int32_t Interpolation = 0;  // becomes kFirstRunInterpolation when there is no settings file
  int32_t TextureMax = -1;
  int32_t TexturePow2 = 0;
  int32_t TextureSquare = 0;
  int32_t MipMap = 1;
  int32_t ColorMode = 0;
  int32_t ColorBlend = 1;
  int32_t VSyncWait = 1;
  int32_t LimitFPS = 0;
  int32_t MMX = 1;
  int32_t SSE = 1;
  int32_t SSE2 = 1;
  int32_t Thread = 1;
  int32_t PowerSaver = 1;
  int32_t TaskTray = 0;
  // Bit 0 is the "pause while inactive" switch; reading ORs the stored value in and writing
  // keeps bit 0 only.
  int32_t SystemActive = 0;
  int32_t CursorClear = 5000;
  int32_t CursorMove = 1;
  int32_t EffectSkip = 0;
  int32_t EffectCancel = 1;
  // Confirmation flags 0 to 11; flags 12 to 15 live in confirmExtra and are not stored.
  int32_t ConfirmSave = 1;
  int32_t ConfirmLoad = 1;
  int32_t ConfirmQSave = 1;
  int32_t ConfirmQLoad = 1;
  int32_t ConfirmMove = 0;
  int32_t ConfirmDelete = 1;
  int32_t ConfirmBack = 1;
  int32_t ConfirmNext = 1;
  int32_t ConfirmFormat = 1;
  int32_t ConfirmReplay = 1;
  int32_t ConfirmTitle = 1;
  int32_t ConfirmExit = 1;
  int32_t TextSpeed = 20;
  int32_t MessageClick = 1;
  int32_t AutoWait = 500;
  int32_t AutoChar = 50;
  int32_t PointWait = 4;
  int32_t MessageFade = 1;
  int32_t AlreadyReadSkip = 0;
  int32_t AlreadyReadAutoSkip = 0;
  int32_t AlreadyReadMoment = 0;
  int32_t SelectSkipMode = 0;
  int32_t SelectAutoMode = 0;
  std::string FontFile = defaultFontFile();  // engine text
  int32_t FontStyle = 30;
  uint32_t FontColor1 = 0xFFFFFF;
  uint32_t FontColor2 = 0xFFFFFF;
  uint32_t FontColor3 = 0;
  int32_t WindowAlpha = 80;
  int32_t HardwareSound = 0;
  int32_t StreamBufferSize = 64;
  int32_t GlobalFocus = 1;
  int32_t MasterVolume = 80;
  int32_t MasterMute = 1;
  int32_t MovieVolume = 80;
  int32_t MovieMute = 1;
  int32_t BgmVolume = 80;
  int32_t BgmMute = 1;
  int32_t SeVolume = 80;
  int32_t SeMute = 1;
  int32_t SysSeVolume = 80;
  int32_t SysSeMute = 1;
  int32_t VoVolume = 80;
  int32_t VoMute = 1;
  int32_t SysVoVolume = 80;
  int32_t SysVoMute = 1;
  int32_t VoiceCancel = 0;
  int32_t VoiceWait = 1;
  int32_t BgmVolDown = 1;
  int32_t BgmMax = 30;
  int32_t BgmMin = 15;
  int32_t SeVolDown = 1;
  int32_t SeMax = 100;
  int32_t SeMin = 50;
  int32_t FadeVolDown = 250;
  std::string CursorFile;  // engine text, '/' separators
  std::string WallPaper;   // engine text, '/' separators
  std::array<int32_t, 4> confirmExtra{1, 1, 1, 1};
  std::array<uint8_t, kSaveProtectFlags> saveProtect{};

  // The default font face, "ＭＳ ゴシック" in engine text.
  static std::string defaultFontFile();
};

// The scaling filter of a first run (no settings file yet): bilinear.
constexpr int32_t kFirstRunInterpolation = 2;

// The one record of the process.
GameSettings& gameSettings();
// Back to the defaults (tests, and nothing else: the record lives for the whole run).
void resetGameSettings();

// One setting, for the commands that read or store it: a getter command binds settingValue or
// settingText (the value is its result), a setter storeSetting or storeSwitch (a switch stores
// 0 or 1).
template <int32_t GameSettings::*kField>
int32_t settingValue() {
  return gameSettings().*kField;
}
template <std::string GameSettings::*kField>
std::string settingText() {
  return gameSettings().*kField;
}
template <int32_t GameSettings::*kField>
void storeSetting(int32_t value) {
  gameSettings().*kField = value;
}
template <int32_t GameSettings::*kField>
void storeSwitch(int32_t value) {
  gameSettings().*kField = value != 0 ? 1 : 0;
}

// Confirmation flag (index AND 15): 0 to 11 are the Confirm* fields, 12 to 15 the extra ones.
int32_t& confirmFlag(GameSettings& s, int index);

// Cuts engine text to at most maxBytes without splitting a double-byte character.
std::string limitText(std::string_view text, size_t maxBytes = kMaxSettingText);

// Seconds played: the stored total plus this run's seconds since the start script began.
uint32_t totalPlaySeconds();

}  // namespace tsumugi::settings
