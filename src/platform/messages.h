// The engine's message record and the one pump that fills it.
// The platform layer turns SDL events into records with the message ids, virtual-key codes,
// button states and wheel deltas of the Windows message queue, so the engine's window logic,
// event poll and the key codes that scripts see stay as the games expect them.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tsumugi::platform {

struct Message {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  uint32_t time = 0;
  int ptX = 0;  // cursor position in window coordinates when the message was made
  int ptY = 0;
  std::string text;  // the path of WM_DROPFILES; the argument of the engine's own messages
};

// Message ids (same values as the Windows ones the games' logic was written against).
enum MessageId : uint32_t {
  WM_NULL = 0x0000,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ACTIVATEAPP = 0x001C,
  WM_DISPLAYCHANGE = 0x007E,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MOUSEWHEEL = 0x020A,
  WM_DROPFILES = 0x0233,
  WM_USER = 0x0400,
  WM_APP = 0x8000,
  // The engine's own: a scripted snapshot of the window (text: PNG path), a scripted press
  // of a dialog button (text: its label), and the Find window's notice (wParam: its flags,
  // text: the find text, UTF-8).
  kMessageSnap = WM_APP + 1,
  kMessageDialog = WM_APP + 2,
  kMessageFind = WM_APP + 3,
  // A gamepad button (wParam: SDL's button number, lParam: 1 pressed, 0 released) and a stick
  // or trigger axis (wParam: SDL's axis number, lParam: -32768..32767); the pump hands them to
  // the pad mapper (gamepad.h), so the engine itself sees the mouse and key messages they mean.
  kMessagePadButton = WM_APP + 4,
  kMessagePadAxis = WM_APP + 5,
};

// Button and modifier flags in the wParam of mouse messages.
enum MouseKeyFlag : uint32_t {
  MK_LBUTTON = 0x0001,
  MK_RBUTTON = 0x0002,
  MK_SHIFT = 0x0004,
  MK_CONTROL = 0x0008,
  MK_MBUTTON = 0x0010,
};

constexpr int kWheelDelta = 120;
constexpr uint32_t kSizeRestored = 0;
constexpr uint32_t kSizeMinimized = 1;

// Takes at most one event (a posted message first, then what held pad input makes, then one
// scripted or SDL event) and translates it into `out`; pad events come out as what they mean.
// Returns false when nothing was waiting or the event has no engine meaning; `out` is then left
// unchanged.
bool pumpOne(Message& out);

// Queues a message for the next pumpOne, ahead of SDL events (PostMessage / PostQuitMessage).
void postMessage(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0, std::string text = {});

// Marks the window as needing a repaint: the next pump that finds no other message gives
// WM_PAINT once (InvalidateRect).
void invalidateWindow();
void postQuitMessage(int exitCode);

// Translates an SDL keycode to a virtual-key code; 0 when the key has none.
uint32_t virtualKeyFromSdl(int32_t sdlKeycode);

// A source of scripted messages, asked before SDL's queue on every pump; it fills the record
// and returns true when an event is due. Null removes it.
void setScriptedSource(std::function<bool(Message&)> source);
// Sees every message translated from real input (for recordings). Null removes it.
void setRealInputObserver(std::function<void(const Message&)> observer);

// Input state as the delivered messages left it, real and scripted alike: whether a virtual
// key is held, and the pointer in window client coordinates.
bool keyHeld(uint32_t virtualKey);
// A mouse message's parameters: the point packed as y << 16 | x (16 bits each), and the MK_
// flags of the buttons and modifier keys held now.
int64_t packPoint(int x, int y);
uint64_t mouseFlags();
void pointerPosition(int& x, int& y);
// Moves the pointer (a warp of the real one as well when a window has the mouse).
void setPointerPosition(int x, int y);

// Drops every posted message, the scripted source and the input state (tests; shut-down).
void resetMessages();

}  // namespace tsumugi::platform
