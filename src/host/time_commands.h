// The script's clock commands: sleep, getStartTime, getTimer, timeGetTime.
#pragma once

namespace tsumugi::host {

void registerTimeCommands();

}  // namespace tsumugi::host
