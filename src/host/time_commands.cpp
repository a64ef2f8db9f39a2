#include "host/time_commands.h"

#include <algorithm>

#include "core/frame_loop.h"
#include "core/process_state.h"
#include "platform/clock.h"
#include "script/command_binder.h"

namespace tsumugi::host {
namespace {

// One pump first, so that a quit posted before the sleep is seen; then the sleep itself. A
// negative time sleeps not at all (as an unsigned count it would hang the game for weeks).
void sleep(int32_t milliseconds) {
  if (core::frame::poll()) core::frame::wait(static_cast<uint32_t>(std::max(milliseconds, 0)));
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
