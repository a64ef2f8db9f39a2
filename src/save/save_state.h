// SaveState: the current snapshot text, the pushed snapshots (for going back to an earlier
// message) and the save comment, with what takes, restores and moves between them. The save
// system knows no subsystem: the app installs the links that take a snapshot of the running
// game, restore one part by part, and reach the backlog. The push count and the save flag,
// which the backlog and the message window share, live in core/save_link.h.
// Every text here is bounded like a script string (64 MiB). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/snapshot.h"
#include "script/script_files.h"

namespace tsumugi::save {

// A backlog entry as a going back needs it: the pushed snapshot current when the entry
// started, and the script line of its text.
struct BacklogPosition {
  int snapshot = 0;
  script::ScriptKey scriptKey = 0;
  int line = 0;
};

struct SnapshotLinks {
  // The snapshot text of the running game, every part in the writing order.
  std::string (*take)() = nullptr;
  // Every part restored from the text, in the restore order.
  void (*restore)(const core::Snapshot& in, core::RestoreContext& context) = nullptr;
  // The backlog entry `back` messages before the current one; none when it holds no text.
  std::optional<BacklogPosition> (*backlogEntry)(int back) = nullptr;
  // The backlog's current entry moves one back (going back one pushed snapshot).
  void (*backlogStepBack)() = nullptr;
};
void installSnapshotLinks(const SnapshotLinks& links);

struct SaveState {
  std::string current;  // empty until makeSave or pushSave
  std::string pushed;   // every pushed snapshot with its "Comment=" line, "`" lines between
  std::string comment;
};
SaveState& saveState();
void resetSaveState();

// makeSave: the snapshot of the running game becomes the current snapshot (the frame's due work
// is run first). Nothing is taken while a restore runs. False (after reporting) when the text
// is over the bound.
bool makeSnapshot();

// pushSave: takes a snapshot, adds "File2" for a label ("*name"; reported when missing), and
// pushes it (append 0, or no snapshot pushed yet: it replaces them); the current snapshot is
// emptied.
void pushSnapshot(int append, std::string_view label);

// The content of a slot file: the pushed snapshots and a "`" line when there are any, the
// current snapshot, the comment line.
std::string slotContent();

// Restores a slot's text (its last snapshot, "File" preferred; the snapshots before it become
// the pushed ones). It is parsed whole before anything changes: a text that does not parse is
// reported with `source` and nothing changes.
bool restoreSlotText(std::string_view text, std::string_view source);

// popSave: n = -1 restores the newest pushed snapshot; n >= 0 goes back n messages in the
// backlog, restores the snapshot pushed before that message and fast-forwards to its line.
void popSnapshot(int n);

}  // namespace tsumugi::save
