/* An example Tsumugi plugin: Lua gets example_greet(name), Squirrel gets example_crc(text).
 * Everything is set up in the load-time constructor, which runs inside the game's
 * `loadLibrary "example.dll"`; the game loads its Lua and Squirrel first, so that the machines
 * exist. */
#include <lauxlib.h>
#include <lua.h>
#include <tsumugi/plugin.h>

static int greet(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  char width[16];
  itos10(getScreenWidth(), width, sizeof width);
  lua_pushfstring(L, "hello %s from a %s-pixel-wide game", name, width);
  return 1;
}

static SQInteger crc(HSQUIRRELVM v) {
  const SQChar* text = NULL;
  if (SQ_FAILED(sq_getstring(v, 2, &text))) return sq_throwerror(v, "example_crc: a string");
  sq_pushinteger(v, (SQInteger)crc32_hash(text));
  return 1;
}

__attribute__((constructor)) static void setUp(void) {
  struct lua_State* L = NULL;
  HSQUIRRELVM v = NULL;
  getVMLua(&L);
  if (L != NULL) lua_register(L, "example_greet", greet);
  getVMSquirrel(&v);
  if (v != NULL) sq_register_func(v, "example_crc", crc);
}

/* The optional device hooks, found by name (so they must be visible). GL objects made with the
 * engine's context would be released in DeviceLost and made again in DeviceReset. */
__attribute__((visibility("default"))) void DeviceLost(void) {}
__attribute__((visibility("default"))) void DeviceReset(void) {}
