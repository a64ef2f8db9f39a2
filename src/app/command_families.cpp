#include "app/command_families.h"

#include "host/time_commands.h"
#include "script/lua_host.h"
#include "script/system_commands.h"
#include "settings/settings_commands.h"
#include "sound/sound_commands.h"

namespace tsumugi::app {

void registerAllCommands() {
  script::registerSystemCommands();
  // Engine command families register here, one line each.
  host::registerTimeCommands();
  settings::registerSettingsCommands();
  // After the settings family: its volume setters are replaced by ones that also apply.
  sound::registerSoundCommands();
  script::registerLuaCommands();
}

}  // namespace tsumugi::app
