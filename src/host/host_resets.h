// The host layer's module resets, in order: the scripted input and recording, the input state,
// the custom cursor, the window with its renderer and dialogs, the system report. Main thread
// only.
#pragma once

#include <span>

#include "core/module_resets.h"

namespace tsumugi::host {

std::span<const core::ModuleReset> hostResets();

}  // namespace tsumugi::host
