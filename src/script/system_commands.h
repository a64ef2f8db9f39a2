// The console and message-box commands of the system part ("console", "print", "error",
// "confirm", "inform"): a family of the command table. Main thread.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::script {

std::span<const CommandRow> consoleCommands();

}  // namespace tsumugi::script
