// The Lua 5.2 host: the one Lua state (created by the first "loadLua", living until the end of
// the process or a reset), the Lua argument accessors through which every command core reads
// its arguments and returns its results to Lua, the loading and running of Lua files from the
// game's resources, calls of bound Lua functions, and the Lua form of the error location (the
// live Lua stack). Lua code gets every foreign command as a global function; functions that
// run a shell or load native code from arbitrary paths are removed. Main thread only.
#pragma once

#include <span>
#include <string_view>

#include "script/command_registry.h"

struct lua_State;

namespace tsumugi::script {

struct ArgumentAccessors;

// The state, or null before the first "loadLua".
lua_State* luaState();
// The exported form: stores the state pointer (null before creation).
void getVMLua(lua_State** out);
// Creates the state if needed; false when Lua cannot allocate it (reported).
bool ensureLuaState();

// Loads and runs a Lua file from the resources (the body of "loadLua"); false on failure
// (reported, with the traceback).
bool loadLuaFile(std::string_view file);

const ArgumentAccessors& luaAccessors();

// The Lua family: "loadLua", "funcLua", "execLua".
std::span<const CommandRow> luaCommands();
// Registers the Lua host in the script-function frame (start-up).
void registerLuaHost();
// Closes the state (tests, shut-down).
void resetLuaHost();

}  // namespace tsumugi::script
