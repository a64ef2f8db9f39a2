// The frame loop service. The engine has no loop of its own: the game's script is the loop, and
// every command that lets time pass (sleep, the event waits, the frame commands, the timed loops
// of effects and message waits) does it through the four operations here: take one message,
// wait, commit the frame, present it. Each operation runs one of three step lists that the app
// layer installs at start-up (app/frame_steps.cpp), so work that is due as time passes runs
// exactly once per pass of whichever command the script is waiting in, and a subsystem joins
// a frame without knowing who waits.
//
// Core knows no subsystem: it only runs the installed steps in their order. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tsumugi::core {

// One step of a frame: what it does, in a few words, and the work.
struct FrameStep {
  std::string_view name;
  void (*run)();
};

// The three ordered step lists.
struct FrameSteps {
  std::span<const FrameStep> waitPass;  // once per pass of every waiting command
  std::span<const FrameStep> commit;    // a frame's changes made visible
  std::span<const FrameStep> present;   // a frame shown
};

namespace frame {

// Installs the lists (the app at start-up; the lifecycle reset installs them again). The lists
// must outlive their use: the app's are constant tables.
void install(const FrameSteps& steps);
const FrameSteps& steps();

// Takes at most one message through the event pump. False when it was the quit message: the
// quit request is then raised and the caller stops waiting.
bool poll();
// Lets `milliseconds` pass on the engine clock, then runs the wait-pass steps.
void wait(uint32_t milliseconds);
// The wait-pass steps alone, for a waiting command that takes its messages and its time itself
// (the event poll): it calls this once per pass.
void waitPass();
// Runs the commit steps.
void commit();
// Runs the present steps.
void present();

}  // namespace frame
}  // namespace tsumugi::core
