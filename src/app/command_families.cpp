#include "app/command_families.h"

#include "graphics/lookahead.h"
#include "graphics/sprite_commands.h"
#include "host/time_commands.h"
#include "host/window_commands.h"
#include "script/control_commands.h"
#include "script/library_commands.h"
#include "script/lua_host.h"
#include "script/squirrel_host.h"
#include "script/system_commands.h"
#include "script/variable_commands.h"
#include "settings/settings_commands.h"
#include "sound/sound_commands.h"

namespace tsumugi::app {
namespace {

// A new family is one line here, in the place its registration order gives it.
constexpr script::CommandFamily kFamilies[] = {
    // The system part.
    {"console", script::consoleCommands},
    {"end", script::endCommands},
    {"library", script::libraryCommands},
    {"declarations", script::declarationCommands},
    {"variables", script::variableCommands},
    {"library", script::libraryCommands2},
    {"control", script::controlCommands},
    // The engine commands.
    {"library", script::libraryEngineCommands},
    {"time", host::timeCommands},
    {"window", host::windowCommands},
    {"sprites", graphics::spriteCommands},
    {"settings", settings::settingsCommands},
    {"sound", sound::soundCommands},
    {"look-ahead", graphics::lookaheadCommands},
    {"lua", script::luaCommands},
    {"squirrel", script::squirrelCommands},
};

}  // namespace

std::span<const script::CommandFamily> commandFamilies() {
  return kFamilies;
}

bool buildAllCommands(std::string* error) {
  script::resetCommandRegistry();
  return script::buildCommandTable(kFamilies, error);
}

}  // namespace tsumugi::app
