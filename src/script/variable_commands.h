// The own language's variable commands: int, string, cal, variableExist and variableErase.
// Families of the command table; main thread.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::script {

std::span<const CommandRow> declarationCommands();  // "int", "string"
std::span<const CommandRow> variableCommands();     // "variableExist", "variableErase", "cal"

}  // namespace tsumugi::script
