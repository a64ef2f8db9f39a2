// The plugin layer's module resets: the game's plugin libraries are closed. Main thread only.
#pragma once

#include <span>

#include "core/module_resets.h"

namespace tsumugi::plugin {

std::span<const core::ModuleReset> pluginResets();

}  // namespace tsumugi::plugin
