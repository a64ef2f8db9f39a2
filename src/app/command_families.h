// The one list of command families: fills the command registry at start-up, the system part
// first, then the engine commands of every subsystem. Main thread, once.
#pragma once

namespace tsumugi::app {

void registerAllCommands();

}  // namespace tsumugi::app
