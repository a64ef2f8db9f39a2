#include "host/window_commands.h"

#include "core/errors.h"
#include "core/process_state.h"
#include "graphics/renderer.h"
#include "graphics/sprite.h"
#include "host/event_poll.h"
#include "host/window.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/text_edge.h"
#include "script/command_registry.h"
#include "settings/game_settings.h"

namespace tsumugi::host {
namespace {

using script::Args;

settings::GameSettings& gs() {
  return settings::gameSettings();
}

// A result goes to the variable passed as argument k (own language) or is returned (Lua,
// Squirrel).
void giveInt(Args& a, int k, int32_t value) {
  if (!a.resultsAreArguments() || a.requireIntRef(k)) a.outInt(k, value);
}

void giveText(Args& a, int k, std::string_view value) {
  if (!a.resultsAreArguments() || a.requireStringRef(k)) a.outText(k, value);
}

void screen(Args& a) {
  if (!a.requireCount(4, 4)) return;
  if (!setUpScreen(a.i(1), a.i(2), a.i(3), a.i(4)) && core::quitRequest == 0) core::quitRequest = 1;
}

void setWindowText(Args& a) {
  setWindowTitleText(std::string(a.s(1)));
}

void getScreenWidth(Args& a) {
  giveInt(a, 1, window().gameWidth);
}

void getScreenHeight(Args& a) {
  giveInt(a, 1, window().gameHeight);
}

void getScreenRate(Args& a) {
  giveInt(a, 1, screenRate());
}

void setFullScreenCommand(Args& a) {
  setFullScreen(a.i(1) != 0, false);
}

void setScreenAspectCommand(Args& a) {
  if (!window().aspectSwitchable) return;
  setScreenAspect(a.i(1), true);
}

void getScreenAspect2(Args& a) {
  giveInt(a, 1, window().aspectSwitchable ? 1 : 0);
}

using graphics::spriteCommit;

void draw(Args&) {
  spriteCommit();
  presentFrame();
}

// An unchanged screen: nothing waits to be redrawn and no sprite has changes waiting. Screen
// shakes, screen movements and animations join this test when they exist.
bool screenUnchanged() {
  return window().redrawCount == 0 && graphics::spriteChangesPending() == 0;
}

void draw2(Args&) {
  if (screenUnchanged()) {
    platform::sleepMs(1);
    return;
  }
  spriteCommit();
  presentFrame();
  window().redrawCount = 0;
}

void draw3(Args&) {
  spriteCommit();
}

void fresh(Args&) {
  ++window().redrawCount;
}

void waitForEvent(Args& a, bool ctrlSkip, bool withText) {
  PollEvent e = eventPoll(ctrlSkip);
  giveInt(a, 1, e.button);
  giveInt(a, 2, e.code);
  giveInt(a, 3, e.state);
  if (withText) giveText(a, 4, e.text);
}

void eventWait(Args& a) {
  waitForEvent(a, false, false);
}
void eventWaitDD(Args& a) {
  waitForEvent(a, false, true);
}
void eventWaitPT(Args& a) {
  waitForEvent(a, true, false);
}
void eventWaitPD(Args& a) {
  waitForEvent(a, true, true);
}

bool checkButtonNumber(int number) {
  if (ButtonTable::validNumber(number)) return true;
  core::errorc(platform::engineText(u8"ボタン番号が不正です"), 1);
  return false;
}

void setBtnRect(Args& a) {
  if (!a.requireCount(5, 5) || !checkButtonNumber(a.i(1))) return;
  input().buttons.setRect(a.i(1), a.i(2), a.i(3), a.i(4), a.i(5));
}

void setBtn(Args& a) {
  if (!a.requireCount(3, 3) || !checkButtonNumber(a.i(1))) return;
  const int sprite = a.i(2);
  Button record;
  if (!spriteButtonRecord(sprite, a.i(3), record)) {
    core::errorc(std::to_string(sprite) + platform::engineText(u8" 画像が読み込まれていません"), 1);
    return;
  }
  // A deleted sprite takes its buttons with it.
  graphics::setSpriteDeletedHook([](int n) { input().buttons.eraseSprite(n); });
  input().buttons.setSprite(a.i(1), record);
}

void getBtn(Args& a) {
  if (!a.requireCount(2, 2)) return;
  giveInt(a, 2, buttonSprite(input().buttons, a.i(1)));
}

void eraseBtn(Args& a) {
  if (!a.requireCount(1, 1)) return;
  input().buttons.eraseSprite(a.i(1));
}

void clearBtn(Args&) {
  input().buttons.clear();
}

void getBtnNow(Args& a) {
  giveInt(a, 1, input().hoveredButton);
}

void setBtnNow(Args& a) {
  input().hoveredButton = a.i(1);
}

void getPushKey(Args& a) {
  uint32_t key = a.u(1);
  giveInt(a, 2, platform::keyHeld(key) ? -128 : 0);
}

void getCursorPos(Args& a) {
  int x = 0, y = 0;
  cursorGamePosition(x, y);
  giveInt(a, 1, x);
  giveInt(a, 2, y);
}

void setCursorPos(Args& a) {
  if (gs().CursorMove == 0) return;
  moveCursorTo(a.i(1), a.i(2), a.count() >= 3 ? a.i(3) : 0);
}

void setMultiSample(Args& a) {
  if (!graphics::deviceCreated()) return;
  graphics::setMultiSample(a.i(1));
}

void getMultiSample(Args& a) {
  giveInt(a, 1, graphics::multiSample());
}

constexpr script::CommandRow kWindowCommands[] = {
    {"screen", screen, 0},
    {"setWindowText", setWindowText, 0},
    {"getScreenWidth", getScreenWidth, 1},
    {"getScreenHeight", getScreenHeight, 1},
    {"getScreenRate", getScreenRate, 1},
    {"setFullScreen", setFullScreenCommand, 0},
    {"setScreenAspect", setScreenAspectCommand, 0},
    {"getScreenAspect2", getScreenAspect2, 1},
    {"draw", draw, 0},
    {"draw2", draw2, 0},
    {"draw3", draw3, 0},
    {"fresh", fresh, 0},
    {"eventWait", eventWait, 3},
    {"eventWaitDD", eventWaitDD, 4},
    {"eventWaitPT", eventWaitPT, 3},
    {"eventWaitPD", eventWaitPD, 4},
    {"setBtn", setBtn, 0},
    {"setBtnRect", setBtnRect, 0},
    {"getBtn", getBtn, 1},
    {"eraseBtn", eraseBtn, 0},
    {"clearBtn", clearBtn, 0},
    {"getBtnNow", getBtnNow, 1},
    {"setBtnNow", setBtnNow, 0},
    {"getPushKey", getPushKey, 1},
    {"getCursorPos", getCursorPos, 2},
    {"setCursorPos", setCursorPos, 0},
    {"setMultiSample", setMultiSample, 0},
    {"getMultiSample", getMultiSample, 1},
};

}  // namespace

std::span<const script::CommandRow> windowCommands() {
  return kWindowCommands;
}

}  // namespace tsumugi::host
