// The one ordered list of command families: the system part first (in its order), then the
// engine commands of every subsystem. The engine builds the command table from it at start-up,
// the tests walk it, and `tsumugi-tool commands` lists it. Main thread.
#pragma once

#include <span>
#include <string>

#include "script/command_registry.h"

namespace tsumugi::app {

std::span<const script::CommandFamily> commandFamilies();

// Builds the command table from every family; false (with the message) when a name is given
// twice.
bool buildAllCommands(std::string* error = nullptr);

}  // namespace tsumugi::app
