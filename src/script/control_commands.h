// The own language's control-flow commands: for, next, break, continue, if, elseif, else,
// defsub, undefsub, getParam, goto, gosub, return, labelExist, and "end" (every language).
// Families of the command table; main thread.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::script {

std::span<const CommandRow> controlCommands();
std::span<const CommandRow> endCommands();

}  // namespace tsumugi::script
