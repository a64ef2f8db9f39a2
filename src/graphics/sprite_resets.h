// The sprite library's module resets: the sprites with their textures and programs. They run
// while the GL context still exists. Main thread only.
#pragma once

#include <span>

#include "core/module_resets.h"

namespace tsumugi::graphics {

std::span<const core::ModuleReset> spriteResets();

}  // namespace tsumugi::graphics
