// Save slot files: their names ("save003.dat"), reading one whole (raw, or a little-endian u32
// length and a zlib stream) into its text, and the text's layout: pushed snapshots, each with
// its "Comment=" line, separated by lines holding only a backquote, then the current snapshot
// and its "Comment=" line. The engine's save commands and `tsumugi-tool save` read slots here,
// so both give the same message for a damaged slot. Writing goes through the engine's atomic
// data-file writer (resources/file_loading.h). Pure functions and file reads: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/snapshot.h"
#include "platform/result.h"

namespace tsumugi::save {

// The largest slot text, whole: what a snapshot may be, so every slot written can be read.
inline constexpr size_t kMaxSlotTextBytes = core::kMaxSnapshotBytes;

// "save" + the slot number in at least three digits + ".dat" (compressed) or ".txt".
std::string slotFileName(int64_t slot, bool compressed);

// The text of a slot file. The error is the message for the player (engine text) naming the
// file: a file that is missing or unreadable, empty, larger than a slot can be, cut short,
// whose stream does not inflate to exactly its declared length, or whose text is too large.
Result<std::string> readSlotFile(const std::filesystem::path& path, bool compressed);

// The snapshots of a slot text: cut at every line that holds only a backquote. Each piece
// keeps its lines with their line feeds; a text without such lines is one piece.
std::vector<std::string_view> splitSnapshots(std::string_view text);
// The pieces joined again with backquote lines.
std::string joinSnapshots(const std::vector<std::string_view>& pieces);

// "Comment=" + comment + line feed.
std::string commentLine(std::string_view comment);

}  // namespace tsumugi::save
