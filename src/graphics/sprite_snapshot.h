// The snapshot part of the sprites: one "Image%d" line per existing sprite (the sprite's record
// and its front image's properties) and, when the sprite was cut on load, an "ImageClip%d" line.
// A restore releases every sprite and rebuilds each saved one from its source (file, canvas or
// render target) with its saved properties, draw order and parent, shown at once.
// The app layer calls these in its snapshot order. Main thread only (GL calls).
#pragma once

#include <cstdint>
#include <string>

#include "core/snapshot.h"

namespace tsumugi::graphics {

void writeSprites(core::SnapshotWriter& out);

// A frame-sequence sprite is rebuilt by the movie side from its own line: sprite n, its file and
// display flags. False, noted, when it cannot be. Installed by the movie side; without it such
// sprites are noted and left out.
using SequenceRestorer = bool (*)(int n, const std::string& file, uint32_t flags,
                                  const core::Snapshot& in, core::RestoreContext& context);
void setSequenceRestorer(SequenceRestorer restorer);
void restoreSprites(const core::Snapshot& in, core::RestoreContext& context);

}  // namespace tsumugi::graphics
