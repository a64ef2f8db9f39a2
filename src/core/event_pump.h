// The engine's one-message pump: takes at most one message into `currentMessage`. Every
// waiting command calls it. Main thread only.
#pragma once

namespace tsumugi::core {

// False when the message was WM_QUIT (its code becomes the exit code); true otherwise,
// also when no message was waiting.
bool pumpOne();

}  // namespace tsumugi::core
