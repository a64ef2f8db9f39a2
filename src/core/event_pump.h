// The engine's one-message pump: takes at most one message into `currentMessage`. Every
// waiting command calls it. Main thread only.
#pragma once

#include "platform/messages.h"

namespace tsumugi::core {

// False when the message was WM_QUIT (its code becomes the exit code); true otherwise,
// also when no message was waiting. Every other message is handed to the window procedure
// before pumpOne returns; it may consume the message (clear it). Input that the procedure
// leaves for the script's event waits is kept for the next pumpForPoll as well, so a sleep or
// any other wait that pumps never swallows a press or a key.
bool pumpOne();

// For a loop that reads the input itself (the effect loop): as pumpOne, but what it takes is
// the loop's and is not kept for the poll.
bool pumpOneOwnInput();

// The event poll's pump: input an earlier pumpOne kept comes first, oldest first (it has been
// dispatched already); otherwise as pumpOne, keeping nothing.
bool pumpForPoll();

// The window procedure that the pumps dispatch to (set while the main window exists), and the
// test of which messages it leaves for the event poll (null: none). Null procedure: no window,
// and the kept input goes with it.
void setWindowProcedure(void (*procedure)(platform::Message& message),
                        bool (*forPoll)(const platform::Message& message) = nullptr);

}  // namespace tsumugi::core
