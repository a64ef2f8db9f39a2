/*
 * The plugin layer's two module resets, each a label with its function, returned as one span over
 * a constant table.
 */
#include "plugin/plugin_resets.h"

#include "plugin/external_player.h"
#include "plugin/plugin_libraries.h"

namespace tsumugi::plugin {
namespace {

constexpr core::ModuleReset kPluginResets[] = {
    {"external player", resetExternalPlayer},
    {"plugins", resetPlugins},
};

}  // namespace

std::span<const core::ModuleReset> pluginResets() {
  return kPluginResets;
}

}  // namespace tsumugi::plugin
