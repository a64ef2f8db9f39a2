// The on-disk layout of archive files, shared by the engine's index reader and the archive
// tool's writer so the two can never disagree. Integers are little-endian without padding:
//
//   legacy: u32 count ^ LegacyIndexKey, then the entries
//   ACV1:   u32 "ACV1", u32 count ^ Acv1IndexKey, then the entries
//   entry (21 bytes): u64 nameHash, u8 flags ^ hash, u32 offset ^ hash ^ offsetKey,
//                     u32 storedSize ^ hash, u32 unpackedSize ^ hash
//
// where "^ hash" uses the low byte or low 32 bits of nameHash and offsetKey is Acv1IndexKey in
// the ACV1 layout and 0 in the legacy one. Payloads follow anywhere after the index. Constants
// and pure functions only: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsumugi {

inline constexpr uint32_t LegacyIndexKey = 0x6B3A91D5u;
inline constexpr uint32_t Acv1IndexKey = 0x2F81C64Eu;
inline constexpr uint32_t kAcv1Magic = 0x31564341u;  // "ACV1"

inline constexpr size_t kIndexEntrySize = 21;

// A deflate stream cannot expand more than 1032-fold (a 258-byte match in two bits), so a
// declared unpacked size beyond that marks damaged data; this bounds every allocation a packed
// entry or data file can ask for.
inline constexpr uint64_t kMaxInflateRatio = 1032;

// Entry flags. Packed: a zlib stream whose whole 32-bit words are XORed with the low 32 bits of
// the name hash. Without the packed bit, any nonzero flags mean the plain bytes are scrambled by
// the name's bytes; flags 0 are plain bytes as stored.
inline constexpr uint8_t kFlagPacked = 2;
inline constexpr uint8_t kFlagScrambled = 1;

constexpr bool isPackedEntry(uint8_t flags) {
  return (flags & kFlagPacked) != 0;
}

// The offset and size of a plain entry are stored XORed with one byte of its name each, so the
// true values exist only for a caller who knows the name.
constexpr uint32_t nameOffsetByte(std::string_view name) {
  return name.empty() ? 0 : static_cast<unsigned char>(name[name.size() / 2]);
}
constexpr uint32_t nameSizeByte(std::string_view name) {
  return name.empty() ? 0 : static_cast<unsigned char>(name[name.size() / 4]);
}

// Reverses (or applies; the operation is its own inverse) the name scrambling of a plain entry:
// the buffer is cut into chunks of resourceSize / length(name) bytes and chunk j is XORed with
// name[j], for every name byte but the last; the rest stays as stored. `buffer` holds the first
// `bytesInBuffer` bytes of the resource.
void scrambleByName(std::string_view name, uint32_t resourceSize, uint8_t* buffer,
                    uint32_t bytesInBuffer);

// XORs every whole 32-bit little-endian word of a packed payload with `key`; the 0 to 3 bytes
// after the last whole word stay as they are. Its own inverse.
void scramblePackedWords(uint32_t key, uint8_t* bytes, size_t size);

}  // namespace tsumugi
