// The translation of SDL events into the engine's message records: SDL events pushed into a
// headless event queue come out of the pump with the ids, virtual keys, button states, wheel
// deltas and packed points the window logic expects.
#include "platform/messages.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "support/sdl_events.h"

namespace tsumugi::platform {
namespace {

using testing::button;
using testing::key;
using testing::motion;
using testing::wheel;

class SdlMessages : public ::testing::Test {
 protected:
  // Only SDL's event subsystem is started, which is enough for a headless queue; flushing the
  // queue keeps events from earlier runs away from the first pump.
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    resetMessages();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  // resetMessages runs here as it does in SetUp, so what the message layer remembers from one test
  // does not reach the next.
  void TearDown() override {
    resetMessages();
    SDL_Quit();
  }
  // Pushes the event and pumps once: the message, or nothing when it has no engine meaning.
  // Whatever SDL queued by itself while pumping (a key map change, say) is dropped first.
  static std::optional<Message> through(SDL_Event e) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    Message m;
    if (!pumpOne(m)) return std::nullopt;
    return m;
  }
};

// Builds a zeroed display event, so every field but the type and subtype is 0.
SDL_Event display(uint8_t event) {
  SDL_Event e{};
  e.type = SDL_DISPLAYEVENT;
  e.display.event = event;
  return e;
}

// Same as display(), plus the two data fields that resize, move and display-change events carry.
SDL_Event windowEvent(uint8_t event, int data1 = 0, int data2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

// The scancode of A, moved up to bit 16, where every expected key lParam keeps it. Around it, the
// low bits hold a repeat count of 1, bit 30 is the previous-state flag set for repeats and
// releases, and bit 31 is the release flag.
constexpr int64_t kScanA = int64_t{SDL_SCANCODE_A} << 16;

TEST_F(SdlMessages, EventsBecomeWindowsStyleMessages) {
  struct Case {
    const char* what;
    SDL_Event event;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
  };
  // Mouse points pack x into the low 16 bits and y into the high 16 bits: motion(-1, -2) gives
  // 0xFFFF low and 0xFFFE high, so 0xFFFEFFFF. Wheel steps count 120 each in the high 16 bits of
  // wParam, with negatives in 16-bit two's complement: wheel(-2) is -240, stored as 0x10000 - 240,
  // and a flipped wheel(1) turns into -120. An Alt modifier, or Alt itself, makes a key a system
  // key message.
  const Case cases[] = {
      {"letter down", key(SDL_KEYDOWN, SDLK_a), WM_KEYDOWN, 'A', 1 | kScanA},
      {"letter repeat", key(SDL_KEYDOWN, SDLK_a, KMOD_NONE, 1), WM_KEYDOWN, 'A',
       1 | kScanA | (int64_t{1} << 30)},
      {"letter up", key(SDL_KEYUP, SDLK_a), WM_KEYUP, 'A',
       1 | kScanA | (int64_t{1} << 30) | (int64_t{1} << 31)},
      {"digit", key(SDL_KEYDOWN, SDLK_7), WM_KEYDOWN, '7', 1 | kScanA},
      {"return", key(SDL_KEYDOWN, SDLK_RETURN), WM_KEYDOWN, 0x0D, 1 | kScanA},
      {"escape", key(SDL_KEYDOWN, SDLK_ESCAPE), WM_KEYDOWN, 0x1B, 1 | kScanA},
      {"arrow", key(SDL_KEYDOWN, SDLK_LEFT), WM_KEYDOWN, 0x25, 1 | kScanA},
      {"F1", key(SDL_KEYDOWN, SDLK_F1), WM_KEYDOWN, 0x70, 1 | kScanA},
      {"F13", key(SDL_KEYDOWN, SDLK_F13), WM_KEYDOWN, 0x7C, 1 | kScanA},
      {"keypad 5", key(SDL_KEYDOWN, SDLK_KP_5), WM_KEYDOWN, 0x65, 1 | kScanA},
      {"Alt+Enter", key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT), WM_SYSKEYDOWN, 0x0D, 1 | kScanA},
      {"Alt itself", key(SDL_KEYUP, SDLK_LALT), WM_SYSKEYUP, 0x12,
       1 | kScanA | (int64_t{1} << 30) | (int64_t{1} << 31)},
      {"left down", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20), WM_LBUTTONDOWN, 0,
       (20 << 16) | 10},
      {"left up", button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 20), WM_LBUTTONUP, 0,
       (20 << 16) | 10},
      {"second press of a double click is a press",
       button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 2, 2), WM_LBUTTONDOWN, 0, (2 << 16) | 1},
      {"right down", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 640, 480), WM_RBUTTONDOWN, 0,
       (480 << 16) | 640},
      {"right double is a down", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0, 0, 2),
       WM_RBUTTONDOWN, 0, 0},
      {"middle double is a down", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 3, 4, 2),
       WM_MBUTTONDOWN, 0, (4 << 16) | 3},
      {"middle up", button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 3, 4), WM_MBUTTONUP, 0,
       (4 << 16) | 3},
      {"motion", motion(300, 200), WM_MOUSEMOVE, 0, (200 << 16) | 300},
      {"negative motion packs 16 bits", motion(-1, -2), WM_MOUSEMOVE, 0, int64_t{0xFFFEFFFF}},
      {"wheel away", wheel(1), WM_MOUSEWHEEL, uint64_t{120} << 16, 0},
      {"wheel toward", wheel(-2), WM_MOUSEWHEEL, uint64_t{0x10000 - 240} << 16, 0},
      {"flipped wheel", wheel(1, SDL_MOUSEWHEEL_FLIPPED), WM_MOUSEWHEEL,
       uint64_t{0x10000 - 120} << 16, 0},
      {"close", windowEvent(SDL_WINDOWEVENT_CLOSE), WM_CLOSE, 0, 0},
      {"focus gained", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), WM_ACTIVATEAPP, 1, 0},
      {"focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), WM_ACTIVATEAPP, 0, 0},
      {"exposed", windowEvent(SDL_WINDOWEVENT_EXPOSED), WM_PAINT, 0, 0},
      {"resized", windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600), WM_SIZE, kSizeRestored,
       (600 << 16) | 800},
      {"minimised", windowEvent(SDL_WINDOWEVENT_MINIMIZED), WM_SIZE, kSizeMinimized, 0},
      {"moved", windowEvent(SDL_WINDOWEVENT_MOVED, 40, 30), WM_MOVE, 0, (30 << 16) | 40},
      {"to another display", windowEvent(SDL_WINDOWEVENT_DISPLAY_CHANGED, 1), WM_DISPLAYCHANGE, 0,
       0},
      {"display added", display(SDL_DISPLAYEVENT_CONNECTED), WM_DISPLAYCHANGE, 0, 0},
      {"display turned", display(SDL_DISPLAYEVENT_ORIENTATION), WM_DISPLAYCHANGE, 0, 0},
  };
  // The ASSERT inside the loop ends the test at the first event that gives no message, since the
  // fields checked after it could not be read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Message> m = through(c.event);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->message, c.message);
    EXPECT_EQ(m->wParam, c.wParam);
    EXPECT_EQ(m->lParam, c.lParam);
  }
}

// Each of these must make pumpOne report no message: a key with no mapping, an extra mouse button,
// a wheel event that does not move, and a display event with no change.
TEST_F(SdlMessages, EventsWithoutAnEngineMeaningGiveNothing) {
  SDL_Event unknownKey = key(SDL_KEYDOWN, SDLK_AUDIOPLAY);
  SDL_Event x1 = button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 1);
  SDL_Event still = wheel(0);
  SDL_Event noDisplayChange = display(SDL_DISPLAYEVENT_NONE);
  for (SDL_Event e : {unknownKey, x1, still, noDisplayChange}) {
    EXPECT_FALSE(through(e).has_value()) << e.type;
  }
}

TEST_F(SdlMessages, HeldKeysFollowTheMessagesAndADropOfSeveralFilesIsOneMessage) {
  // 0x10 is the key the left-shift press maps to; it stays held until the matching release is
  // pumped.
  ASSERT_TRUE(through(key(SDL_KEYDOWN, SDLK_LSHIFT)).has_value());
  EXPECT_TRUE(keyHeld(0x10));
  ASSERT_TRUE(through(key(SDL_KEYUP, SDLK_LSHIFT)).has_value());
  EXPECT_FALSE(keyHeld(0x10));

  // The file name goes on SDL's heap through SDL_malloc, the allocator that SDL_free expects for
  // the strings SDL itself puts in drop events.
  auto drop = [](uint32_t type, const char* file) {
    SDL_Event e{};
    e.type = type;
    if (file != nullptr) {
      e.drop.file = static_cast<char*>(SDL_malloc(std::strlen(file) + 1));
      std::memcpy(e.drop.file, file, std::strlen(file) + 1);
    }
    return e;
  };
  // Of a drop begin, two files and a drop complete, only the first file gives a message:
  // WM_DROPFILES, carrying that file's path in text.
  EXPECT_FALSE(through(drop(SDL_DROPBEGIN, nullptr)).has_value());
  std::optional<Message> first = through(drop(SDL_DROPFILE, "/tmp/a.png"));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->message, WM_DROPFILES);
  EXPECT_EQ(first->text, "/tmp/a.png");
  EXPECT_FALSE(through(drop(SDL_DROPFILE, "/tmp/b.png")).has_value());
  EXPECT_FALSE(through(drop(SDL_DROPCOMPLETE, nullptr)).has_value());
}

}  // namespace
}  // namespace tsumugi::platform
