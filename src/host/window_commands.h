// Script commands of the window, frames, event waits, buttons, pointer and keys.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::host {

std::span<const script::CommandRow> windowCommands();

}  // namespace tsumugi::host
