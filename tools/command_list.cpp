/*
 * Collects every family's command rows into one list, in a fixed order, which is the order the
 * usage text shows them and main tries names in.
 */
#include "engine_commands.h"
#include "tool_command.h"

namespace tsumugi::tool {

std::vector<ToolCommand> allCommands() {
  std::vector<ToolCommand> all;
  for (auto family : {newGameForwarding(), archiveCommands(), scriptCommands(), toneForwarding(),
                      imageCommands(), movieCommands(), hashCommands(), commandsForwarding(),
                      squirrelCommands(), saveCommands()}) {
    all.insert(all.end(), family.begin(), family.end());
  }
  return all;
}

}  // namespace tsumugi::tool
