#include "app/snapshot_parts.h"

#include "graphics/sprite_snapshot.h"
#include "script/interpreter.h"
#include "script/persistent_variables.h"
#include "sound/sound_commands.h"

namespace tsumugi::app {
namespace {

// The keys in the order the text holds them.
constexpr SnapshotWritePart kWriteOrder[] = {
    // "ScQ" and "ScXYWH": the screen shake and view, with the motions.
    {"sprites: Image, ImageClip", graphics::writeSprites},
    {"sound channels 1-9: Sound", sound::writeSoundChannels},
    // "tagBuffer", "msgBuffer", "msgImage", the per-entry "msg..." lists and "saveFlags": the
    // backlog; "Massage", "Font", "Window": the message window; with the text.
    {"g_ variables: Integer, String", script::writeVariables},
    {"script position: File", script::writeScriptPosition},
    // "File2" and "Comment": the save system.
};

// The order a restore rebuilds the state in. Before it, the save system empties what a restore
// replaces (the message text, the modes, the call stack, delayed sound commands).
constexpr SnapshotRestorePart kRestoreOrder[] = {
    // "ScQ", "ScXYWH": the screen shake and view, with the motions.
    {"sprites", graphics::restoreSprites},
    // The backlog, its per-entry lists, "Massage", "Font" and "Window", with the text.
    {"g_ variables", script::restoreVariables},
    {"script position", script::restoreScriptPosition},
    // "Comment": the save system.
    {"sound channels 1-9", sound::restoreSoundChannels},
    // Saved elapsed times re-based on the restore clock (shakes, motions), then the line shown
    // marked as read, with those subsystems.
};

}  // namespace

std::span<const SnapshotWritePart> snapshotWriteOrder() {
  return kWriteOrder;
}

std::span<const SnapshotRestorePart> snapshotRestoreOrder() {
  return kRestoreOrder;
}

std::string takeSnapshot() {
  core::SnapshotWriter out;
  for (const SnapshotWritePart& p : kWriteOrder) p.write(out);
  return out.finish();
}

void restoreSnapshot(const core::Snapshot& in, core::RestoreContext& context) {
  for (const SnapshotRestorePart& p : kRestoreOrder) p.restore(in, context);
}

}  // namespace tsumugi::app
