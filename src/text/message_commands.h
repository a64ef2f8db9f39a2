// The script commands of the message window (layout, typing, hooks, the auto and skip modes,
// with its settings), of the backlog and of already-read tracking, in three families. Each row
// binds a function of this file or of the module that owns the state. Main thread only.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::text {

std::span<const script::CommandRow> messageWindowCommands();
std::span<const script::CommandRow> backlogCommands();
std::span<const script::CommandRow> alreadyReadCommands();

}  // namespace tsumugi::text
