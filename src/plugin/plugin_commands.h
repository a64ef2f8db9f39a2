// The plugin commands: "loadLibrary" and "freeLibrary", one family of the command table
// (registered where the system library's rows end). Main thread.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::plugin {

std::span<const script::CommandRow> pluginCommands();

}  // namespace tsumugi::plugin
