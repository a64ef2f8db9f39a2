/*
 * Implements the two XOR scramblings of archive payloads; both are their own inverse, so the same
 * call scrambles and restores.
 */
#include "resources/archive_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tsumugi {

void scrambleByName(std::string_view name, uint32_t resourceSize, uint8_t* buffer,
                    uint32_t bytesInBuffer) {
  if (name.size() < 2) return;
  // Example: name "ab.c", resourceSize 100 gives chunk 25: bytes 0-24 XOR 'a', 25-49 'b', 50-74
  // '.', 75-99 untouched. A resourceSize below the name length gives chunk 0 and changes nothing.
  const uint64_t chunk = resourceSize / name.size();
  uint64_t pos = 0;
  for (size_t j = 0; j + 1 < name.size() && pos < bytesInBuffer; ++j) {
    const uint64_t end = std::min<uint64_t>(pos + chunk, bytesInBuffer);
    const auto key = static_cast<uint8_t>(name[j]);
    for (; pos < end; ++pos) buffer[pos] ^= key;
  }
}

void scramblePackedWords(uint32_t key, uint8_t* bytes, size_t size) {
  if constexpr (std::endian::native == std::endian::big) key = __builtin_bswap32(key);
  const size_t words = size / 4;
  for (size_t i = 0; i < words; ++i) {
    uint32_t w;
    std::memcpy(&w, bytes + 4 * i, 4);
    w ^= key;
    std::memcpy(bytes + 4 * i, &w, 4);
  }
}

}  // namespace tsumugi
