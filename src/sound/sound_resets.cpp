/*
 * Exposes one module reset entry, named "sound", that runs resetSound, as a static span.
 */
#include "sound/sound_resets.h"

#include "sound/sound_commands.h"

namespace tsumugi::sound {
namespace {

constexpr core::ModuleReset kSoundResets[] = {
    {"sound", resetSound},
};

}  // namespace

std::span<const core::ModuleReset> soundResets() {
  return kSoundResets;
}

}  // namespace tsumugi::sound
