/*
 * Turns SDL game-controller input into the mouse and keyboard messages the engine already handles.
 * translatePadEvent opens and closes pads on hot-plug and wraps each button or axis event as a
 * kMessagePadButton or kMessagePadAxis message; a pad that leaves becomes a button message
 * carrying kReleaseAll. mapPadMessage sends each message to mapButton, mapAxis or releaseAll,
 * which update the one file-level Mapper and append messages to `out`. stepPadMapper has to be
 * called as time passes, since arrow repeats and pointer motion from the right stick come only
 * from it. All pads share that Mapper, and resetPadMapper clears it.
 */
#include "platform/gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "platform/video.h"

namespace tsumugi::platform {
namespace {

// Indexed by SDL's button number, so the index padButtonFromName returns is the SDL number, and
// padButtonName reverses it.
constexpr std::string_view kButtonNames[kPadButtonCount] = {"a",
                                                            "b",
                                                            "x",
                                                            "y",
                                                            "back",
                                                            "guide",
                                                            "start",
                                                            "leftstick",
                                                            "rightstick",
                                                            "leftshoulder",
                                                            "rightshoulder",
                                                            "dpup",
                                                            "dpdown",
                                                            "dpleft",
                                                            "dpright"};
// Indexed by SDL's axis number, the same way as kButtonNames.
constexpr std::string_view kAxisNames[kPadAxisCount] = {"leftx",  "lefty",       "rightx",
                                                        "righty", "lefttrigger", "righttrigger"};

// Only the buttons mapButton acts on. Each value is both an SDL button number and an index into
// kButtonNames, for example kDpadUp is 11, which is "dpup".
enum Button : int {
  kA = 0,
  kB = 1,
  kY = 3,
  kStart = 6,
  kLeftShoulder = 9,
  kRightShoulder = 10,
  kDpadUp = 11,
  kDpadDown = 12,
  kDpadLeft = 13,
  kDpadRight = 14,
};
// Axis numbers used by mapAxis and stepPadMapper; the right trigger (5) is stored in Mapper::axis
// but nothing reads it.
enum Axis : int { kLeftX = 0, kLeftY = 1, kRightX = 2, kRightY = 3, kLeftTrigger = 4 };
// A departing pad lets go of everything.
constexpr uint64_t kReleaseAll = 0xFFFF;

// The arrows, in the order left, up, right, down, and the keys the buttons stand for.
constexpr uint32_t kArrowKeys[4] = {0x25, 0x26, 0x27, 0x28};
// Virtual-key codes sent in wParam by keyMessage.
constexpr uint32_t kTab = 0x09, kShift = 0x10, kControl = 0x11, kEscape = 0x1B;

// A stick pushed past kStickOn points the way of its arrow until it falls back under kStickOff;
// the trigger holds Ctrl in the same way. Arrows held repeat as a keyboard's do.
constexpr int kStickOn = 16000, kStickOff = 12000;
// The trigger uses hysteresis: Ctrl goes down at 16384 and is kept until the value drops below
// 8192, so a trigger wavering near one threshold does not send a burst of Ctrl presses and
// releases.
constexpr int kTriggerOn = 16384, kTriggerOff = 8192;
// An arrow held from t=1000 ms repeats at 1400, then at 1520, 1640 and so on.
constexpr uint32_t kRepeatDelayMs = 400, kRepeatEveryMs = 120;
// The right stick moves the pointer at up to this speed, on a square curve past its dead zone
// so that small pushes aim finely.
constexpr int kPointerDeadZone = 8000;
constexpr double kPointerPixelsPerSecond = 800.0;

struct Mapper {
  // The last value of every axis; stepPadMapper reads the right stick from here on each call.
  int axis[kPadAxisCount] = {};
  // An arrow has two sources, the d-pad and the left stick. arrowDown holds the combined state as
  // last reported in a key message.
  bool dpadArrow[4] = {};
  bool stickArrow[4] = {};
  bool arrowDown[4] = {};
  // The clock time at which the next repeat of each arrow is due.
  uint32_t repeatAt[4] = {};
  bool controlDown = false;
  // pointerX/pointerY hold a fractional position between steps, so slow motion below one pixel per
  // step still adds up.
  bool pointerMoving = false;
  double pointerX = 0, pointerY = 0;
  // The time of the last stepPadMapper call, used to measure the elapsed time of the next one.
  uint32_t lastStep = 0;
};

// A single mapper serves every pad, which is why several pads act as one.
Mapper mapper;
// The pads opened by translatePadEvent; each stays here until it is removed or stopGamepads runs.
std::vector<SDL_GameController*> pads;
bool padsStarted = false;

// The repeat count is 1. Bit 30 means the key was already down and bit 31 means it is being
// released. A first press gives lParam 0x1, a repeat gives 0x40000001 and a release gives
// 0xC0000001.
Message keyMessage(uint32_t vk, bool down, bool repeat = false) {
  Message m;
  m.message = down ? WM_KEYDOWN : WM_KEYUP;
  m.wParam = vk;
  uint32_t l = 1;
  if (repeat || !down) l |= 1u << 30;  // previous key state: down
  if (!down) l |= 1u << 31;            // transition: released
  m.lParam = static_cast<int64_t>(l);
  return m;
}

// A mouse message at the pointer.
Message mouseMessage(uint32_t message, uint64_t extra = 0) {
  // The message's point and its packed lParam both come from the current pointer position.
  Message m;
  pointerPosition(m.ptX, m.ptY);
  m.message = message;
  // `extra` carries the wheel delta in the high 16 bits. mouseFlags() is ORed into it.
  m.wParam = extra | mouseFlags();
  m.lParam = packPoint(m.ptX, m.ptY);
  return m;
}

// A key message goes out only when the combined state changes. If both the d-pad and the stick
// hold the same arrow, the player gets one press, and the release comes only when both have let
// go. Each change also restarts that arrow's repeat delay.
void updateArrow(int index, uint32_t now, std::deque<Message>& out) {
  const bool down = mapper.dpadArrow[index] || mapper.stickArrow[index];
  if (down == mapper.arrowDown[index]) return;
  mapper.arrowDown[index] = down;
  mapper.repeatAt[index] = now + kRepeatDelayMs;
  out.push_back(keyMessage(kArrowKeys[index], down));
}

// A stick axis drives the arrows at its two ends (negative end first).
void stickArrows(int value, int negative, int positive, uint32_t now, std::deque<Message>& out) {
  // `pushed` is the stick's value in the direction of this arrow. An off arrow turns on at 16000
  // and stays on until the value falls below 12000. For example, a value of -20000 drives the
  // negative arrow with 20000 (on) and the positive arrow with -20000 (off).
  auto drive = [&](int index, int pushed) {
    bool& on = mapper.stickArrow[index];
    on = on ? pushed >= kStickOff : pushed >= kStickOn;
    updateArrow(index, now, out);
  };
  drive(negative, -value);
  drive(positive, value);
}

// Returns 0 inside the dead zone, and a squared ramp beyond it. For example, 20383 gives t =
// 12383/24767 ≈ 0.5, so 0.25 × 800 ≈ 200 pixels a second, with the sign of the value. The min
// keeps -32768 from going past full speed.
double pointerSpeed(int value) {
  const int magnitude = std::abs(value);
  if (magnitude <= kPointerDeadZone) return 0;
  const double t = std::min(1.0, (magnitude - kPointerDeadZone) / (32767.0 - kPointerDeadZone));
  return (value < 0 ? -1 : 1) * t * t * kPointerPixelsPerSecond;
}

// Clearing both sources of every arrow before updateArrow makes each held arrow send its key-up.
// Tab and Shift are released only where keyHeld reports them, because the mapper does not track
// them.
void releaseAll(uint32_t now, std::deque<Message>& out) {
  for (int i = 0; i < 4; ++i) {
    mapper.dpadArrow[i] = mapper.stickArrow[i] = false;
    updateArrow(i, now, out);
  }
  if (mapper.controlDown) out.push_back(keyMessage(kControl, false));
  for (uint32_t vk : {kTab, kShift}) {
    if (keyHeld(vk)) out.push_back(keyMessage(vk, false));
  }
  if (keyHeld(0x01)) out.push_back(mouseMessage(WM_LBUTTONUP));
  if (keyHeld(0x02)) out.push_back(mouseMessage(WM_RBUTTONUP));
  // lastStep survives the reset so that the next stepPadMapper call measures its elapsed time from
  // its real previous call.
  const uint32_t lastStep = mapper.lastStep;
  mapper = Mapper{};
  mapper.lastStep = lastStep;
}

// A, B, Start and the shoulders send both press and release. Y acts on the press only.
void mapButton(int button, bool down, uint32_t now, std::deque<Message>& out) {
  switch (button) {
    case kA:
      out.push_back(mouseMessage(down ? WM_LBUTTONDOWN : WM_LBUTTONUP));
      break;
    case kB:
      out.push_back(mouseMessage(down ? WM_RBUTTONDOWN : WM_RBUTTONUP));
      break;
    case kY:
      // The positive delta in the high word of wParam is one notch away from the player.
      if (down) out.push_back(mouseMessage(WM_MOUSEWHEEL, uint64_t{kWheelDelta} << 16));
      break;
    case kStart:
      out.push_back(keyMessage(kEscape, down));
      break;
    case kLeftShoulder:
      out.push_back(keyMessage(kTab, down));
      break;
    case kRightShoulder:
      out.push_back(keyMessage(kShift, down));
      break;
    case kDpadLeft:
    case kDpadUp:
    case kDpadRight:
    case kDpadDown: {
      // SDL orders the d-pad up, down, left, right.
      constexpr int kArrowOf[4] = {1, 3, 0, 2};
      // Subtracting kDpadUp maps buttons 11..14 onto 0..3. For example, kDpadLeft (13) gives 2,
      // and kArrowOf[2] = 0, which is the left arrow in kArrowKeys.
      const int index = kArrowOf[button - kDpadUp];
      mapper.dpadArrow[index] = down;
      updateArrow(index, now, out);
      break;
    }
    default:
      break;  // X, Back, Guide and the stick clicks mean nothing
  }
}

void mapAxis(int axis, int value, uint32_t now, std::deque<Message>& out) {
  // Every axis is stored, including the right stick, which acts only in stepPadMapper.
  mapper.axis[axis] = value;
  switch (axis) {
    case kLeftX:
      // On X, arrow 0 (left) is the negative end and arrow 2 (right) the positive end. On Y, arrow
      // 1 (up) is negative and arrow 3 (down) is positive.
      stickArrows(value, 0, 2, now, out);
      break;
    case kLeftY:
      stickArrows(value, 1, 3, now, out);
      break;
    case kLeftTrigger: {
      // The threshold depends on the current state, so Ctrl keeps the hysteresis described at
      // kTriggerOn.
      const bool pulled = mapper.controlDown ? value >= kTriggerOff : value >= kTriggerOn;
      if (pulled != mapper.controlDown) {
        mapper.controlDown = pulled;
        out.push_back(keyMessage(kControl, pulled));
      }
      break;
    }
    default:
      break;  // the right stick moves the pointer as time goes on
  }
}

}  // namespace

// Returns the SDL button number whose name matches exactly (case matters), or -1.
int padButtonFromName(std::string_view name) {
  for (int i = 0; i < kPadButtonCount; ++i) {
    if (kButtonNames[i] == name) return i;
  }
  return -1;
}

int padAxisFromName(std::string_view name) {
  for (int i = 0; i < kPadAxisCount; ++i) {
    if (kAxisNames[i] == name) return i;
  }
  return -1;
}

// Returns an empty view for any number outside the table.
std::string_view padButtonName(int button) {
  return button >= 0 && button < kPadButtonCount ? kButtonNames[button] : std::string_view{};
}

std::string_view padAxisName(int axis) {
  return axis >= 0 && axis < kPadAxisCount ? kAxisNames[axis] : std::string_view{};
}

// A second call does nothing. If initialisation fails, padsStarted stays false, so later
// device-added events open no pad.
void startGamepads() {
  if (padsStarted) return;
  // The pads present now arrive as device-added events, as later ones do.
  padsStarted = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

// Closes every open pad before quitting the subsystem. When the subsystem was never started, only
// the pad list is cleared.
void stopGamepads() {
  for (SDL_GameController* pad : pads) SDL_GameControllerClose(pad);
  pads.clear();
  if (padsStarted) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  padsStarted = false;
}

// Returns true only when `out` was filled with a pad message.
bool translatePadEvent(const SDL_Event& e, Message& out) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      if (padsStarted) {
        // For an added device, `which` is a device index that SDL_GameControllerOpen accepts; a
        // failed open is skipped.
        if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which)) pads.push_back(pad);
      }
      return false;
    case SDL_CONTROLLERDEVICEREMOVED: {
      // For a removed device, `which` is an instance ID. A pad not in `pads` gives no message, so
      // releaseAll runs only for pads this code opened.
      SDL_GameController* gone = SDL_GameControllerFromInstanceID(e.cdevice.which);
      auto it = std::find(pads.begin(), pads.end(), gone);
      if (gone == nullptr || it == pads.end()) return false;
      SDL_GameControllerClose(gone);
      pads.erase(it);
      out.message = kMessagePadButton;
      // 0xFFFF lies above every button number, and mapPadMessage tests for it before the button
      // range.
      out.wParam = kReleaseAll;
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      // Buttons past the 15 named ones are ignored.
      if (e.cbutton.button >= kPadButtonCount) return false;
      out.message = kMessagePadButton;
      out.wParam = e.cbutton.button;
      // lParam is 1 for a press and 0 for a release.
      out.lParam = e.type == SDL_CONTROLLERBUTTONDOWN ? 1 : 0;
      return true;
    case SDL_CONTROLLERAXISMOTION:
      if (e.caxis.axis >= kPadAxisCount) return false;
      out.message = kMessagePadAxis;
      out.wParam = e.caxis.axis;
      out.lParam = e.caxis.value;
      return true;
    default:
      return false;
  }
}

void mapPadMessage(const Message& pad, std::deque<Message>& out) {
  const uint32_t now = timeGetTime();
  // The kReleaseAll test has to come before the button-range test. Otherwise 0xFFFF would simply
  // fail the range check and release nothing.
  if (pad.message == kMessagePadButton && pad.wParam == kReleaseAll) {
    releaseAll(now, out);
  } else if (pad.message == kMessagePadButton && pad.wParam < kPadButtonCount) {
    mapButton(static_cast<int>(pad.wParam), pad.lParam != 0, now, out);
  } else if (pad.message == kMessagePadAxis && pad.wParam < kPadAxisCount) {
    mapAxis(static_cast<int>(pad.wParam),
            static_cast<int>(std::clamp<int64_t>(pad.lParam, -32768, 32767)), now, out);
  }
}

void stepPadMapper(uint32_t now, std::deque<Message>& out) {
  for (int i = 0; i < 4; ++i) {
    // The signed difference keeps working across the wrap of the 32-bit millisecond clock. For
    // example, repeatAt 0xFFFFFF00 and now 0x10 give +0x110, so the repeat is due.
    if (!mapper.arrowDown[i] || static_cast<int32_t>(now - mapper.repeatAt[i]) < 0) continue;
    mapper.repeatAt[i] = now + kRepeatEveryMs;
    out.push_back(keyMessage(kArrowKeys[i], true, true));
  }
  const double vx = pointerSpeed(mapper.axis[kRightX]), vy = pointerSpeed(mapper.axis[kRightY]);
  // The cap of 100 ms keeps a long gap (the first call, or a stall) from throwing the pointer. At
  // full speed one step moves at most 80 pixels.
  const uint32_t elapsed = std::min<uint32_t>(now - mapper.lastStep, 100);
  mapper.lastStep = now;
  // Once the stick is back in its dead zone, the next push starts again from wherever the pointer
  // then is.
  if (vx == 0 && vy == 0) {
    mapper.pointerMoving = false;
    return;
  }
  int x = 0, y = 0;
  pointerPosition(x, y);
  if (!mapper.pointerMoving) {
    // A push starts from where the pointer is; its first step moves nothing yet.
    mapper.pointerMoving = true;
    mapper.pointerX = x;
    mapper.pointerY = y;
    return;
  }
  int width = 0, height = 0;
  gameWindowSize(width, height);
  // For example, 200 pixels a second over 16 ms adds 3.2 pixels, and the 0.2 carries over to the
  // next step.
  mapper.pointerX += vx * elapsed / 1000.0;
  mapper.pointerY += vy * elapsed / 1000.0;
  // The pointer stays on the window (its top-left corner at least, before one is made).
  mapper.pointerX = std::clamp(mapper.pointerX, 0.0, width > 0 ? width - 1.0 : 32767.0);
  mapper.pointerY = std::clamp(mapper.pointerY, 0.0, height > 0 ? height - 1.0 : 32767.0);
  // Rounding means a move message goes out only when the pointer lands on a different whole pixel.
  const int nx = static_cast<int>(std::lround(mapper.pointerX));
  const int ny = static_cast<int>(std::lround(mapper.pointerY));
  if (nx == x && ny == y) return;
  Message m;
  m.message = WM_MOUSEMOVE;
  m.wParam = mouseFlags();
  m.lParam = packPoint(nx, ny);
  m.ptX = nx;
  m.ptY = ny;
  out.push_back(m);
}

// Also sets lastStep to 0, so the next step's elapsed time is capped at 100 ms.
void resetPadMapper() {
  mapper = Mapper{};
}

}  // namespace tsumugi::platform
