/* A plugin that draws into a sprite: paint(sprite, colour) fills the sprite's texture with one
 * 0xAARRGGBB colour through writeTexture2 and returns 1, or 0 when the sprite has no texture a
 * plugin may write. */
#include <lauxlib.h>
#include <lua.h>
#include <stdlib.h>

#include "tsumugi/plugin.h"

static int paint(lua_State* L) {
  int sprite = (int)luaL_checkinteger(L, 1);
  uint32_t colour = (uint32_t)luaL_checknumber(L, 2);
  int width = 0, height = 0;
  unsigned texture = getSpriteTexture(sprite, &width, &height);
  int ok = 0;
  if (texture != 0) {
    uint32_t* pixels = malloc((size_t)width * height * sizeof *pixels);
    for (int i = 0; i < width * height; ++i) pixels[i] = colour;
    ok = writeTexture2(&texture, pixels, 0, &width, &height, &width, &height);
    free(pixels);
  }
  lua_pushinteger(L, ok);
  return 1;
}

__attribute__((constructor)) static void setUp(void) {
  struct lua_State* L = NULL;
  getVMLua(&L);
  if (L != NULL) lua_register(L, "paint", paint);
}
