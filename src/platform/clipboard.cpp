/*
 * Thin wrappers over SDL's clipboard that do nothing unless SDL video is started.
 */
#include "platform/clipboard.h"

#include <SDL.h>

namespace tsumugi::platform {

bool setClipboardText(std::string_view utf8) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  // Text is cut at its first NUL, since SDL takes a C string.
  const std::string text(utf8.substr(0, utf8.find('\0')));
  return SDL_SetClipboardText(text.c_str()) == 0;
}

std::string clipboardText() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return {};
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return {};
  std::string out(text);
  SDL_free(text);
  return out;
}

}  // namespace tsumugi::platform
