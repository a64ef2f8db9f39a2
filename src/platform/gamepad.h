// Gamepads: SDL's GameController API with hot-plug, and the mapping of pad input onto the mouse
// and keyboard messages the engine already understands, so every game plays with a pad unchanged.
// A pad event (real, or a scripted `pad` line) is first a message of its own (kMessagePadButton,
// kMessagePadAxis); the mapper turns it into what a script would get from a mouse and keyboard:
//   d-pad and left stick   the arrow keys (button navigation, with the keyboard's repeat)
//   A / B                  left / right mouse button at the pointer
//   Y                      one wheel notch away from the player (the backlog)
//   left / right shoulder  Tab / Shift (the skip and auto keys)
//   left trigger           Ctrl while pulled past half (skipping while held)
//   Start                  Escape
//   right stick            moves the pointer, faster the further it is pushed
// X, Back, Guide and the stick clicks have no meaning. Several pads act as one. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/messages.h"

union SDL_Event;

namespace tsumugi::platform {

// SDL's button and axis numbers; names as SDL spells them ("a", "dpup", "lefttrigger").
constexpr int kPadButtonCount = 15;            // SDL_CONTROLLER_BUTTON_A .. DPAD_RIGHT
constexpr int kPadAxisCount = 6;               // SDL_CONTROLLER_AXIS_LEFTX .. TRIGGERRIGHT
int padButtonFromName(std::string_view name);  // -1 when unknown
int padAxisFromName(std::string_view name);
std::string_view padButtonName(int button);
std::string_view padAxisName(int axis);

// Opens the game controllers present and from then on those plugged in.
void startGamepads();
void stopGamepads();
// An SDL controller event as a pad message; device arrivals and departures open and close the
// pad (a departing pad's held buttons and pushed sticks are let go) and give no message.
bool translatePadEvent(const SDL_Event& event, Message& out);

// The mapper: takes a pad message and appends the messages it stands for to `out`.
void mapPadMessage(const Message& pad, std::deque<Message>& out);
// What held pad input makes as time goes on (repeated arrows, pointer motion), appended to `out`.
void stepPadMapper(uint32_t now, std::deque<Message>& out);
void resetPadMapper();

}  // namespace tsumugi::platform
