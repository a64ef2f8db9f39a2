// The text layer's module resets, in order: the message window, the backlog, already-read state,
// the fonts and glyph strings.
#pragma once

#include <span>

#include "core/module_resets.h"

namespace tsumugi::text {

std::span<const core::ModuleReset> textResets();

}  // namespace tsumugi::text
