// The settings layer's module resets, in order: the settings record with the take-over and the
// save location, then the listener the custom cursor installs. Main thread only.
#pragma once

#include <span>

#include "core/module_resets.h"

namespace tsumugi::settings {

std::span<const core::ModuleReset> settingsResets();

}  // namespace tsumugi::settings
