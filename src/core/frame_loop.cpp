/*
 * Runs the installed frame step lists for waiting commands. install copies only the spans, so the
 * tables they point to must outlive their use.
 */
#include "core/frame_loop.h"

#include "core/event_pump.h"
#include "core/process_state.h"
#include "platform/clock.h"

namespace tsumugi::core::frame {
namespace {

FrameSteps installed;

void runAll(std::span<const FrameStep> list) {
  for (const FrameStep& step : list) step.run();
}

}  // namespace

void install(const FrameSteps& steps) {
  installed = steps;
}

const FrameSteps& steps() {
  return installed;
}

bool poll() {
  if (pumpOne()) return true;
  // A quit message becomes the stop request here; the pump has already recorded its exit code.
  quitRequest = 1;
  return false;
}

void wait(uint32_t milliseconds) {
  platform::sleepMs(milliseconds);
  waitPass();
}

void waitPass() {
  runAll(installed.waitPass);
}

void commit() {
  runAll(installed.commit);
}

void present() {
  runAll(installed.present);
}

}  // namespace tsumugi::core::frame
