// Transitions: the `effect` command, which animates from the scene on screen (scene 0) to the
// one the sprite commands prepared (scene 1) over a duration, then commits, with one of five
// kinds: none, fade, a named wipe (wipes.h), a rule-image dissolve and a mosaic. Owns the effect
// loop (one message and one frame a pass, cancelled by a click, Enter, Ctrl or the wheel when
// the EffectCancel setting allows), the scene drawers 1 to 4 the renderer calls for its frames,
// and the look-ahead loading that runs beside an effect.
//
// Called by the command table, by the window (which installs the drawers and asks whether an
// effect runs) and by the app's wiring (the skip query). Main thread only.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::graphics {

// effect.
std::span<const script::CommandRow> effectCommands();

// Installs the transition drawers (scene drawers 1 to 4) into the renderer.
void installEffectDrawers();

// True while the effect loop runs (display-mode changes wait for its end).
bool effectRunning();

// The message window's skip state: while it says true, effects only commit. Null: never.
void setEffectSkipQuery(bool (*skipping)());

// Back to the start state (tests, shut-down).
void resetEffects();

}  // namespace tsumugi::graphics
