// Names that script lines declare when they are loaded: user commands ("defsub") and script
// functions ("funcLua", "funcSqu"), keyed by the CRC-32 of the name. The script reader
// registers what the line parser found in each script it reads; the interpreter consults them
// when a statement name is not a command.
// Main thread only.
#pragma once

#include <cstdint>

#include "script/line_parser.h"

namespace tsumugi::script {

void registerUserCommand(uint32_t nameHash);
void unregisterUserCommand(uint32_t nameHash);
bool isUserCommand(uint32_t nameHash);

void registerScriptFunctionName(uint32_t nameHash);
bool isScriptFunctionName(uint32_t nameHash);

// Registers every name that parsed lines declared.
void registerDeclaredNames(const DeclaredNames& found);

void resetUserCommands();

}  // namespace tsumugi::script
