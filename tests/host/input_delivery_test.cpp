// Real input reaches the script whole: SDL events pushed into SDL's own queue, several at once
// as a fast click or a touchpad tap delivers them, come out of a script's idle loop (eventWait,
// and sleep 1 when it is idle) as every press and release in order, with the left button's
// state (getPushKey 1) as each event left it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/event_poll.h"
#include "host/host_layers.h"
#include "host/time_commands.h"
#include "host/window.h"
#include "host/window_commands.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "resources/hashes.h"
#include "script/command_registry.h"
#include "script/variables.h"
#include "support/sdl_events.h"

namespace tsumugi::host {
namespace {

using testing::key;
using testing::motion;
using testing::wheel;

class InputDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    platform::setHeadlessBoxes(true);
    platform::useFixedClock(1000);
    testing::resetHostLayers();
    static constexpr script::CommandFamily kFamilies[] = {{"input", inputCommands},
                                                          {"time", timeCommands}};
    ASSERT_TRUE(script::buildCommandTable(kFamilies));
    for (const char* name : {"b", "c", "s", "k"}) script::variables().declareInt(name);
    useGameWindowProcedure();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    testing::resetHostLayers();
    platform::useRealClock();
    SDL_Quit();
  }
  static void run(std::string_view name, std::string_view text) {
    const script::CommandRow* entry = script::findCommand(crc32_hash(name));
    ASSERT_NE(entry, nullptr) << name;
    script::OwnCall call{text, nullptr};
    script::runOwnCommand(*entry, call);
  }
  static int var(const char* name) { return *script::variables().findInt(name); }

  // The idle loop of a game: each event as "button,code,state" and the left button's state
  // after it ("+" held, "-" not), until the queue has been empty for a while.
  static std::string idleLoop() {
    std::string trace;
    // A command missing from the table ends the loop instead of spinning in it.
    for (int idle = 0; idle < 5 && !HasFatalFailure();) {
      run("eventWait", "%b, %c, %s");
      if (var("b") == kEventIdle) {
        ++idle;
        run("sleep", "1");
        continue;
      }
      idle = 0;
      run("getPushKey", "1, %k");
      trace += std::to_string(var("b")) + "," + std::to_string(var("c")) + "," +
               std::to_string(var("s")) + (var("k") == -128 ? "+" : "-") + ";";
    }
    return trace;
  }
};

SDL_Event press(uint8_t which = SDL_BUTTON_LEFT, uint8_t clicks = 1) {
  return testing::button(SDL_MOUSEBUTTONDOWN, which, 50, 60, clicks);
}

SDL_Event release(uint8_t which = SDL_BUTTON_LEFT, uint8_t clicks = 1) {
  return testing::button(SDL_MOUSEBUTTONUP, which, 50, 60, clicks);
}

TEST_F(InputDelivery, EveryPressAndReleaseOfOnePollReachesTheScriptInOrder) {
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    const char* trace;
  };
  const Case cases[] = {
      {"a click", {press(), release()}, "-1,1,2+;-1,1,3-;"},
      {"a tap: the pointer arrives with the click",
       {motion(50, 60), press(), release()},
       "-1,1,2+;-1,1,3-;"},
      {"a double click",
       {press(), release(), press(SDL_BUTTON_LEFT, 2), release(SDL_BUTTON_LEFT, 2)},
       "-1,1,2+;-1,1,3-;-1,1,2+;-1,1,3-;"},
      {"a triple click after a move",
       {motion(50, 60), press(), release(), press(SDL_BUTTON_LEFT, 2), release(SDL_BUTTON_LEFT, 2),
        motion(51, 60), press(SDL_BUTTON_LEFT, 3), release(SDL_BUTTON_LEFT, 3)},
       "-1,1,2+;-1,1,3-;-1,1,2+;-1,1,3-;-1,1,2+;-1,1,3-;"},
      {"right and middle buttons, the wheel and a key between moves",
       {motion(1, 1), press(SDL_BUTTON_RIGHT), motion(2, 2), release(SDL_BUTTON_RIGHT),
        press(SDL_BUTTON_MIDDLE, 2), release(SDL_BUTTON_MIDDLE, 2), motion(3, 3), wheel(1),
        key(SDL_KEYDOWN, SDLK_a), motion(4, 4), key(SDL_KEYUP, SDLK_a)},
       "-1,2,2-;-1,2,3-;-1,4,2-;-1,4,3-;-1,0,5-;-1,65,2-;-1,65,3-;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (SDL_Event e : c.events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    EXPECT_EQ(idleLoop(), c.trace);
  }
}

}  // namespace
}  // namespace tsumugi::host
