// Script commands of sprite animation: the motion commands (sp_ax ... sp_am), the end commands
// (sp_ae, sp_aex ... sp_aes), sp_alv, and the sprites' own shakes (sp_qx, sp_qy). Every command
// checks the sprite number. Main thread only.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::graphics {

std::span<const script::CommandRow> motionCommands();

}  // namespace tsumugi::graphics
