/* A plugin that gives Lua a function: twice(n) returns 2 n. It registers it in its load-time
 * constructor on the Lua state the engine hands over. */
#include <lauxlib.h>
#include <lua.h>

#include "tsumugi/plugin.h"

static int twice(lua_State* L) {
  lua_pushinteger(L, 2 * luaL_checkinteger(L, 1));
  return 1;
}

__attribute__((constructor)) static void setUp(void) {
  struct lua_State* L = NULL;
  getVMLua(&L);
  if (L != NULL) lua_register(L, "twice", twice);
}
