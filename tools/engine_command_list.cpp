#include "tool_command.h"

namespace tsumugi::tool {

// tsumugi-tool-engine's own list: the commands tsumugi-tool hands over.
std::vector<ToolCommand> allCommands() {
  std::vector<ToolCommand> all;
  for (auto family : {soundCommands(), commandTableCommands(), newGameCommands()}) {
    all.insert(all.end(), family.begin(), family.end());
  }
  return all;
}

}  // namespace tsumugi::tool
