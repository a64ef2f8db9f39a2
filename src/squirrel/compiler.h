// The Squirrel compiler: one pass from source text to the bytecode of opcodes.h. The whole
// source becomes one function taking `this` and `vargv`. Constants and enums go into the
// virtual machine's constant table as they are compiled. Called by the VM (sq_compilebuffer,
// compilestring) on the thread that owns the machine.
#pragma once

#include <string>
#include <string_view>

#include "squirrel/objects.h"

namespace tsumugi::squirrel {

struct CompileError {
  std::string message;
  int line = 0;
  int column = 0;
};

// On success returns the main function's prototype; on failure null and fills `error`.
Ref<FuncProto> compileSource(SharedState& ss, std::string_view source, std::string_view sourceName,
                             bool lineInfo, CompileError& error);

}  // namespace tsumugi::squirrel
