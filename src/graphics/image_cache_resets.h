// The image cache library's module resets, in order: the look-ahead loading, then the cache it
// loads into. Main thread only.
#pragma once

#include <span>

#include "core/module_resets.h"

namespace tsumugi::graphics {

std::span<const core::ModuleReset> imageCacheResets();

}  // namespace tsumugi::graphics
