// The game window: its creation (first `setWindowText` or `screen`), the set-up `screen` does
// (system report, size presets, mode rectangles, the renderer), windowed and full-screen
// display in the five full-screen modes, aspect switching, the window procedure that handles
// what the engine's pump takes (close, focus, size, Alt+Enter, F6, menu commands, scripted
// snapshots), and presenting a frame through the renderer with the current layout.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/display_layout.h"
#include "platform/messages.h"
#include "platform/result.h"
#include "platform/video.h"

namespace tsumugi::host {

struct WindowState {
  platform::GlWindow gl;
  bool created = false;
  bool setUp = false;  // `screen` finished
  std::string title;   // engine text; the game title (else "Script Engine") until set
  int gameWidth = 0;
  int gameHeight = 0;
  int referenceWidth = 0;
  int screenFlags = 0;
  bool aspectSwitchable = true;
  std::array<Size, 10> presets{};
  platform::DisplayRect monitor;
  ModeRects modeRects;
  int zoomOffsetX = 0;
  int zoomOffsetY = 0;
  int frameWidth = 0;
  int frameHeight = 0;
  int refreshRate = 0;
  bool exclusiveMode = false;  // full-screen mode 0 changed the display mode
  int activityFlags = 2;       // bit 0: SystemActive, bit 1: the window is active
  int redrawCount = 0;
  int closeRequest = 0;  // 1 + minimised at the last close
  // Engine events waiting for the poll.
  bool aspectChanged = false;
  bool fullScreenChanged = false;
  bool newArguments = false;
  // The last Find request of the Find window, waiting for the poll.
  bool findPending = false;
  uint32_t findFlags = 0;
  std::string findText;  // engine text
};

WindowState& window();

// Whether the shown picture must stay readable (scripted snapshots); set before `screen`.
extern bool keepWindowPicture;

// Creates the window (hidden until `screen` shows it). A failure is reported and returned.
Result<void> createMainWindow();
// The `screen` set-up; false when the engine must stop (quitRequest is then set).
bool setUpScreen(int width, int height, int referenceWidth, int flags);
void setWindowTitleText(const std::string& engineText);

// Window and full screen as the settings say; `raiseEvent` queues the full-screen event.
void applyDisplayMode();
void setFullScreen(bool on, bool raiseEvent);
void setScreenAspect(int fourThree, bool raiseEvent);
// Recomputes the monitor rectangles and the renderer's layout.
void chooseRects();
// After a change of the display configuration (a display added, removed or changed, or the
// window moved to another one): the monitor, its refresh rate and the mode rectangles again.
void displayChanged();

// The window while a dialog of its own runs before `screen` shows the game: the renderer made,
// the window shown at the dialog's client size with the dialog's title; frames show only the
// interface. False when the window or renderer could not be made (reported).
bool beginDialogWindow(const std::string& titleUtf8, int width, int height);
void presentDialogFrame();
void endDialogWindow();
// The messages every such dialog's window procedure treats alike: the interface's own input,
// repaints, a scripted button press (its label stored in `pressed` for the next frame) and a
// scripted snapshot. True when `m` was one of them; it is then consumed.
bool handleDialogMessage(platform::Message& m, std::string& pressed);

// The destination the game image fills, in window client coordinates.
Rect gameDestination();
// Pointer in game coordinates, and back.
void cursorGamePosition(int& x, int& y);
void gameToClientPoint(int gx, int gy, int& x, int& y);
// Scale of the game image in the window, x 100.
int screenRate();

// The window procedure for a message the pump took; it may consume the message (clearing it).
void handleWindowMessage(platform::Message& message);
// Makes it the pumps' procedure again (after a dialog of its own), with the input it leaves
// kept for the event poll.
void useGameWindowProcedure();

// Told whenever the game window gains or loses the input focus (the sound device's focus
// muting); set once by start-up, null for none. Main thread.
void setFocusListener(void (*listener)(bool focused));
// Told when the game window is asked to close (an embedded player closes with it); set once by
// start-up, null for none. Main thread.
void setCloseListener(void (*listener)());

// One frame: the plain scene drawer through the current layout. Failures are reported.
bool presentFrame();

// Writes exactly what the window shows as a PNG (scripted snapshots).
Result<void> snapWindow(const std::string& path);
// Writes a screenshot of the scene into documentDir/image/ with a time-stamped name.
void saveScreenshot();

void destroyMainWindow();
// Destroys the window and forgets it, keeping its title: the next createMainWindow makes it
// anew. For a dialog that had to open the window before the settings it is made from were read.
void discardMainWindow();
void resetWindow();

}  // namespace tsumugi::host
