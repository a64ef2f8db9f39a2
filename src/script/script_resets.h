// The script layer's module resets, in order: the running script's tables first (interpreter,
// user commands, variables, the expressions compiled against them), then the loaded script data,
// the Lua and Squirrel hosts, the library commands' state and the command table.
// Main thread only.
#pragma once

#include <span>

#include "core/module_resets.h"

namespace tsumugi::script {

std::span<const core::ModuleReset> scriptResets();

}  // namespace tsumugi::script
