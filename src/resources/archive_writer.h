// Writes archives in the layout the engine reads (archive_format.h): the archive tool packs game
// folders with it, and tests and benchmarks build their fixtures with it. Pure functions over
// memory: any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "resources/archive_index.h"

namespace tsumugi {

enum class EntryMode {
  Auto,       // packed when zlib saves space, else plain (already-compressed media stay plain)
  Packed,     // zlib stream, words XORed with the name hash
  Plain,      // bytes as they are
  Scrambled,  // plain bytes scrambled by the name
};

struct ArchiveMember {
  std::string name;  // engine text, '/' separators; the exact bytes the game will ask for
  std::vector<uint8_t> bytes;
  EntryMode mode = EntryMode::Auto;
  // XORed into the word key of a packed payload on top of the name hash; script archives mix in
  // the title key here. 0 for resource archives.
  uint32_t extraWordKey = 0;
};

// The layout called `name` ("legacy" or "acv1"), as the tool's --layout option and the fixtures
// spell it.
Result<ArchiveLayout> layoutNamed(std::string_view name);

// The bytes of an archive holding `members` in order (a repeated name is written twice; the
// later entry is the one the engine uses). Fails on an empty name or when the archive would
// pass 4 GiB.
Result<std::vector<uint8_t>> buildArchive(std::span<const ArchiveMember> members,
                                          ArchiveLayout layout);

}  // namespace tsumugi
