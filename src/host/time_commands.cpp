#include "host/time_commands.h"

#include "core/event_pump.h"
#include "core/process_state.h"
#include "platform/clock.h"
#include "script/command_registry.h"

namespace tsumugi::host {
namespace {

// One pump first, so that a quit posted before the sleep is seen; then the sleep itself, with
// the argument handed over as the script gave it.
void sleep(script::Args& a) {
  if (!core::pumpOne()) {
    core::quitRequest = 1;
    return;
  }
  platform::sleepMs(a.u(1));
  core::runWaitHooks();
}

void getStartTime(script::Args& a) {
  a.outInt(1, static_cast<int32_t>(core::startTick));
}

void getTimer(script::Args& a) {
  a.outInt(1, static_cast<int32_t>(platform::timeGetTime() - core::startTick));
}

void timeGetTime(script::Args& a) {
  a.outInt(1, static_cast<int32_t>(platform::timeGetTime()));
}

constexpr script::CommandSpec kTimeCommands[] = {
    {"sleep", sleep, 0},
    {"getStartTime", getStartTime, 1},
    {"getTimer", getTimer, 1},
    {"timeGetTime", timeGetTime, 1},
};

}  // namespace

void registerTimeCommands() {
  script::registerCommands(kTimeCommands);
}

}  // namespace tsumugi::host
