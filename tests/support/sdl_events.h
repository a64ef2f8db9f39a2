// SDL events built by hand, for tests that push them into SDL's queue or hand them to the
// platform's translation: one maker per kind, with the fields the engine reads.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace tsumugi::testing {

inline SDL_Event key(uint32_t type, SDL_Keycode sym, uint16_t mod = KMOD_NONE, uint8_t repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = SDL_SCANCODE_A;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}

inline SDL_Event button(uint32_t type, uint8_t which, int x, int y, uint8_t clicks = 1) {
  SDL_Event e{};
  e.type = type;
  e.button.button = which;
  e.button.x = x;
  e.button.y = y;
  e.button.clicks = clicks;
  return e;
}

inline SDL_Event wheel(int y, uint32_t direction = SDL_MOUSEWHEEL_NORMAL) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = y;
  e.wheel.direction = direction;
  return e;
}

inline SDL_Event motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

}  // namespace tsumugi::testing
