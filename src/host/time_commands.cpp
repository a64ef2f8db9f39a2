#include "host/time_commands.h"

#include "core/event_pump.h"
#include "core/process_state.h"
#include "platform/clock.h"
#include "script/command_binder.h"

namespace tsumugi::host {
namespace {

// One pump first, so that a quit posted before the sleep is seen; then the sleep itself, with
// the argument handed over as the script gave it.
void sleep(uint32_t milliseconds) {
  if (!core::pumpOne()) {
    core::quitRequest = 1;
    return;
  }
  platform::sleepMs(milliseconds);
  core::runWaitHooks();
}

void getStartTime(script::OutInt& tick) {
  tick = static_cast<int32_t>(core::startTick);
}

void getTimer(script::OutInt& elapsed) {
  elapsed = static_cast<int32_t>(platform::timeGetTime() - core::startTick);
}

void timeGetTime(script::OutInt& now) {
  now = static_cast<int32_t>(platform::timeGetTime());
}

using script::command;

constexpr script::CommandRow kTimeCommands[] = {
    command<sleep>("sleep"),
    command<getStartTime>("getStartTime"),
    command<getTimer>("getTimer"),
    command<timeGetTime>("timeGetTime"),
};

}  // namespace

std::span<const script::CommandRow> timeCommands() {
  return kTimeCommands;
}

}  // namespace tsumugi::host
