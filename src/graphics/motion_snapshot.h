// The snapshot parts of animation: "ScQ" (the screen shake) and "ScXYWH" (the screen view), and
// one "ImageA%d_%d" ... "ImageRZ%d_%d" line per keyframe of each sprite's motions. Saved start
// times are elapsed times re-based on the restore clock; a restored motion replays from its
// first keyframe (the sprite's line holds that keyframe's from value). The app layer calls these
// in its snapshot order; the sprites are restored before their motions. Main thread only.
#pragma once

#include "core/snapshot.h"

namespace tsumugi::graphics {

void writeScreenView(core::SnapshotWriter& out);
void restoreScreenView(const core::Snapshot& in, core::RestoreContext& context);

void writeMotions(core::SnapshotWriter& out);
void restoreMotions(const core::Snapshot& in, core::RestoreContext& context);

}  // namespace tsumugi::graphics
