// Fuzz target for the ways a Lua script turns a string into code: the input goes to the game's
// Lua state through `load` and `loadstring`, each asked for binary chunks too. Only source text
// may ever compile: Lua 5.2 does not verify precompiled chunks, so an input that starts with
// Lua's binary signature must be refused whatever follows. A chunk that compiles is not run.
#include <lua5.2/lua.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "script/lua_host.h"

namespace {

// Calls the global loader `name` with the input, a chunk name and the mode "bt"; true when it
// gave back a function.
bool compiles(lua_State* s, const char* name, const uint8_t* data, size_t size) {
  const int top = lua_gettop(s);
  lua_getglobal(s, name);
  if (!lua_isfunction(s, -1)) {
    lua_settop(s, top);
    return false;
  }
  lua_pushlstring(s, reinterpret_cast<const char*>(data), size);
  lua_pushliteral(s, "=fuzz");
  lua_pushliteral(s, "bt");
  const bool ok = lua_pcall(s, 3, 1, 0) == LUA_OK && lua_isfunction(s, -1);
  lua_settop(s, top);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = tsumugi::script::ensureLuaState();
  if (!ready) std::abort();
  lua_State* s = tsumugi::script::luaState();
  const bool binary = size > 0 && data[0] == LUA_SIGNATURE[0];
  for (const char* loader : {"load", "loadstring"}) {
    if (compiles(s, loader, data, size) && binary) std::abort();
  }
  lua_gc(s, LUA_GCCOLLECT, 0);
  return 0;
}
