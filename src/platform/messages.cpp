/*
 * Turns SDL events, posted messages, scripted messages and gamepad input into Windows-style
 * message records, one per pumpOne call, and keeps the key and pointer state those records imply.
 * pumpOne takes from its sources in a fixed order: a pending termination, the posted queue, pad
 * mapper output, the scripted source, one SDL event, and a pending repaint only when SDL has no
 * event. Each record it delivers from those sources passes through track, so keyHeld, mouseFlags
 * and pointerPosition follow what the engine was given. Pad events from SDL or the script go to
 * the pad mapper, and its resulting messages leave padOutput one per pump. All state is
 * file-level, and resetMessages clears most of it.
 */
#include "platform/messages.h"

#include <SDL.h>

#include <algorithm>
#include <deque>
#include <iterator>

#include "platform/clock.h"
#include "platform/gamepad.h"
#include "platform/termination.h"

namespace tsumugi::platform {
namespace {

// Filled by postMessage and emptied first in, first out. Only a termination goes ahead of it; each
// record's time is stamped when it is delivered, not when it is posted.
std::deque<Message> posted;
std::deque<Message> padOutput;  // the messages pad input stands for, not yet delivered
// Asked once per pump, after posted messages and pad output; a message it fills wins over SDL's
// queue for that pump.
std::function<bool(Message&)> scripted;
// Sees real input only: SDL-translated messages, with pad ones seen before mapping. Posted and
// scripted messages never reach it.
std::function<void(const Message&)> observer;
// Indexed by virtual-key code. Slots 0x01, 0x02 and 0x04 hold the left, right and middle mouse
// buttons.
bool keys[256] = {};
int pointerX = 0, pointerY = 0;
int dropFilesSeen = -1;  // files of the drop in progress; -1 outside a drop
// Set by invalidateWindow, so several invalidations between pumps still give a single WM_PAINT.
bool paintPending = false;
// Limits each termination request to one WM_QUIT; resetMessages re-arms it.
bool terminationDelivered = false;

// Keeps the input state in step with what the engine was told.
void track(const Message& m) {
  // Keyboard and activation messages update keys, and every mouse message moves the pointer.
  // Masking wParam with 0xFF keeps any code inside the 256-slot table.
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      keys[m.wParam & 0xFF] = true;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      keys[m.wParam & 0xFF] = false;
      break;
    case WM_ACTIVATEAPP:
      // Losing focus (wParam 0) clears every key and button slot, so nothing stays held across a
      // focus change. keyHeld can still find keys that SDL reports down.
      if (m.wParam == 0) std::fill(std::begin(keys), std::end(keys), false);
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      // Each half is sign-extended through int16_t, so a point left of the window, x = -5 packed
      // as 0xFFFB, reads back as -5.
      pointerX = static_cast<int16_t>(m.lParam & 0xFFFF);
      pointerY = static_cast<int16_t>((m.lParam >> 16) & 0xFFFF);
      break;
    default:
      break;
  }
  // Presses and releases also set the button slots that mouseFlags asks keyHeld about for
  // MK_LBUTTON, MK_RBUTTON and MK_MBUTTON.
  switch (m.message) {
    case WM_LBUTTONDOWN:
      keys[0x01] = true;
      break;
    case WM_LBUTTONUP:
      keys[0x01] = false;
      break;
    case WM_RBUTTONDOWN:
      keys[0x02] = true;
      break;
    case WM_RBUTTONUP:
      keys[0x02] = false;
      break;
    case WM_MBUTTONDOWN:
      keys[0x04] = true;
      break;
    case WM_MBUTTONUP:
      keys[0x04] = false;
      break;
    default:
      break;
  }
}

// Each coordinate is cut to 16 bits, with y in the high half: (10, 20) gives 0x0014000A.
int64_t packPoint(int x, int y) {
  return static_cast<int64_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                              static_cast<uint32_t>(x & 0xFFFF));
}

// Reads SDL's live button and modifier state at translation time, not the tracked keys, so it
// reflects the real devices only.
uint64_t mouseKeyState() {
  int x = 0, y = 0;
  uint32_t buttons = SDL_GetMouseState(&x, &y);
  SDL_Keymod mod = SDL_GetModState();
  uint64_t state = 0;
  if (buttons & SDL_BUTTON_LMASK) state |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) state |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) state |= MK_MBUTTON;
  if (mod & KMOD_SHIFT) state |= MK_SHIFT;
  if (mod & KMOD_CTRL) state |= MK_CONTROL;
  return state;
}

struct KeyRow {
  int32_t sdl;
  uint32_t vk;
};

// Keys whose virtual-key code is not simply their upper-case ASCII letter or digit.
constexpr KeyRow kKeyTable[] = {
    {SDLK_BACKSPACE, 0x08},    {SDLK_TAB, 0x09},          {SDLK_RETURN, 0x0D},
    {SDLK_KP_ENTER, 0x0D},     {SDLK_LSHIFT, 0x10},       {SDLK_RSHIFT, 0x10},
    {SDLK_LCTRL, 0x11},        {SDLK_RCTRL, 0x11},        {SDLK_LALT, 0x12},
    {SDLK_RALT, 0x12},         {SDLK_PAUSE, 0x13},        {SDLK_CAPSLOCK, 0x14},
    {SDLK_ESCAPE, 0x1B},       {SDLK_SPACE, 0x20},        {SDLK_PAGEUP, 0x21},
    {SDLK_PAGEDOWN, 0x22},     {SDLK_END, 0x23},          {SDLK_HOME, 0x24},
    {SDLK_LEFT, 0x25},         {SDLK_UP, 0x26},           {SDLK_RIGHT, 0x27},
    {SDLK_DOWN, 0x28},         {SDLK_PRINTSCREEN, 0x2C},  {SDLK_INSERT, 0x2D},
    {SDLK_DELETE, 0x2E},       {SDLK_LGUI, 0x5B},         {SDLK_RGUI, 0x5C},
    {SDLK_APPLICATION, 0x5D},  {SDLK_KP_0, 0x60},         {SDLK_KP_1, 0x61},
    {SDLK_KP_2, 0x62},         {SDLK_KP_3, 0x63},         {SDLK_KP_4, 0x64},
    {SDLK_KP_5, 0x65},         {SDLK_KP_6, 0x66},         {SDLK_KP_7, 0x67},
    {SDLK_KP_8, 0x68},         {SDLK_KP_9, 0x69},         {SDLK_KP_MULTIPLY, 0x6A},
    {SDLK_KP_PLUS, 0x6B},      {SDLK_KP_MINUS, 0x6D},     {SDLK_KP_PERIOD, 0x6E},
    {SDLK_KP_DIVIDE, 0x6F},    {SDLK_NUMLOCKCLEAR, 0x90}, {SDLK_SCROLLLOCK, 0x91},
    {SDLK_SEMICOLON, 0xBA},    {SDLK_EQUALS, 0xBB},       {SDLK_COMMA, 0xBC},
    {SDLK_MINUS, 0xBD},        {SDLK_PERIOD, 0xBE},       {SDLK_SLASH, 0xBF},
    {SDLK_BACKQUOTE, 0xC0},    {SDLK_LEFTBRACKET, 0xDB},  {SDLK_BACKSLASH, 0xDC},
    {SDLK_RIGHTBRACKET, 0xDD}, {SDLK_QUOTE, 0xDE},
};

// Builds a key message lParam: repeat count 1, and the scan code's low 8 bits at bit 16. Scan code
// 4 released gives 0x00040001 plus bits 30 and 31, which is 0xC0040001.
int64_t keyLParam(const SDL_KeyboardEvent& key, bool up) {
  uint32_t scan = static_cast<uint32_t>(key.keysym.scancode) & 0xFF;
  uint32_t l = 1 | (scan << 16);
  if (key.repeat || up) l |= 1u << 30;  // previous key state: down
  if (up) l |= 1u << 31;                // transition state: released
  return static_cast<int64_t>(l);
}

// Fills a fresh record from one SDL event and returns true, or returns false for events with no
// engine message. Fields a message does not use keep Message's defaults.
bool translate(const SDL_Event& e, Message& m) {
  switch (e.type) {
    case SDL_QUIT:
      // The system asks the program to end (the last window closing is WM_CLOSE, and the
      // termination signals are caught by the engine itself; hints set at start-up).
      m.message = WM_QUIT;
      m.wParam = 0;
      return true;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          m.message = WM_CLOSE;
          return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
          m.message = WM_ACTIVATEAPP;
          // Focus gained gives 1 and focus lost gives 0; track clears all held keys on 0.
          m.wParam = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? 1 : 0;
          return true;
        case SDL_WINDOWEVENT_EXPOSED:
          m.message = WM_PAINT;
          return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          m.message = WM_SIZE;
          m.wParam = kSizeRestored;
          // The new client size is packed like a point: width in the low half, height in the high
          // half.
          m.lParam = packPoint(e.window.data1, e.window.data2);
          return true;
        case SDL_WINDOWEVENT_MINIMIZED:
          m.message = WM_SIZE;
          m.wParam = kSizeMinimized;
          return true;
        case SDL_WINDOWEVENT_MOVED:
          m.message = WM_MOVE;
          m.lParam = packPoint(e.window.data1, e.window.data2);
          return true;
        // The window went to another display: its rectangles are those of that display now.
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          m.message = WM_DISPLAYCHANGE;
          return true;
        default:
          return false;
      }
    // A display came, went or turned.
    case SDL_DISPLAYEVENT:
      if (e.display.event == SDL_DISPLAYEVENT_NONE) return false;
      m.message = WM_DISPLAYCHANGE;
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      bool up = e.type == SDL_KEYUP;
      uint32_t vk = virtualKeyFromSdl(e.key.keysym.sym);
      // A key with no virtual-key code makes no message at all.
      if (vk == 0) return false;
      // Alt held, or the Alt key itself (0x12), selects the SYS variants. Releasing Alt therefore
      // still yields WM_SYSKEYUP, even when the modifier bit has already cleared.
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0 || vk == 0x12;
      m.message = alt ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
      m.wParam = vk;
      m.lParam = keyLParam(e.key, up);
      return true;
    }
    case SDL_MOUSEMOTION:
      m.message = WM_MOUSEMOVE;
      m.wParam = mouseKeyState();
      m.lParam = packPoint(e.motion.x, e.motion.y);
      m.ptX = e.motion.x;
      m.ptY = e.motion.y;
      return true;
    // Every press is a press, also the second of a double click: the game window never asks
    // for double-click messages, and the event poll knows presses and releases only.
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT:
          m.message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
          break;
        case SDL_BUTTON_RIGHT:
          m.message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
          break;
        case SDL_BUTTON_MIDDLE:
          m.message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
          break;
        default:
          return false;
      }
      m.wParam = mouseKeyState();
      m.lParam = packPoint(e.button.x, e.button.y);
      m.ptX = e.button.x;
      m.ptY = e.button.y;
      return true;
    }
    // One drop of several files is one message with the first file's path.
    case SDL_DROPBEGIN:
      dropFilesSeen = 0;
      return false;
    case SDL_DROPCOMPLETE:
      dropFilesSeen = -1;
      return false;
    case SDL_DROPFILE: {
      // Outside a drop (-1), every file counts as first. Inside a drop, only the file seen at
      // count 0 does: with three files after DROPBEGIN, counts go 0→1 (delivered), 1→2 and 2→3
      // (skipped).
      bool first = dropFilesSeen <= 0;
      if (dropFilesSeen >= 0) ++dropFilesSeen;
      if (first) {
        m.message = WM_DROPFILES;
        m.text = e.drop.file ? e.drop.file : "";
      }
      // The path was already copied into m.text, so freeing SDL's buffer here is needed for every
      // file, delivered or skipped.
      SDL_free(e.drop.file);
      return first;
    }
    // Typed text (WM_CHAR): the first code point in wParam, the whole UTF-8 text as well.
    case SDL_TEXTINPUT: {
      const auto* t = reinterpret_cast<const unsigned char*>(e.text.text);
      if (t[0] == 0) return false;
      uint32_t cp = t[0];
      // Decodes one UTF-8 sequence. For "é" (C3 A9), the lead mask 0x3F >> 1 = 0x1F leaves 0x03,
      // and (0x03 << 6) | 0x29 gives 0xE9; decoding stops early at a terminating zero.
      if (cp >= 0xC0) {
        int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : 1;
        cp &= 0x3Fu >> extra;
        for (int i = 1; i <= extra && t[i] != 0; ++i) cp = (cp << 6) | (t[i] & 0x3F);
      }
      m.message = WM_CHAR;
      m.wParam = cp;
      m.text = e.text.text;
      return true;
    }
    case SDL_MOUSEWHEEL: {
      int steps = e.wheel.y;
      // Negating a flipped wheel's steps gives the same sign as an unflipped one turned the same
      // way.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      if (steps == 0) return false;
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      // The delta goes through int16_t, so one step toward the user, -120, becomes 0xFF88 in the
      // high word of wParam, with the MK_ flags in the low word.
      uint32_t delta = static_cast<uint16_t>(static_cast<int16_t>(steps * kWheelDelta));
      m.message = WM_MOUSEWHEEL;
      m.wParam = (static_cast<uint64_t>(delta) << 16) | (mouseKeyState() & 0xFFFF);
      m.lParam = packPoint(x, y);
      m.ptX = x;
      m.ptY = y;
      return true;
    }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
      return translatePadEvent(e, m);
    default:
      return false;
  }
}

bool isPadMessage(const Message& m) {
  return m.message == kMessagePadButton || m.message == kMessagePadAxis;
}

// The next message pad input stands for; a pointer it moves moves the real pointer too.
bool deliverPadOutput(Message& out) {
  // Messages are stamped and tracked at delivery, like posted ones, so held state changes only
  // when the engine actually receives the message.
  if (padOutput.empty()) return false;
  out = std::move(padOutput.front());
  padOutput.pop_front();
  out.time = timeGetTime();
  track(out);
  if (out.message == WM_MOUSEMOVE) setPointerPosition(out.ptX, out.ptY);
  return true;
}

}  // namespace

// Letters map to their upper-case code and digits to themselves. F1 to F12 start at 0x70 (F5 gives
// 0x74) and F13 to F24 start at 0x7C; everything else is looked up in kKeyTable.
uint32_t virtualKeyFromSdl(int32_t sdl) {
  if (sdl >= 'a' && sdl <= 'z') return static_cast<uint32_t>(sdl - 'a' + 'A');
  if (sdl >= '0' && sdl <= '9') return static_cast<uint32_t>(sdl);
  if (sdl >= SDLK_F1 && sdl <= SDLK_F12) return 0x70 + static_cast<uint32_t>(sdl - SDLK_F1);
  if (sdl >= SDLK_F13 && sdl <= SDLK_F24) return 0x7C + static_cast<uint32_t>(sdl - SDLK_F13);
  for (const KeyRow& row : kKeyTable) {
    if (row.sdl == sdl) return row.vk;
  }
  return 0;
}

bool pumpOne(Message& out) {
  // A termination signal is the system's quit, once, ahead of everything else.
  if (terminationRequested() && !terminationDelivered) {
    terminationDelivered = true;
    out = Message{};
    out.message = WM_QUIT;
    out.time = timeGetTime();
    return true;
  }
  if (!posted.empty()) {
    out = posted.front();
    posted.pop_front();
    out.time = timeGetTime();
    track(out);
    return true;
  }
  // Runs on every pump that gets this far, with the current time, so the mapper can add to
  // padOutput even on pumps that bring no new pad event.
  stepPadMapper(timeGetTime(), padOutput);
  if (deliverPadOutput(out)) return true;
  if (scripted) {
    Message m;
    if (scripted(m)) {
      if (isPadMessage(m)) {
        mapPadMessage(m, padOutput);
        // If the mapper makes nothing from this message, it is used up and the pump returns false.
        return deliverPadOutput(out);
      }
      m.time = timeGetTime();
      track(m);
      out = std::move(m);
      return true;
    }
  }
  // A repaint is given only when SDL is not running or has no event queued, so it never delays
  // input.
  auto paint = [&out] {
    if (!paintPending) return false;
    paintPending = false;
    out = Message{};
    out.message = WM_PAINT;
    out.time = timeGetTime();
    return true;
  };
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return paint();
  SDL_Event event;
  if (SDL_PollEvent(&event) == 0) return paint();
  Message translated;
  // An event with no meaning is used up without a repaint; a pending WM_PAINT waits for a pump
  // that finds SDL's queue empty.
  if (!translate(event, translated)) return false;
  translated.time = timeGetTime();
  if (isPadMessage(translated)) {
    // Recordings get the raw pad message, not the mouse and key messages the mapper derives from
    // it.
    if (observer) observer(translated);
    mapPadMessage(translated, padOutput);
    return deliverPadOutput(out);
  }
  track(translated);
  if (observer) observer(translated);
  out = std::move(translated);
  return true;
}

void setScriptedSource(std::function<bool(Message&)> source) {
  scripted = std::move(source);
}

void setRealInputObserver(std::function<void(const Message&)> watcher) {
  observer = std::move(watcher);
}

int64_t packPoint(int x, int y) {
  return static_cast<int64_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                              static_cast<uint32_t>(x & 0xFFFF));
}

// Built from keyHeld, so it reports tracked state, including scripted input, unlike mouseKeyState,
// which reads the devices. Slots 0x10 and 0x11 are the Shift and Ctrl codes from kKeyTable.
uint64_t mouseFlags() {
  uint64_t flags = 0;
  if (keyHeld(0x01)) flags |= MK_LBUTTON;
  if (keyHeld(0x02)) flags |= MK_RBUTTON;
  if (keyHeld(0x04)) flags |= MK_MBUTTON;
  if (keyHeld(0x10)) flags |= MK_SHIFT;
  if (keyHeld(0x11)) flags |= MK_CONTROL;
  return flags;
}

bool keyHeld(uint32_t vk) {
  // Codes above 0xFF have no slot in keys and are never held.
  if (vk > 0xFF) return false;
  if (keys[vk]) return true;
  // Keys held before the window had focus are known to SDL only.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  int count = 0;
  const uint8_t* state = SDL_GetKeyboardState(&count);
  // Maps every pressed scancode through its keycode to a virtual key. This costs a pass over SDL's
  // whole keyboard table on each call that misses the tracked state.
  for (int scancode = 0; scancode < count; ++scancode) {
    if (state[scancode] &&
        virtualKeyFromSdl(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode))) == vk) {
      return true;
    }
  }
  return false;
}

void pointerPosition(int& x, int& y) {
  x = pointerX;
  y = pointerY;
}

void setPointerPosition(int x, int y) {
  pointerX = x;
  pointerY = y;
  // The warp happens only with video running and a window holding the mouse; otherwise only the
  // tracked position changes.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    if (SDL_Window* focus = SDL_GetMouseFocus()) SDL_WarpMouseInWindow(focus, x, y);
  }
}

// time is set at delivery, and ptX and ptY stay 0 for posted messages.
void postMessage(uint32_t message, uint64_t wParam, int64_t lParam, std::string text) {
  Message m;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.text = std::move(text);
  posted.push_back(std::move(m));
}

void invalidateWindow() {
  paintPending = true;
}

void postQuitMessage(int exitCode) {
  // Casting through uint32_t keeps -1 as 0xFFFFFFFF instead of sign-extending it to 64 bits.
  postMessage(WM_QUIT, static_cast<uint64_t>(static_cast<uint32_t>(exitCode)));
}

// Clears queues, callbacks, held keys, pointer and the pending repaint, and re-arms termination
// delivery, so the next pump starts with nothing waiting.
void resetMessages() {
  posted.clear();
  padOutput.clear();
  resetPadMapper();
  scripted = nullptr;
  observer = nullptr;
  std::fill(std::begin(keys), std::end(keys), false);
  pointerX = pointerY = 0;
  paintPending = false;
  terminationDelivered = false;
}

}  // namespace tsumugi::platform
