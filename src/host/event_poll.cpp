/*
 * Each eventPoll call is one pass of a wait and returns at most one PollEvent. In order, a pass
 * holds while the window is inactive, runs the frame's wait-pass steps, and moves or reads the
 * pointer. It then auto-hides the cursor, reports a hover change, and keeps the display awake.
 * Last it reports a mode change, decodes one pumped message, or hands out the first pending window
 * event, else the idle event. Input state lives in the file-static inputState and window state in
 * window(). A motion started by moveCursorTo advances only through later polls calling
 * stepCursorMotion.
 */
#include "host/event_poll.h"

#include <cmath>

#include "core/event_pump.h"
#include "core/frame_loop.h"
#include "core/process_state.h"
#include "host/button_tips.h"
#include "host/window.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/text_edge.h"
#include "platform/video.h"
#include "settings/game_settings.h"
#include "text/message_window.h"

namespace tsumugi::host {
namespace {

// The one instance that input() exposes; resetInput replaces it whole, button table included.
InputState inputState;

settings::GameSettings& gs() {
  return settings::gameSettings();
}

// Builds an event from (button, code, state) with empty text.
PollEvent event(int button, int code, int state) {
  PollEvent e;
  e.button = button;
  e.code = code;
  e.state = state;
  return e;
}

// Full-screen mode 4 pans the picture when the pointer nears an edge of the display.
void edgeScroll(int clientX, int clientY) {
  WindowState& w = window();
  if (gs().FullScreen == 0 || gs().FullMode != 4) return;
  // With towards 1 the offset climbs to 0; with -1 it falls to minimum. It moves 4 while more than
  // 3 remain, else 1, so it never overshoots: -6 goes to -2, then -1, then 0, then stops.
  auto step = [](int& offset, int towards, int minimum) {
    int remaining = towards > 0 ? -offset : offset - minimum;
    if (remaining <= 0) return false;
    offset += towards * (remaining > 3 ? 4 : 1);
    return true;
  };
  bool moved = false;
  // The bands are 40 pixels at the left, right and bottom, and 60 at the top.
  if (clientX < 40) moved |= step(w.zoomOffsetX, 1, w.modeRects.zoomMinX);
  if (clientX >= w.monitor.width - 40) moved |= step(w.zoomOffsetX, -1, w.modeRects.zoomMinX);
  if (clientY < 60) moved |= step(w.zoomOffsetY, 1, w.modeRects.zoomMinY);
  if (clientY >= w.monitor.height - 40) moved |= step(w.zoomOffsetY, -1, w.modeRects.zoomMinY);
  // Rectangles are recomputed only when an offset actually changed.
  if (moved) chooseRects();
}

// The click that skip modes give every wait: it also puts the message window's typing into
// its click-through state.
PollEvent skipClick() {
  text::markSkipActive();
  return event(-1, 1, 3);
}

bool arrowKey(uint64_t key) {
  // The four arrow virtual-key codes, left through down.
  return key >= 0x25 && key <= 0x28;
}

int navDirection(uint64_t key) {
  switch (key) {
    case 0x25:
      return kNavLeft;
    case 0x26:
      return kNavUp;
    case 0x27:
      return kNavRight;
    // Only 0x28 reaches here, as callers pass arrow keys only.
    default:
      return kNavDown;
  }
}

// Turns the message the pump took into an event; false when it gives none.
bool decode(platform::Message& m, bool ctrlSkip, PollEvent& out) {
  using namespace platform;
  InputState& in = inputState;
  WindowState& w = window();
  // Bit 1 of activityFlags is the window-active bit; bit 0 mirrors SystemActive.
  bool active = (w.activityFlags & 2) != 0;
  switch (m.message) {
    case WM_LBUTTONDOWN:
      buttonTipPressed();
      // The release below reports a click only if the pointer is still over the button pressed
      // here.
      in.pressedButton = in.hoveredButton;
      out = event(in.hoveredButton, 1, 2);
      return true;
    case WM_LBUTTONUP:
      if (in.pressedButton != in.hoveredButton) return false;
      out = event(in.hoveredButton, 1, 3);
      // Clearing the hover makes the next poll's hover test report an enter for the button again.
      in.hoveredButton = -1;
      return true;
    case WM_RBUTTONDOWN:
      buttonTipPressed();
      out = event(-1, 2, 2);
      return true;
    case WM_RBUTTONUP:
      // A right click ends the auto and skip modes instead (the poll reports the change).
      if (text::skipOrAutoOn()) {
        text::endModesByRightClick();
        return false;
      }
      out = event(-1, 2, 3);
      return true;
    case WM_MBUTTONDOWN:
      buttonTipPressed();
      out = ctrlSkip ? skipClick() : event(in.hoveredButton, 4, 2);
      return true;
    case WM_MBUTTONUP:
      out = event(in.hoveredButton, 4, 3);
      return true;
    case WM_MOUSEWHEEL: {
      // The high word of wParam is the signed wheel delta. A notch of 120 passes the threshold of
      // 40 at once and gives one event (state 5 up, 4 down); the excess is dropped with the reset.
      in.wheelAccumulator += static_cast<int16_t>((m.wParam >> 16) & 0xFFFF);
      if (in.wheelAccumulator >= in.wheelThreshold) {
        in.wheelAccumulator = 0;
        out = event(in.hoveredButton, 0, 5);
        return true;
      }
      if (in.wheelAccumulator <= -in.wheelThreshold) {
        in.wheelAccumulator = 0;
        out = event(in.hoveredButton, 0, 4);
        return true;
      }
      return false;
    }
    case WM_DROPFILES:
      if (m.text.empty()) return false;
      out = event(kEventDrop, kEventDrop, kEventDrop);
      out.text = platform::utf8ToEngine(m.text.substr(0, 4096));
      return true;
    case WM_KEYDOWN: {
      uint64_t key = m.wParam;
      if (key == 0x0D) {
        // Enter is code 13 when no button is hovered, else a left-button press (code 1) on the
        // hovered button.
        out = event(in.hoveredButton, in.hoveredButton < 0 ? 13 : 1, 2);
        return true;
      }
      // 0x11 is Ctrl; it skips only in the eventWaitPT variants and while the window is active.
      if (key == 0x11 && ctrlSkip && active) {
        out = skipClick();
        return true;
      }
      // Arrows navigate only when buttons exist and no pointer motion is already running.
      if (arrowKey(key) && !in.buttons.empty() && !in.motionRunning) {
        int direction = navDirection(key);
        int hovered = in.hoveredButton;
        // A hovered button that claims this direction in navFlags gets the arrow as a key press
        // instead of losing the hover.
        if (ButtonTable::validNumber(hovered) &&
            (in.buttons.record(hovered).navFlags & direction) != 0) {
          out = event(hovered, static_cast<int>(key), 2);
          return true;
        }
        int gx = 0, gy = 0;
        cursorGamePosition(gx, gy);
        int next = in.buttons.navigate(direction, hovered, gx, gy, w.gameWidth, w.gameHeight);
        if (ButtonTable::validNumber(next)) {
          const Button& b = in.buttons.record(next);
          // The pointer glides to the chosen button's centre; the hover test of later polls
          // reports the enter.
          moveCursorTo(b.centreX, b.centreY, gs().CursorMove * 4);
        }
        if (hovered >= 0) {
          // The previously hovered button is told of the arrow with state 0.
          out = event(hovered, static_cast<int>(key), 0);
          return true;
        }
        return false;
      }
      out = event(in.hoveredButton, static_cast<int>(key), 2);
      return true;
    }
    case WM_KEYUP:
      if (m.wParam == 0x0D) {
        out = event(in.hoveredButton, in.hoveredButton < 0 ? 13 : 1, 3);
        // As with the left button, releasing Enter clears the hover.
        in.hoveredButton = -1;
        return true;
      }
      out = event(in.hoveredButton, static_cast<int>(m.wParam), 3);
      return true;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // 0x79 is F10, the only system key passed on.
      if (m.wParam == 0x79) {
        out = event(in.hoveredButton, 0x79, m.message == WM_SYSKEYDOWN ? 2 : 3);
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

InputState& input() {
  return inputState;
}

bool isPollInput(const platform::Message& m) {
  using namespace platform;
  switch (m.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_DROPFILES:
    case WM_KEYDOWN:
    case WM_KEYUP:
      return true;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return m.wParam == 0x79;  // F10
    default:
      return false;
  }
}

void moveCursorTo(int gameX, int gameY, int speed) {
  InputState& in = inputState;
  int x = 0, y = 0;
  gameToClientPoint(gameX, gameY, x, y);
  // Any running motion is cancelled first, so a new call replaces it.
  in.motionRunning = false;
  if (speed <= 0) {
    platform::setPointerPosition(x, y);
    return;
  }
  platform::pointerPosition(in.motionFromX, in.motionFromY);
  in.motionToX = x;
  in.motionToY = y;
  in.motionLastX = in.motionFromX;
  in.motionLastY = in.motionFromY;
  double distance = std::hypot(x - in.motionFromX, y - in.motionFromY);
  // The low bit set by OR 16 gives at least 2 ms, so the division in stepCursorMotion never
  // divides by zero. Distance 100 at speed 8: (800 | 16) >> 3 = 102 ms.
  in.motionDuration = static_cast<uint32_t>(((static_cast<int64_t>(distance) * speed) | 16) >> 3);
  in.motionStart = platform::timeGetTime();
  in.motionRunning = true;
}

bool stepCursorMotion() {
  InputState& in = inputState;
  if (!in.motionRunning) return false;
  // Unsigned subtraction keeps the elapsed time correct across a wrap of the tick counter.
  uint32_t elapsed = platform::timeGetTime() - in.motionStart;
  if (elapsed >= in.motionDuration) {
    platform::setPointerPosition(in.motionToX, in.motionToY);
    in.motionRunning = false;
    return false;
  }
  double t = static_cast<double>(elapsed) / in.motionDuration;
  // Ease-out cubic: at t = 0.5 the pointer has covered 0.875 of the way.
  double ease = 1.0 - std::pow(1.0 - t, 3.0);
  int x = static_cast<int>(std::lround(in.motionFromX + (in.motionToX - in.motionFromX) * ease));
  int y = static_cast<int>(std::lround(in.motionFromY + (in.motionToY - in.motionFromY) * ease));
  // The pointer is set only when the rounded position changes.
  if (x != in.motionLastX || y != in.motionLastY) {
    platform::setPointerPosition(x, y);
    in.motionLastX = x;
    in.motionLastY = y;
  }
  return true;
}

PollEvent eventPoll(bool ctrlSkip) {
  InputState& in = inputState;
  WindowState& w = window();
  settings::GameSettings& s = gs();
  w.activityFlags = (w.activityFlags & ~1) | (s.SystemActive & 1);

  // 1. While another window is active, SystemActive holds the game here.
  while ((w.activityFlags & 2) == 0 && (w.activityFlags & 1) != 0) {
    if (!core::pumpOne()) {
      core::quitRequest = 1;
      return event(kEventIdle, kEventIdle, kEventIdle);
    }
    // Messages pumped while held are discarded, not decoded later.
    core::currentMessage.message = platform::WM_NULL;
    platform::sleepMs(1);
  }
  bool active = (w.activityFlags & 2) != 0;
  // Each pass is a pass of a wait: the frame's wait-pass steps run once, also in loops that
  // poll without drawing.
  core::frame::waitPass();

  // 2. The pointer, unless a motion is moving it.
  bool moving = stepCursorMotion();
  int gx = 0, gy = 0, cx = 0, cy = 0;
  platform::pointerPosition(cx, cy);
  // While a motion runs, gx and gy stay 0, but every use below is skipped when moving.
  if (!moving) cursorGamePosition(gx, gy);

  // 3. Cursor auto-hide.
  uint32_t now = platform::timeGetTime();
  if (s.CursorClear != 0 && !moving) {
    if (gx != in.lastCursorX || gy != in.lastCursorY) {
      in.lastCursorX = gx;
      in.lastCursorY = gy;
      in.lastCursorMove = now;
      if (!in.cursorShown) {
        platform::showCursor(true);
        in.cursorShown = true;
      }
    } else if (in.cursorShown && now - in.lastCursorMove >= static_cast<uint32_t>(s.CursorClear)) {
      platform::showCursor(false);
      in.cursorShown = false;
    }
  }

  // 4. Edge scrolling and the hover test (rectangle buttons included, so that the pointer
  // reaches them and not only the keyboard).
  if (active && !moving) {
    edgeScroll(cx, cy);
    // Only one hover change is reported per poll. Going straight from button 2 onto button 5
    // returns (2,0,0) now and (5,0,1) on the next poll.
    int hit = in.buttons.hitTest(gx, gy, spriteButtonHit);
    // The tip of the button under the pointer shows once the poll has entered it.
    updateButtonTip(hit, hit >= 0 && hit == in.hoveredButton ? in.buttons.record(hit).tooltip : "",
                    cx, cy, now);
    if (hit >= 0 && hit != in.hoveredButton) {
      if (in.hoveredButton >= 0) {
        int left = in.hoveredButton;
        in.hoveredButton = -1;
        return event(left, 0, 0);
      }
      in.hoveredButton = hit;
      return event(hit, 0, 1);
    }
    if (hit < 0 && in.hoveredButton >= 0) {
      int left = in.hoveredButton;
      in.hoveredButton = -1;
      return event(left, 0, 0);
    }
  } else if (!active) {
    updateButtonTip(-1, "", cx, cy, now);
  }
  // Losing activation reports a leave for the hovered button.
  if (!active && in.hoveredButton >= 0) {
    int left = in.hoveredButton;
    in.hoveredButton = -1;
    return event(left, 0, 0);
  }

  // 5. Keep-awake.
  if (s.PowerSaver != 0 && static_cast<int32_t>(now - in.keepAwakeDeadline) >= 0) {
    in.keepAwakeDeadline = now + 30000;
    platform::keepDisplayAwake(true);
  }

  // 6. A change of the auto and skip modes, then one message.
  if (int mode = text::takeModeEvent(); mode != 0) {
    // The mode value packs the code in its high bits and state + 1 in its low three: 0x12 gives
    // code 1, state 1.
    return event(kEventSkipAuto, mode >> 4, (mode & 7) - 1);
  }
  // Cleared first, so WM_NULL after the pump means no message was taken.
  core::currentMessage.message = platform::WM_NULL;
  if (!core::pumpForPoll()) {
    core::quitRequest = 1;
    return event(kEventIdle, kEventIdle, kEventIdle);
  }
  PollEvent out;
  if (core::currentMessage.message != platform::WM_NULL &&
      decode(core::currentMessage, ctrlSkip, out)) {
    core::currentMessage.message = platform::WM_NULL;
    return out;
  }
  // Pending window events are handed out one per poll in a fixed order. The order is find, close,
  // aspect, skip click, full screen, held Ctrl, auto timer, then new arguments.
  if (w.findPending) {
    w.findPending = false;
    PollEvent find = event(kEventFind, static_cast<int>(w.findFlags), 0);
    find.text = std::move(w.findText);
    return find;
  }
  if (w.closeRequest != 0) {
    // The event's state is closeRequest minus one.
    int minimised = w.closeRequest - 1;
    w.closeRequest = 0;
    return event(kEventClose, kEventClose, minimised);
  }
  if (w.aspectChanged) {
    w.aspectChanged = false;
    return event(kEventAspect, kEventAspect, s.ScreenAspect);
  }
  if (text::skipClickDue()) return skipClick();
  if (w.fullScreenChanged) {
    w.fullScreenChanged = false;
    return event(kEventFullScreen, kEventFullScreen, s.FullScreen);
  }
  // A held Ctrl yields a skip click on every poll, not only on key-down.
  if (ctrlSkip && active && platform::keyHeld(0x11)) return skipClick();
  if (text::autoAdvanceArmed()) {
    // Every other poll looks at the deadline, so other events get their turn.
    in.autoToggle = !in.autoToggle;
    if (in.autoToggle && text::autoAdvanceDue(now)) {
      return event(kEventAutoTimer, kEventAutoTimer, 3);
    }
  }
  if (w.newArguments) {
    w.newArguments = false;
    return event(kEventArguments, static_cast<int>(core::gameArguments.size()), 0);
  }
  return event(kEventIdle, kEventIdle, kEventIdle);
}

void resetInput() {
  // Clears hover, motion, wheel and button table together, then the button tip.
  inputState = InputState{};
  resetButtonTip();
}

}  // namespace tsumugi::host
