#include "app/lifecycle.h"

#include <span>
#include <string_view>

#include "app/frame_steps.h"
#include "app/snapshot_parts.h"
#include "core/module_resets.h"
#include "graphics/image_cache_resets.h"
#include "graphics/sprite_resets.h"
#include "host/host_resets.h"
#include "movie/sequence_commands.h"
#include "plugin/plugin_resets.h"
#include "resources/resource_resets.h"
#include "save/save_resets.h"
#include "script/script_resets.h"
#include "settings/settings_resets.h"
#include "sound/sound_resets.h"
#include "text/text_resets.h"

namespace tsumugi::app {
namespace {

// The app's own: the frame loop starts with the app's steps (a test may have installed others).
constexpr core::ModuleReset kAppResets[] = {
    {"frame steps", installFrameSteps},
    {"save links", installSaveLinks},
};

std::span<const core::ModuleReset> appResets() {
  return kAppResets;
}

struct LayerResets {
  std::string_view layer;
  std::span<const core::ModuleReset> (*resets)();
};

// The shut-down order. First the subsystems the script drives: their threads are joined and
// their devices and windows released. Then the script layer, whose Lua and Squirrel hosts may
// still run commands as they close, so the settings record and the resources those commands
// read go after it; core last.
constexpr LayerResets kLayers[] = {
    // Look-ahead threads are joined first, before anything they read is released.
    {"image cache", graphics::imageCacheResets},
    // Movie decode threads are joined before the sprites they show in and the sound they play.
    {"movies", movie::movieResets},
    // Sprites release their textures while the GL context still exists: before the window.
    {"sprites", graphics::spriteResets},
    {"host", host::hostResets},
    // Sound channels stop and are joined.
    {"sound", sound::soundResets},
    // The message window ends a page still open on the console.
    {"text", text::textResets},
    {"save", save::saveResets},
    {"app", appResets},
    {"script", script::scriptResets},
    // After the script hosts: a value they release may still call into a plugin's code.
    {"plugins", plugin::pluginResets},
    {"settings", settings::settingsResets},
    {"resources", resourceResets},
    {"core", core::coreResets},
};

}  // namespace

void resetModules() {
  for (const LayerResets& layer : kLayers) core::runResets({layer.resets()});
}

}  // namespace tsumugi::app
