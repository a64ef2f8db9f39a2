#include "host/command_families.h"

#include "host/time_commands.h"
#include "script/lua_host.h"
#include "script/system_commands.h"
#include "settings/settings_commands.h"

namespace tsumugi::host {

void registerAllCommands() {
  script::registerSystemCommands();
  // Engine command families register here, one line each.
  registerTimeCommands();
  settings::registerSettingsCommands();
  script::registerLuaCommands();
}

}  // namespace tsumugi::host
