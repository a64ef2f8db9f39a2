// The saved state of the game in one place: the order in which the subsystems' snapshot parts
// write their keys, and the order in which a restore reads them back. The lists live in
// snapshot_parts.cpp; a subsystem with state to save adds its part there. Each part sits beside
// the state it saves and knows only its own keys; the save system (slots, commands, the whole
// restore sequence around these steps) builds on the two functions below. Main thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/snapshot.h"

namespace tsumugi::app {

struct SnapshotWritePart {
  std::string_view part;
  void (*write)(core::SnapshotWriter& out);
};

struct SnapshotRestorePart {
  std::string_view part;
  void (*restore)(const core::Snapshot& in, core::RestoreContext& context);
};

std::span<const SnapshotWritePart> snapshotWriteOrder();
std::span<const SnapshotRestorePart> snapshotRestoreOrder();

// The snapshot text of the running game: every part, in the writing order.
std::string takeSnapshot();
// Every part restored from the text, in the restore order; what was found damaged is noted in
// the context.
void restoreSnapshot(const core::Snapshot& in, core::RestoreContext& context);

// Gives the save system these two and the backlog's going back (start-up, through the
// lifecycle reset).
void installSaveLinks();

}  // namespace tsumugi::app
