// Script commands of the host side, in four families: the window (its size, title, full screen,
// aspect, wallpaper, multisampling and the find window), the frame (draw, draw2, draw3, fresh),
// input (event waits, keys, the pointer and the cursor picture) and buttons. Main thread.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::host {

std::span<const script::CommandRow> windowCommands();
std::span<const script::CommandRow> frameCommands();
std::span<const script::CommandRow> inputCommands();
std::span<const script::CommandRow> buttonCommands();

}  // namespace tsumugi::host
