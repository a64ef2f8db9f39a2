/*
 * Exposes the sprite library's module resets as a constant table of label and reset function
 * pairs, returned as a span over that table.
 */
#include "graphics/sprite_resets.h"

#include "graphics/effect.h"
#include "graphics/motion.h"
#include "graphics/screen_view.h"
#include "graphics/sprite.h"

namespace tsumugi::graphics {
namespace {

constexpr core::ModuleReset kSpriteResets[] = {
    {"effects", resetEffects},
    {"motions and sprite shakes", resetMotions},
    {"screen view, shake, motion blur and screenshot", resetScreenView},
    {"sprites", resetSprites},
};

}  // namespace

// The span views a static array, so it stays valid for the whole run of the program.
std::span<const core::ModuleReset> spriteResets() {
  return kSpriteResets;
}

}  // namespace tsumugi::graphics
