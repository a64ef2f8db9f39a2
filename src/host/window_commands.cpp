#include "host/window_commands.h"

#include "core/errors.h"
#include "core/frame_loop.h"
#include "core/process_state.h"
#include "graphics/renderer.h"
#include "graphics/screen_view.h"
#include "graphics/sprite.h"
#include "host/button_tips.h"
#include "host/event_poll.h"
#include "host/find_window.h"
#include "host/wallpaper.h"
#include "host/window.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/text_edge.h"
#include "script/command_binder.h"
#include "settings/game_settings.h"
#include "settings/settings_file.h"

namespace tsumugi::host {
namespace {

using script::command;
using script::OutInt;
using script::OutText;

settings::GameSettings& gs() {
  return settings::gameSettings();
}

void screen(int32_t width, int32_t height, int32_t referenceWidth, int32_t flags) {
  if (!setUpScreen(width, height, referenceWidth, flags) && core::quitRequest == 0) {
    core::quitRequest = 1;
  }
}

void setWindowText(std::string_view title) {
  setWindowTitleText(std::string(title));
}

void getScreenWidth(OutInt& width) {
  width = window().gameWidth;
}

void getScreenHeight(OutInt& height) {
  height = window().gameHeight;
}

void setFullScreenCommand(int32_t on) {
  setFullScreen(on != 0, false);
}

// Also for a game whose aspect is fixed: only the menu and the launch dialog hide the choice.
void setScreenAspectCommand(int32_t aspect) {
  setScreenAspect(aspect, true);
}

void getScreenAspect2(OutInt& switchable) {
  switchable = window().aspectSwitchable ? 1 : 0;
}

// The frame commands commit and present through the frame loop, whose step lists say what a
// commit and a present do (app/frame_steps.cpp).
void draw() {
  core::frame::commit();
  core::frame::present();
}

// An unchanged screen: nothing waits to be redrawn, no sprite has changes waiting, and nothing
// moves by itself (shakes, screen movements, motions).
bool screenUnchanged() {
  return window().redrawCount == 0 && graphics::spriteChangesPending() == 0 &&
         !graphics::screenAnimating();
}

// An unchanged screen is not a frame: draw2 only sleeps a millisecond, as an idle loop should.
void draw2() {
  if (screenUnchanged()) {
    platform::sleepMs(1);
    return;
  }
  core::frame::commit();
  core::frame::present();
  window().redrawCount = 0;
}

void draw3() {
  core::frame::commit();
}

void fresh() {
  ++window().redrawCount;
}

template <bool kCtrlSkip>
void eventWaitCommand(OutInt& button, OutInt& code, OutInt& state) {
  PollEvent e = eventPoll(kCtrlSkip);
  button = e.button;
  code = e.code;
  state = e.state;
}

template <bool kCtrlSkip>
void eventWaitTextCommand(OutInt& button, OutInt& code, OutInt& state, OutText& text) {
  PollEvent e = eventPoll(kCtrlSkip);
  button = e.button;
  code = e.code;
  state = e.state;
  text = e.text;
}

bool checkButtonNumber(int number) {
  if (ButtonTable::validNumber(number)) return true;
  core::errorc(platform::engineText(u8"ボタン番号が不正です"), 1);
  return false;
}

void setBtnRect(int32_t number, int32_t left, int32_t right, int32_t top, int32_t bottom) {
  if (!checkButtonNumber(number)) return;
  input().buttons.setRect(number, left, right, top, bottom);
}

// A button that is not in the map (never made, cleared or erased) takes no tip either.
void setBtnTool(int32_t number, std::string_view text) {
  if (!input().buttons.setTooltip(number, std::string(text))) {
    core::errorc(platform::engineText(u8"ボタン番号が不正です"), 1);
  }
}

void setBtn(int32_t number, int32_t sprite, int32_t packed) {
  if (!checkButtonNumber(number)) return;
  Button record;
  if (!spriteButtonRecord(sprite, packed, record)) {
    core::errorc(std::to_string(sprite) + platform::engineText(u8" 画像が読み込まれていません"), 1);
    return;
  }
  // A deleted sprite takes its buttons with it.
  graphics::setSpriteDeletedHook([](int n) { input().buttons.eraseSprite(n); });
  input().buttons.setSprite(number, record);
}

void getBtn(int32_t number, OutInt& sprite) {
  sprite = -1;
  if (!checkButtonNumber(number)) return;
  sprite = buttonSprite(input().buttons, number);
}

void eraseBtn(int32_t sprite) {
  input().buttons.eraseSprite(sprite);
}

void clearBtn() {
  input().buttons.clear();
  hideButtonTip();
}

void getBtnNow(OutInt& number) {
  number = input().hoveredButton;
}

// -1 means no button; any other number outside the table is refused.
void setBtnNow(int32_t number) {
  if (number != -1 && !checkButtonNumber(number)) return;
  input().hoveredButton = number;
}

void getPushKey(uint32_t key, OutInt& held) {
  held = platform::keyHeld(key) ? -128 : 0;
}

void getCursorPos(OutInt& x, OutInt& y) {
  int cx = 0, cy = 0;
  cursorGamePosition(cx, cy);
  x = cx;
  y = cy;
}

void setCursorPos(int32_t x, int32_t y, std::optional<int32_t> ms) {
  if (gs().CursorMove == 0) return;
  moveCursorTo(x, y, ms.value_or(0));
}

void setMultiSample(int32_t samples) {
  if (!graphics::deviceCreated()) return;
  graphics::setMultiSample(samples);
}

// The cursor file takes effect at once (the window side loads it).
void setCursor(std::string_view path) {
  gs().CursorFile = settings::limitText(path);
  settings::notifyCursorFile();
}

using settings::settingText;
using settings::settingValue;
using G = settings::GameSettings;

constexpr script::CommandRow kWindowCommands[] = {
    command<screen>("screen"),
    command<setWindowText>("setWindowText"),
    command<getScreenWidth>("getScreenWidth"),
    command<getScreenHeight>("getScreenHeight"),
    command<screenRate>("getScreenRate"),
    command<setFullScreenCommand>("setFullScreen"),
    command<settingValue<&G::FullScreen>>("getFullScreen"),
    command<setScreenAspectCommand>("setScreenAspect"),
    command<settingValue<&G::ScreenAspect>>("getScreenAspect"),
    command<getScreenAspect2>("getScreenAspect2"),
    command<setWallpaperName>("setWallPaper"),
    command<settingText<&G::WallPaper>>("getWallPaper"),
    command<setMultiSample>("setMultiSample"),
    command<graphics::multiSample>("getMultiSample"),
    command<openFindWindow>("findText"),
};

constexpr script::CommandRow kFrameCommands[] = {
    command<draw>("draw"),
    command<draw2>("draw2"),
    command<draw3>("draw3"),
    command<fresh>("fresh"),
};

constexpr script::CommandRow kInputCommands[] = {
    command<eventWaitCommand<false>>("eventWait"),
    command<eventWaitTextCommand<false>>("eventWaitDD"),
    command<eventWaitCommand<true>>("eventWaitPT"),
    command<eventWaitTextCommand<true>>("eventWaitPD"),
    command<getPushKey>("getPushKey"),
    command<getCursorPos>("getCursorPos"),
    command<setCursorPos>("setCursorPos"),
    command<setCursor>("setCursor"),
    command<settingText<&G::CursorFile>>("getCursor"),
};

constexpr script::CommandRow kButtonCommands[] = {
    command<setBtn>("setBtn"),         command<setBtnRect>("setBtnRect"),
    command<setBtnTool>("setBtnTool"), command<getBtn>("getBtn"),
    command<eraseBtn>("eraseBtn"),     command<clearBtn>("clearBtn"),
    command<getBtnNow>("getBtnNow"),   command<setBtnNow>("setBtnNow"),
};

}  // namespace

std::span<const script::CommandRow> windowCommands() {
  return kWindowCommands;
}
std::span<const script::CommandRow> frameCommands() {
  return kFrameCommands;
}
std::span<const script::CommandRow> inputCommands() {
  return kInputCommands;
}
std::span<const script::CommandRow> buttonCommands() {
  return kButtonCommands;
}

}  // namespace tsumugi::host
