// The event poll behind eventWait and its variants: one pass pauses while the window is
// inactive (with SystemActive), reads the pointer, hides an idle cursor, scrolls the zoomed
// full-screen picture at the edges, runs the button hover test, keeps the display awake, takes
// one message through the engine's pump and the window procedure, and decodes it (or a
// waiting engine event) into (button, code, state) and a text. Also owns the button table,
// the wheel accumulator and the smooth pointer motion of setCursorPos. Main thread only.
#pragma once

#include <string>

#include "host/buttons.h"
#include "platform/messages.h"

namespace tsumugi::host {

enum EventCode : int {
  kEventIdle = 256,
  kEventSkipAuto = 257,
  kEventFullScreen = 258,
  kEventDrop = 259,
  kEventAutoTimer = 260,
  kEventClose = 261,
  kEventAspect = 262,
  kEventFind = 263,
  kEventArguments = 264,
};

struct PollEvent {
  int button = -1;
  int code = 0;
  int state = 0;
  std::string text;  // dropped file's path or the find text (engine text)
};

struct InputState {
  ButtonTable buttons;
  int hoveredButton = -1;
  int pressedButton = -1;
  int wheelAccumulator = 0;
  int wheelThreshold = 40;  // 120 / three lines a notch
  bool autoToggle = false;  // flips on every poll that looks at the auto-mode deadline
  bool cursorShown = false;
  int lastCursorX = 0, lastCursorY = 0;
  uint32_t lastCursorMove = 0;
  uint32_t keepAwakeDeadline = 0;
  // Smooth pointer motion, in window client coordinates.
  bool motionRunning = false;
  int motionFromX = 0, motionFromY = 0, motionToX = 0, motionToY = 0;
  int motionLastX = 0, motionLastY = 0;
  uint32_t motionStart = 0, motionDuration = 0;
};

InputState& input();

// One pass of the poll. `ctrlSkip`: the eventWaitPT variants.
PollEvent eventPoll(bool ctrlSkip);

// Whether the poll can turn this message into an event (mouse buttons, the wheel, keys, a
// drop): what another pump must keep for it.
bool isPollInput(const platform::Message& message);

// Moves the pointer to a game point (speed 0: at once, else a motion of the described length
// run by later polls).
void moveCursorTo(int gameX, int gameY, int speed);
// Advances a running pointer motion; true while it still runs.
bool stepCursorMotion();

void resetInput();

}  // namespace tsumugi::host
