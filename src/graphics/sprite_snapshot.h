// The snapshot part of the sprites: one "Image%d" line per existing sprite (the sprite's record
// and its front image's properties) and, when the sprite was cut on load, an "ImageClip%d" line.
// A restore releases every sprite and rebuilds each saved one from its source (file, canvas or
// render target) with its saved properties, draw order and parent, shown at once.
// The app layer calls these in its snapshot order. Main thread only (GL calls).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

// A text sprite's saved record. The text module draws text sprites again: it installs the
// function that rebuilds one into the sprite's back slot (false when it could not); without one
// a text sprite is noted as not restored.
struct TextSpriteRecord {
  std::string_view text;
  std::string_view font;
  int pixelSize = 0;
  std::array<int32_t, 4> values{};  // style, colours 1-3
  uint32_t flags = 0;
};
using TextSpriteRestorer = bool (*)(int n, const TextSpriteRecord& record);
void setTextSpriteRestorer(TextSpriteRestorer restorer);

}  // namespace tsumugi::graphics
