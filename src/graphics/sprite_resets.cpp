#include "graphics/sprite_resets.h"

#include "graphics/effect.h"
#include "graphics/sprite.h"

namespace tsumugi::graphics {
namespace {

constexpr core::ModuleReset kSpriteResets[] = {
    {"effects", resetEffects},
    {"sprites", resetSprites},
};

}  // namespace

std::span<const core::ModuleReset> spriteResets() {
  return kSpriteResets;
}

}  // namespace tsumugi::graphics
