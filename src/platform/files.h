// File-system access for the whole engine: whole-file reads with a size cap, the atomic write
// that every writer of the engine uses, appends for logs.
// Paths are UTF-8 (converted from engine text by the caller). Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tsumugi::platform {

// Reads a whole file, refusing files larger than maxBytes.
Result<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& path,
                                           uint64_t maxBytes = uint64_t{1} << 31);

// Replaces `path` with `bytes`: writes a temporary file in the same folder, flushes and fsyncs
// it, renames it over `path` and fsyncs the folder. On any failure the temporary file is removed
// and the previous file at `path` is left exactly as it was. Temporaries that earlier writers
// left in the folder when they were killed before their rename (their process is gone) are
// removed first.
Result<void> writeFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes);
inline Result<void> writeFileAtomic(const std::filesystem::path& path, std::string_view text) {
  return writeFileAtomic(path,
                         std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Copies `from` over `to` through a temporary file in the destination's folder, flushed and
// renamed, so a failed copy leaves any previous `to` exactly as it was.
Result<void> copyFileAtomic(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames `from` to `to`, atomically replacing `to`; across file systems, copyFileAtomic and
// then the removal of `from`.
Result<void> moveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Appends text to a file, creating it; failures are returned, never thrown.
Result<void> appendToFile(const std::filesystem::path& path, std::string_view text);

// Test hook: makes the next atomic write fail at the given step, as a full disk or a crash
// there would.
enum class AtomicWriteStep { None, Write, Sync, Rename };
void failNextAtomicWriteAt(AtomicWriteStep step);

}  // namespace tsumugi::platform
