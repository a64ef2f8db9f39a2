// The engine's one-message pump: takes at most one message into `currentMessage`. Every
// waiting command calls it. Main thread only.
#pragma once

#include "platform/messages.h"

namespace tsumugi::core {

// False when the message was WM_QUIT (its code becomes the exit code); true otherwise,
// also when no message was waiting. Every other message is handed to the window procedure
// before pumpOne returns; it may consume the message (clear it).
bool pumpOne();

// The window procedure that pumpOne dispatches to (set while the main window exists).
void setWindowProcedure(void (*procedure)(platform::Message& message));

}  // namespace tsumugi::core
