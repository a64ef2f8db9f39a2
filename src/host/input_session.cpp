/*
 * Replays a loaded script as platform messages and records real input as script lines, with both
 * paths sharing one Session. startInputScript parses the file, stamps the start time and registers
 * deliver as the scripted source. Each call to deliver gives out at most one due event, oldest
 * first, as the Message that messageFor builds. startInputScript also registers a source that lets
 * an open message box take a scripted dialog press early. startRecording opens the file and
 * registers record as the observer of real messages; record maps each message it knows to an event
 * and appends it through formatInputEvent. stopInputSession removes all three callbacks, closes
 * the recording and clears the Session.
 */
#include "host/input_session.h"

#include <cstdio>
#include <deque>
#include <memory>

#include "host/input_script.h"
#include "host/window.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gamepad.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/video.h"

namespace tsumugi::host {
namespace {

using namespace platform;

// One run's script and recording state. base is the timeGetTime value that script times and
// recorded times both count from, and each start call resets it.
struct Session {
  std::deque<InputEvent> events;
  uint32_t base = 0;
  FILE* record = nullptr;
  // Set when a minimise is recorded, so that the next size message can be written as a restore.
  bool minimised = false;
};

Session session;

constexpr uint32_t kButtonDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
constexpr uint32_t kButtonUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};

// The message an event stands for.
Message messageFor(const InputEvent& e) {
  Message m;
  int x = 0, y = 0;
  // Every message carries the current pointer position; only a move replaces it with the event's
  // own point.
  pointerPosition(x, y);
  m.ptX = x;
  m.ptY = y;
  switch (e.verb) {
    case InputVerb::Move:
      m.message = WM_MOUSEMOVE;
      m.wParam = platform::mouseFlags();
      m.lParam = platform::packPoint(e.a, e.b);
      m.ptX = e.a;
      m.ptY = e.b;
      break;
    case InputVerb::ButtonDown:
    case InputVerb::ButtonUp:
      // A parsed event always has e.a from 0 to 2, so the index stays inside both tables.
      m.message = e.verb == InputVerb::ButtonDown ? kButtonDown[e.a] : kButtonUp[e.a];
      m.wParam = platform::mouseFlags();
      m.lParam = platform::packPoint(x, y);
      break;
    case InputVerb::Wheel: {
      // The notch count is multiplied by kWheelDelta, cut to 16 bits and stored in the high word
      // of wParam, with the mouse flags in the low word; a negative count keeps its
      // two's-complement bits.
      auto delta = static_cast<uint16_t>(static_cast<int16_t>(e.a * kWheelDelta));
      m.message = WM_MOUSEWHEEL;
      m.wParam = (uint64_t{delta} << 16) | (platform::mouseFlags() & 0xFFFF);
      m.lParam = platform::packPoint(x, y);
      break;
    }
    case InputVerb::KeyDown:
    case InputVerb::KeyUp: {
      bool up = e.verb == InputVerb::KeyUp;
      // 0x12 is the code the named-key table gives Alt. While Alt is held, or is the key itself,
      // keys go out as the system-key variants.
      bool alt = e.a == 0x12 || keyHeld(0x12);
      m.message = alt ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
      m.wParam = static_cast<uint64_t>(e.a);
      // Both set a repeat count of 1. A key-up also sets bits 30 and 31, the previous-state and
      // transition bits of a key-up message. A key-down leaves bit 30 clear, so it is never taken
      // for an auto-repeat.
      m.lParam = up ? int64_t{0xC0000001} : int64_t{1};
      break;
    }
    case InputVerb::Drop:
      m.message = WM_DROPFILES;
      m.text = e.text;
      break;
    case InputVerb::FocusLost:
    case InputVerb::FocusGained:
      m.message = WM_ACTIVATEAPP;
      m.wParam = e.verb == InputVerb::FocusGained ? 1 : 0;
      break;
    case InputVerb::Minimise:
      m.message = WM_SIZE;
      m.wParam = kSizeMinimized;
      break;
    case InputVerb::Restore: {
      // Restore acts on the window first, so the size message reports the client size afterwards;
      // minimise only sends the message.
      restoreWindow(window().gl);
      int w = 0, h = 0;
      windowClientSize(window().gl, w, h);
      m.message = WM_SIZE;
      m.wParam = kSizeRestored;
      m.lParam = platform::packPoint(w, h);
      break;
    }
    case InputVerb::Close:
      m.message = WM_CLOSE;
      break;
    case InputVerb::Menu:
      m.message = WM_COMMAND;
      m.wParam = static_cast<uint64_t>(e.a);
      break;
    case InputVerb::Dialog:
      m.message = kMessageDialog;
      m.text = e.text;
      break;
    case InputVerb::Snap:
      m.message = kMessageSnap;
      m.text = e.text;
      break;
    case InputVerb::Display:
      m.message = WM_DISPLAYCHANGE;
      break;
    case InputVerb::Quit:
      m.message = WM_QUIT;
      break;
    case InputVerb::PadDown:
    case InputVerb::PadUp:
      m.message = kMessagePadButton;
      m.wParam = static_cast<uint64_t>(e.a);
      m.lParam = e.verb == InputVerb::PadDown ? 1 : 0;
      break;
    case InputVerb::PadAxis:
      m.message = kMessagePadAxis;
      m.wParam = static_cast<uint64_t>(e.a);
      m.lParam = e.b;
      break;
  }
  return m;
}

bool deliver(Message& out) {
  if (session.events.empty()) return false;
  const InputEvent& next = session.events.front();
  // The unsigned subtraction may wrap, and reading the result as signed keeps the test right
  // across a clock wrap: at 1000 ms with the next event at 1500, the result is -500, so the event
  // is not due yet.
  if (static_cast<int32_t>(timeGetTime() - session.base - next.time) < 0) return false;
  out = messageFor(next);
  session.events.pop_front();
  return true;
}

void writeLine(const InputEvent& e) {
  std::string line = formatInputEvent(e) + "\n";
  // Each line is flushed at once, so the file holds every event written so far even if the run
  // ends without stopInputSession.
  std::fwrite(line.data(), 1, line.size(), session.record);
  std::fflush(session.record);
}

void record(const Message& m) {
  if (!session.record) return;
  InputEvent e;
  e.time = timeGetTime() - session.base;
  switch (m.message) {
    case WM_MOUSEMOVE:
      e.verb = InputVerb::Move;
      // The low and high 16 bits of lParam are read as signed, so points left of or above the
      // client area stay negative.
      e.a = static_cast<int16_t>(m.lParam & 0xFFFF);
      e.b = static_cast<int16_t>((m.lParam >> 16) & 0xFFFF);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      e.verb = InputVerb::ButtonDown;
      e.a = m.message == WM_LBUTTONDOWN ? 0 : m.message == WM_RBUTTONDOWN ? 1 : 2;
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      e.verb = InputVerb::ButtonUp;
      e.a = m.message == WM_LBUTTONUP ? 0 : m.message == WM_RBUTTONUP ? 1 : 2;
      break;
    case WM_MOUSEWHEEL: {
      int delta = static_cast<int16_t>((m.wParam >> 16) & 0xFFFF);
      e.verb = InputVerb::Wheel;
      // Integer division truncates, so a turn smaller than one notch gives 0 and is skipped, and a
      // turn of one and a half notches is written as 1.
      e.a = delta / kWheelDelta;
      if (e.a == 0) return;
      break;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      // A key with no name in the format could not be read back, so it is not written.
      if (keyNameOf(static_cast<uint32_t>(m.wParam)).empty()) return;
      bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
      // On a key-down, bit 30 marks a key that is already down, so only the first press is
      // written.
      if (down && (m.lParam & (int64_t{1} << 30))) return;  // auto-repeat
      e.verb = down ? InputVerb::KeyDown : InputVerb::KeyUp;
      e.a = static_cast<int>(m.wParam);
      break;
    }
    case WM_DROPFILES:
      e.verb = InputVerb::Drop;
      e.text = m.text;
      break;
    case WM_ACTIVATEAPP:
      e.verb = m.wParam ? InputVerb::FocusGained : InputVerb::FocusLost;
      break;
    case WM_SIZE:
      // Only the minimise and the first size message after it are written; other size messages are
      // dropped.
      if (m.wParam == kSizeMinimized) {
        session.minimised = true;
        e.verb = InputVerb::Minimise;
      } else if (session.minimised) {
        session.minimised = false;
        e.verb = InputVerb::Restore;
      } else {
        return;
      }
      break;
    case WM_CLOSE:
      e.verb = InputVerb::Close;
      break;
    case WM_DISPLAYCHANGE:
      e.verb = InputVerb::Display;
      break;
    case kMessagePadButton:
      if (padButtonName(static_cast<int>(m.wParam)).empty()) return;  // a pad unplugged
      e.verb = m.lParam != 0 ? InputVerb::PadDown : InputVerb::PadUp;
      e.a = static_cast<int>(m.wParam);
      break;
    case kMessagePadAxis:
      e.verb = InputVerb::PadAxis;
      e.a = static_cast<int>(m.wParam);
      e.b = static_cast<int>(m.lParam);
      break;
    // Menu commands, dialog presses, snaps, quit and every other message are not written.
    default:
      return;
  }
  writeLine(e);
}

}  // namespace

Result<void> startInputScript(const std::filesystem::path& path) {
  // The parser's size cap is passed to the read as well.
  auto bytes = readWholeFile(path, kMaxInputFileBytes);
  if (!bytes) return Error{bytes.error()};
  auto events = parseInputScript(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!events) return Error{path.string() + ": " + events.error()};
  // Replaces any events left from an earlier script; the clock base restarts at load time.
  session.events.assign(events->begin(), events->end());
  session.base = timeGetTime();
  // A snap anywhere in the script sets keepWindowPicture before the first event is delivered.
  for (const InputEvent& e : session.events) {
    if (e.verb == InputVerb::Snap) keepWindowPicture = true;
  }
  setScriptedSource(deliver);
  // A box on screen takes the first scripted press of one of its buttons, whatever its time:
  // a modal box holds the clock, so its answer cannot wait for it.
  setBoxButtonSource([](const std::vector<std::string>& labels) -> std::optional<std::string> {
    // Only the first pending dialog event is looked at. If it names none of the box's labels,
    // nullopt comes back without searching further, so presses keep their script order.
    for (auto it = session.events.begin(); it != session.events.end(); ++it) {
      if (it->verb != InputVerb::Dialog) continue;
      for (const std::string& label : labels) {
        if (label == it->text) {
          // The return follows the erase at once, so the iterator it invalidates is never used
          // again.
          session.events.erase(it);
          return label;
        }
      }
      return std::nullopt;
    }
    return std::nullopt;
  });
  return success();
}

Result<void> startRecording(const std::filesystem::path& path) {
  // The new file is opened before any old one is closed, so if the open fails, an earlier
  // recording keeps running.
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return Error{"cannot write " + path.string()};
  if (session.record) std::fclose(session.record);
  session.record = file;
  session.base = timeGetTime();
  // The header starts with '#', so the parser skips it when the recording is replayed.
  std::fputs("# tsumugi input recording: TIME VERB ARGS, milliseconds since start\n", file);
  setRealInputObserver(record);
  return success();
}

// Unlike the box's source, this looks through every pending dialog event, not only the first.
bool scriptedPressPending(const std::vector<std::string>& labels) {
  for (const InputEvent& e : session.events) {
    if (e.verb != InputVerb::Dialog) continue;
    for (const std::string& label : labels) {
      if (e.text == label) return true;
    }
  }
  return false;
}

size_t pendingScriptedEvents() {
  return session.events.size();
}

// The callbacks are removed before the file is closed. Assigning a fresh Session then empties the
// queue and clears base, the file pointer and the minimised flag.
void stopInputSession() {
  setScriptedSource(nullptr);
  setBoxButtonSource(nullptr);
  setRealInputObserver(nullptr);
  if (session.record) std::fclose(session.record);
  session = Session{};
}

}  // namespace tsumugi::host
