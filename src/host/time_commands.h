// The script's clock commands: sleep, getStartTime, getTimer, timeGetTime.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::host {

std::span<const script::CommandRow> timeCommands();

}  // namespace tsumugi::host
