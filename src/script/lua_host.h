// The Lua 5.2 host: the one Lua state (created by the first "loadLua", living until the end of
// the process or a reset), the Lua argument accessors through which every command core reads
// its arguments and returns its results to Lua, the loading and running of Lua files from the
// game's resources, calls of bound Lua functions, and the Lua form of the error location (the
// live Lua stack). Lua code gets every foreign command as a global function; functions that
// run a shell or load native code from arbitrary paths are removed. Main thread only.
#pragma once

#include <string_view>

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

// Registers "loadLua", "funcLua", "execLua" and the Lua host in the script-function frame.
void registerLuaCommands();
// Closes the state (tests, shut-down).
void resetLuaHost();

}  // namespace tsumugi::script
