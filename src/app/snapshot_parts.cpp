#include "app/snapshot_parts.h"

#include "graphics/motion_snapshot.h"
#include "graphics/sprite_snapshot.h"
#include "movie/sequence_commands.h"
#include "save/save_state.h"
#include "script/interpreter.h"
#include "script/persistent_variables.h"
#include "sound/sound_commands.h"
#include "text/message_snapshot.h"
#include "text/text_fonts.h"

namespace tsumugi::app {
namespace {

// The keys in the order the text holds them.
constexpr SnapshotWritePart kWriteOrder[] = {
    {"screen shake and view: ScQ, ScXYWH", graphics::writeScreenView},
    {"sprite motions: ImageA ... ImageRZ", graphics::writeMotions},
    {"sprites: Image, ImageClip", graphics::writeSprites},
    {"frame sequences: ImageF", movie::writeSequences},
    {"sound channels 1-9: Sound", sound::writeSoundChannels},
    {"backlog and message window: tagBuffer, msgBuffer, msgImage, msg..., saveFlags, Massage",
     text::writeBacklogAndMessage},
    {"fonts: Font", text::writeFontSnapshot},
    {"message window geometry: Window", text::writeWindowGeometry},
    {"g_ variables: Integer, String", script::writeVariables},
    {"script position: File, FilePos", script::writeScriptPosition},
    // "File2" and "Comment": the save system.
};

// The order a restore rebuilds the state in. The save system has parsed the whole text first,
// emptied the current snapshot and holds snapshots back until the last part has run. Every
// part re-bases saved elapsed times on the context's clock.
constexpr SnapshotRestorePart kRestoreOrder[] = {
    // First what a restore drops whatever the text holds: the message text, the modes, the
    // call stack (with the position), delayed sound commands.
    {"delayed sound commands dropped",
     [](const core::Snapshot&, core::RestoreContext&) { sound::dropDelayedSoundCommands(); }},
    {"screen shake and view", graphics::restoreScreenView},
    {"sprites", graphics::restoreSprites},
    {"sprite motions", graphics::restoreMotions},
    {"backlog and message window", text::restoreBacklogAndMessage},
    {"fonts", text::restoreFontSnapshot},
    {"message window geometry", text::restoreWindowGeometry},
    {"g_ variables", script::restoreVariables},
    {"script position", script::restoreScriptPosition},
    // "Comment": the save system.
    {"sound channels 1-9", sound::restoreSoundChannels},
    // The line the run goes on at marked as read, with the backlog.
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

void installSaveLinks() {
  // The backlog's links come with the backlog.
  save::installSnapshotLinks({takeSnapshot, restoreSnapshot, nullptr, nullptr});
}

}  // namespace tsumugi::app
