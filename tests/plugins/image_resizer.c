/* A plugin that reads a picture with loadFile and halves it with the image library:
 * halve(name) returns "W x H" of the halved picture, or "failed". */
#include <lauxlib.h>
#include <lua.h>
#include <stdio.h>

#include "tsumugi/plugin.h"

static int halve(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  unsigned char* data = NULL;
  unsigned size = 0, capacity = 0;
  char text[64] = "failed";
  if (loadFile(name, &data, &size, &capacity)) {
    Image* image = loadImage(data, size);
    if (image != NULL && resizeImage2(&image, 50, 50, 0, 2, 1)) {
      snprintf(text, sizeof text, "%d x %d", image->width, image->height);
    }
    freeImage(&image);
    freeMemory(data);
  }
  lua_pushstring(L, text);
  return 1;
}

__attribute__((constructor)) static void setUp(void) {
  struct lua_State* L = NULL;
  getVMLua(&L);
  if (L != NULL) lua_register(L, "halve", halve);
}
