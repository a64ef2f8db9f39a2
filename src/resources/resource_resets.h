// The resources layer's module resets, in order: the game's archive index, the scratch buffer
// and the failure reporter. Main thread only.
#pragma once

#include <span>

#include "core/module_resets.h"

namespace tsumugi {

std::span<const core::ModuleReset> resourceResets();

}  // namespace tsumugi
