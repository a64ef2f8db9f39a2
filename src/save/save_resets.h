// The save layer's module resets: the save state (current and pushed snapshots, comment).
// Main thread only.
#pragma once

#include <span>

#include "core/module_resets.h"

namespace tsumugi::save {

std::span<const core::ModuleReset> saveResets();

}  // namespace tsumugi::save
