// The embedded external player: another program (a game engine's player) started by
// "executeUnity" with the game window's size and X11 id on its command line, its window found
// by its process id and re-parented into the game window, kept at the window's client size,
// asked to close when the game window is closed, watched by "liveUnity" and ended by
// "releaseUnity". At most one player is held. Without an X11 game window (Wayland only,
// headless) the process still runs and is tracked; its window is not embedded. Main thread.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::plugin {

// The longest parameter text a player is started with, in bytes.
inline constexpr size_t kPlayerParameterLimit = 255;
// How long executeUnity waits for the player's window.
inline constexpr int kPlayerWindowWaitMs = 10000;

std::span<const script::CommandRow> externalPlayerCommands();

// The game window is being closed: the player's window is asked to close as well.
void gameWindowClosing();
// Ends a held player (asked, then after one second ended): the start state.
void resetExternalPlayer();

}  // namespace tsumugi::plugin
