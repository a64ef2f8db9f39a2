// A gamepad reaches the script as the mouse and keyboard do: SDL controller events pushed into
// SDL's own queue come out of a game's idle loop (eventWait, and sleep when idle) as the events
// the mapping promises, through the same pump, window procedure and poll as real input.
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

using testing::motion;

// Builds a controller button event with only the button and state set; value-initialising the
// event leaves every other field zero, so all pad events here come from the same controller.
SDL_Event padButton(SDL_GameControllerButton button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.button = static_cast<uint8_t>(button);
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

// Builds an axis event; the value is narrowed to int16_t, so callers keep to -32768..32767, as
// every case below does.
SDL_Event padAxis(SDL_GameControllerAxis axis, int value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.axis = static_cast<uint8_t>(axis);
  e.caxis.value = static_cast<int16_t>(value);
  return e;
}

// One press as two events, down then up; for most buttons the trace shows them as state 2 then
// state 3, while Y yields a single wheel event.
std::vector<SDL_Event> press(SDL_GameControllerButton button) {
  return {padButton(button, true), padButton(button, false)};
}

class Gamepad : public ::testing::Test {
 protected:
  // The fixed clock starts at 1000 and moves only when the script sleeps, so pointer motion and
  // idle counting do not depend on real time. The queue is flushed last so that only events a test
  // pushes reach the idle loop.
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    platform::setHeadlessBoxes(true);
    platform::useFixedClock(1000);
    testing::resetHostLayers();
    static constexpr script::CommandFamily kFamilies[] = {
        {"input", inputCommands}, {"time", timeCommands}, {"button", buttonCommands}};
    ASSERT_TRUE(script::buildCommandTable(kFamilies));
    for (const char* name : {"b", "c", "s", "x", "y"}) script::variables().declareInt(name);
    useGameWindowProcedure();
    // The right-stick test moves x to about 500 and y to 0; 500 stays inside this 640-wide game,
    // so only the y movement reaches an edge.
    window().gameWidth = 640;
    window().gameHeight = 360;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    testing::resetHostLayers();
    platform::useRealClock();
    SDL_Quit();
  }
  // Looks the command up by the CRC32 of its name. A failed ASSERT here returns only from this
  // helper, so idleLoop checks HasFatalFailure to stop instead of spinning.
  static void run(std::string_view name, std::string_view text) {
    const script::CommandRow* entry = script::findCommand(crc32_hash(name));
    ASSERT_NE(entry, nullptr) << name;
    script::OwnCall call{text, nullptr};
    script::runOwnCommand(*entry, call);
  }
  // Dereferences the result unchecked, so only names declared in SetUp may be passed.
  static int var(const char* name) { return *script::variables().findInt(name); }
  static void push(const std::vector<SDL_Event>& events) {
    for (SDL_Event e : events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }

  // A game's idle loop: each event as "button,code,state;" until the queue has been empty for
  // a while.
  static std::string idleLoop() {
    std::string trace;
    // Ends after five idle results in a row, and each idle result sleeps 1 ms so the clock moves
    // on between polls.
    for (int idle = 0; idle < 5 && !HasFatalFailure();) {
      run("eventWait", "%b, %c, %s");
      // kEventIdle in b means the poll found nothing to report, so c and s are not read.
      if (var("b") == kEventIdle) {
        ++idle;
        run("sleep", "1");
        continue;
      }
      // A real event starts the idle count over, so a long burst of events never ends the loop
      // early.
      idle = 0;
      trace += std::to_string(var("b")) + "," + std::to_string(var("c")) + "," +
               std::to_string(var("s")) + ";";
    }
    return trace;
  }
};

// What each pad event is to a script, away from any button.
TEST_F(Gamepad, EachPadEventReachesTheScriptAsTheEventItStandsFor) {
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    const char* trace;
  };
  const Case cases[] = {
      {"A is the left button", press(SDL_CONTROLLER_BUTTON_A), "-1,1,2;-1,1,3;"},
      {"B is the right button", press(SDL_CONTROLLER_BUTTON_B), "-1,2,2;-1,2,3;"},
      {"Y turns the wheel away from the player", press(SDL_CONTROLLER_BUTTON_Y), "-1,0,5;"},
      {"Start is Escape", press(SDL_CONTROLLER_BUTTON_START), "-1,27,2;-1,27,3;"},
      {"the left shoulder is Tab", press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), "-1,9,2;-1,9,3;"},
      {"the right shoulder is Shift", press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER),
       "-1,16,2;-1,16,3;"},
      {"the d-pad is the arrows",
       {padButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true),
        padButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false),
        padButton(SDL_CONTROLLER_BUTTON_DPAD_UP, true),
        padButton(SDL_CONTROLLER_BUTTON_DPAD_UP, false),
        padButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true),
        padButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false),
        padButton(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true),
        padButton(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false)},
       "-1,37,2;-1,37,3;-1,38,2;-1,38,3;-1,39,2;-1,39,3;-1,40,2;-1,40,3;"},
      {"the left stick is the arrows past half way, and lets go below",
       {padAxis(SDL_CONTROLLER_AXIS_LEFTX, 10000), padAxis(SDL_CONTROLLER_AXIS_LEFTX, 30000),
        padAxis(SDL_CONTROLLER_AXIS_LEFTX, 14000), padAxis(SDL_CONTROLLER_AXIS_LEFTX, 0),
        padAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768), padAxis(SDL_CONTROLLER_AXIS_LEFTY, 0)},
       "-1,39,2;-1,39,3;-1,38,2;-1,38,3;"},
      {"the left trigger holds Ctrl while pulled",
       {padAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767),
        padAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 12000),
        padAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0)},
       "-1,17,2;-1,17,3;"},
      {"X, Back and the right trigger mean nothing",
       {padButton(SDL_CONTROLLER_BUTTON_X, true), padButton(SDL_CONTROLLER_BUTTON_X, false),
        padButton(SDL_CONTROLLER_BUTTON_BACK, true), padButton(SDL_CONTROLLER_BUTTON_BACK, false),
        padAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767)},
       ""},
  };
  // All cases share one fixture, and each drains the queue before the next starts. Every case
  // except the last returns its axes to 0, so no stick or trigger is left held for the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    push(c.events);
    EXPECT_EQ(idleLoop(), c.trace);
  }
}

// The right stick moves the pointer smoothly, at the speed its push asks, and stops with it.
TEST_F(Gamepad, TheRightStickMovesThePointer) {
  // The motion event puts the pointer at 100,100 before the stick moves: full push right on x and
  // full push up on y.
  push({motion(100, 100), padAxis(SDL_CONTROLLER_AXIS_RIGHTX, 32767),
        padAxis(SDL_CONTROLLER_AXIS_RIGHTY, -32768)});
  // Across the steps x may only stay the same or grow; a step back would show the pointer jumping
  // instead of moving smoothly.
  int lastX = 100;
  // 50 steps of sleep 10 advance the fixed clock by 500 ms.
  for (int step = 0; step < 50; ++step) {  // half a second
    run("eventWait", "%b, %c, %s");
    run("sleep", "10");
    int x = 0, y = 0;
    platform::pointerPosition(x, y);
    EXPECT_GE(x, lastX);
    lastX = x;
  }
  int x = 0, y = 0;
  platform::pointerPosition(x, y);
  // 800 pixels a second for 0.5 s gives 400, so x should be near 100 + 400 = 500, within 20 for
  // the steps' rounding.
  EXPECT_NEAR(x, 100 + 400, 20);  // 800 pixels a second at full push
  // At full upward push y would also travel about 400 from 100, so it stops at 0 and goes no
  // further.
  EXPECT_EQ(y, 0);                // up to the top edge, and no further
  // The first idleLoop lets the stick's release take effect. The position is then recorded, and
  // 100 ms more with another loop must leave x unchanged; any motion left over would move it.
  push({padAxis(SDL_CONTROLLER_AXIS_RIGHTX, 0), padAxis(SDL_CONTROLLER_AXIS_RIGHTY, 0)});
  idleLoop();
  int stillX = 0, stillY = 0;
  platform::pointerPosition(stillX, stillY);
  run("sleep", "100");
  idleLoop();
  platform::pointerPosition(x, y);
  EXPECT_EQ(x, stillX);
}

}  // namespace
}  // namespace tsumugi::host
