// The sound layer's module resets: the delayed sound commands and the device, whose channels
// stop and whose mixer is joined. Main thread only.
#pragma once

#include <span>

#include "core/module_resets.h"

namespace tsumugi::sound {

std::span<const core::ModuleReset> soundResets();

}  // namespace tsumugi::sound
