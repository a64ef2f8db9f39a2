// The engine's one-message pump: takes at most one message into `currentMessage`. Every
// waiting command calls it. Main thread only.
#pragma once

namespace tsumugi::core {

// False when the message was WM_QUIT (its code becomes the exit code); true otherwise,
// also when no message was waiting.
bool pumpOne();

// Work that is due whenever time passes for the script: after each frame's commit and after
// each wait (delayed sound commands). Subsystems add their step once at start-up.
void addWaitHook(void (*hook)());
void runWaitHooks();
void clearWaitHooks();

}  // namespace tsumugi::core
