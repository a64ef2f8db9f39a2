// The geometry of the named wipes: for a wipe, the scene size and the time, which scene fills
// the scene target first and which rectangles of the other scene (drawn into the effect
// surface) are copied over it, or laid over it as shifted translucent quads. Pure arithmetic on
// the easing table, so the drawer and the tests read the same plan; the transition drawer
// (effect.cpp) turns a plan into blits and quads through effect_gpu.h. Any thread.
#pragma once

#include <string_view>
#include <vector>

#include "graphics/renderer.h"

namespace tsumugi::graphics {

// A copy of equal-sized rectangles, surface to scene target, in scene pixels (rows top first).
struct WipeCopy {
  Rect from;
  Rect to;
  bool operator==(const WipeCopy&) const = default;
};

// The whole surface laid over the scene target shifted by (dx, dy) with alpha 0..255.
struct WipeQuad {
  float dx = 0;
  float dy = 0;
  int alpha = 255;
};

// One scene drawn into the surface, then its copies and quads.
struct WipePass {
  int scene = 0;  // 0 the old scene, 1 the new
  std::vector<WipeCopy> copies;
  std::vector<WipeQuad> quads;
};

struct WipeFrame {
  int base = 0;  // the scene drawn straight into the scene target; -1: none (passes cover it)
  std::vector<WipePass> passes;
};

// The wipe's number in the name table, or -1 for a name that is not a wipe.
int wipeNumber(std::string_view name);

// The frame of wipe `number` at `elapsed` of `duration` (both > 0) with the easing index, for a
// scene of width x height.
WipeFrame wipeFrame(int number, int width, int height, int elapsed, int duration, int easing);

}  // namespace tsumugi::graphics
