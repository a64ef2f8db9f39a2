/*
 * Lists the script command families in their registration order and builds the engine's command
 * table from them. Each entry of kFamilies pairs a family name with its command set: the system
 * part comes first, then the engine commands. commandFamilies hands out that same array for
 * reading. buildAllCommands resets the registry and then passes the array to the table builder, so
 * both functions always see the families in one order.
 */
#include "app/command_families.h"

#include "graphics/effect.h"
#include "graphics/lookahead.h"
#include "graphics/motion_commands.h"
#include "graphics/screen_view.h"
#include "graphics/sprite_commands.h"
#include "host/time_commands.h"
#include "host/window_commands.h"
#include "movie/sequence_commands.h"
#include "plugin/external_player.h"
#include "plugin/outside_commands.h"
#include "plugin/plugin_commands.h"
#include "save/save_commands.h"
#include "script/control_commands.h"
#include "script/library_commands.h"
#include "script/lua_host.h"
#include "script/squirrel_host.h"
#include "script/system_commands.h"
#include "script/variable_commands.h"
#include "settings/settings_commands.h"
#include "sound/sound_commands.h"
#include "text/message_commands.h"
#include "text/text_sprites.h"

namespace tsumugi::app {
namespace {

// A new family is one line here, in the place its registration order gives it. A family is
// one coherent set of commands, named for what it holds; a setter and its getter share one.
constexpr script::CommandFamily kFamilies[] = {
    // The system part.
    {"console", script::consoleCommands},
    {"end", script::endCommands},
    {"numbers", script::numberCommands},
    {"strings", script::stringCommands},
    {"regexp", script::regexpCommands},
    {"paths", script::pathCommands},
    {"files", script::fileCommands},
    {"file-lists", script::fileListCommands},
    {"local-time", script::localTimeCommands},
    {"plugins", plugin::pluginCommands},
    {"declarations", script::declarationCommands},
    {"variables", script::variableCommands},
    {"text-buffer", script::textBufferCommands},
    {"control", script::controlCommands},
    // The engine commands.
    {"game", script::gameCommands},
    {"outside", plugin::outsideCommands},
    {"external-player", plugin::externalPlayerCommands},
    {"inert", script::inertCommands},
    {"time", host::timeCommands},
    {"window", host::windowCommands},
    {"frame", host::frameCommands},
    {"input", host::inputCommands},
    {"buttons", host::buttonCommands},
    {"sprites", graphics::spriteCommands},
    {"effects", graphics::effectCommands},
    {"motions", graphics::motionCommands},
    {"screen", graphics::screenCommands},
    {"text-sprites", text::textSpriteCommands},
    {"settings", settings::settingsCommands},
    {"message-window", text::messageWindowCommands},
    {"backlog", text::backlogCommands},
    {"already-read", text::alreadyReadCommands},
    {"fonts", text::fontCommands},
    {"sound", sound::soundCommands},
    {"sound-settings", sound::soundSettingCommands},
    {"look-ahead", graphics::lookaheadCommands},
    {"save", save::saveCommands},
    {"movies", movie::movieCommands},
    {"lua", script::luaCommands},
    {"squirrel", script::squirrelCommands},
};

}  // namespace

// Returns a span over the static constexpr array, so the view stays valid for the whole run and
// needs no copy. Its entries come in the same order that buildAllCommands registers them.
std::span<const script::CommandFamily> commandFamilies() {
  return kFamilies;
}

bool buildAllCommands(std::string* error) {
  // The reset must come before the build, so each call starts from the registry's reset state
  // rather than from whatever an earlier build left.
  script::resetCommandRegistry();
  // Hands the same kFamilies array to the builder, in order, and passes error through unchanged.
  // The result is whatever buildCommandTable reports.
  return script::buildCommandTable(kFamilies, error);
}

}  // namespace tsumugi::app
