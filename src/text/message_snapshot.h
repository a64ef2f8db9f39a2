// The snapshot parts of the message window and the backlog: every backlog entry's name tag,
// text and recorded sprites ("tagBuffer", "msgBuffer", "msgImage"), the per-entry lists
// ("msgScreenX" … "saveFlags"), the window's speeds, line rules and ring position ("Massage")
// and its geometry with the backlog's ("Window"). The fonts write "Font" between "Massage" and
// "Window", so each direction has two parts. The save system calls clearForRestore before a
// restore. Main thread only.
#pragma once

#include "core/snapshot.h"

namespace tsumugi::text {

void writeBacklogAndMessage(core::SnapshotWriter& out);
void writeWindowGeometry(core::SnapshotWriter& out);
void restoreBacklogAndMessage(const core::Snapshot& in, core::RestoreContext& context);
void restoreWindowGeometry(const core::Snapshot& in, core::RestoreContext& context);

// What a restore empties first: the message text, the window's visibility, the layout
// cursor, the stop, the auto deadline, the modes and the fast-forward; the next event wait
// reports the modes as off (mode event 1).
void clearForRestore();

}  // namespace tsumugi::text
