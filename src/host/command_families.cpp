#include "host/command_families.h"

#include "script/system_commands.h"
#include "settings/settings_commands.h"

namespace tsumugi::host {

void registerAllCommands() {
  script::registerSystemCommands();
  // Engine command families register here, one line each.
  settings::registerSettingsCommands();
}

}  // namespace tsumugi::host
