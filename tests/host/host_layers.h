// The resets a test of the host layer runs around each test: the host's modules and those of
// the layers below it that the host uses, in the engine's order (app/lifecycle.cpp).
#pragma once

#include "core/module_resets.h"
#include "graphics/image_cache_resets.h"
#include "graphics/sprite_resets.h"
#include "host/host_resets.h"
#include "resources/resource_resets.h"
#include "script/script_resets.h"
#include "settings/settings_resets.h"

namespace tsumugi::testing {

inline void resetHostLayers() {
  core::runResets({graphics::imageCacheResets(), graphics::spriteResets(), host::hostResets(),
                   script::scriptResets(), settings::settingsResets(), resourceResets(),
                   core::coreResets()});
}

}  // namespace tsumugi::testing
