// Script commands of the sprites: loading and deleting (sp, sp_cut, sp_mask, sp_st, spg,
// sp_reload, sp_d, sp_dx, sp_ref), geometry and appearance setters, draw-list membership,
// load-time colour adjustments, saving a sprite's image (sp_sv), the getters, and whether a name
// is a named transition (existStretch). Every command
// checks the sprite number and reports a number outside 0..999. Main thread only.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::graphics {

std::span<const script::CommandRow> spriteCommands();

}  // namespace tsumugi::graphics
