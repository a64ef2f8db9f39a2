/*
 * Serializes named members into one archive buffer: a header and a zeroed index of fixed-size
 * slots come first, and each payload is appended behind them in member order. Each member's
 * payload is either zlib-compressed or raw (optionally scrambled by name). Its index slot then
 * gets fields masked with the low word of the name's CRC-64 hash.
 */
#include "resources/archive_writer.h"

#include <zlib.h>

#include <limits>

#include "resources/archive_format.h"
#include "resources/hashes.h"

namespace tsumugi {
namespace {

// Overwrites four bytes already present at `at`, little-endian; it never grows `out`, so the slot
// must exist first.
void putLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void putLe64(std::vector<uint8_t>& out, size_t at, uint64_t v) {
  putLe32(out, at, static_cast<uint32_t>(v));
  putLe32(out, at + 4, static_cast<uint32_t>(v >> 32));
}

std::vector<uint8_t> deflateLevel9(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(bytes.size());
  std::vector<uint8_t> out(size);
  // An empty result means zlib failed, and the caller treats it that way. On success the buffer
  // shrinks from compressBound to the real stream length.
  if (compress2(out.data(), &size, bytes.data(), bytes.size(), 9) != Z_OK) return {};
  out.resize(size);
  return out;
}

// Auto mode packs only what shrinks by more than a sixteenth: media that is already compressed
// gains nothing and would only cost an inflate per load.
bool worthPacking(size_t original, size_t packed) {
  // Example: original 1600 and packed 1500 gives 1500 + 93 = 1593 < 1600, so it packs; packed 1510
  // gives 1604 and stays plain.
  return packed + packed / 16 < original;
}

}  // namespace

Result<std::vector<uint8_t>> buildArchive(std::span<const ArchiveMember> members,
                                          ArchiveLayout layout) {
  if (members.size() > std::numeric_limits<uint32_t>::max()) {
    return Error{"too many files for one archive"};
  }
  const bool acv1 = layout == ArchiveLayout::Acv1;
  const size_t indexStart = acv1 ? 8 : 4;
  const auto count = static_cast<uint32_t>(members.size());
  // The index is allocated up front so payloads can be appended behind it while slot i is filled
  // by position.
  std::vector<uint8_t> out(indexStart + uint64_t{count} * kIndexEntrySize);
  if (acv1) {
    putLe32(out, 0, kAcv1Magic);
    putLe32(out, 4, count ^ Acv1IndexKey);
  } else {
    putLe32(out, 0, count ^ LegacyIndexKey);
  }
  // Only acv1 masks stored offsets with its key; XOR with 0 leaves legacy offsets unchanged.
  const uint32_t offsetKey = acv1 ? Acv1IndexKey : 0;

  for (size_t i = 0; i < members.size(); ++i) {
    const ArchiveMember& m = members[i];
    if (m.name.empty()) return Error{"a file has an empty name"};
    if (m.bytes.size() > std::numeric_limits<uint32_t>::max()) {
      return Error{m.name + " is larger than 4 GiB"};
    }
    const uint64_t hash = crc64_hash(m.name);
    const auto hashLow = static_cast<uint32_t>(hash);
    const auto size = static_cast<uint32_t>(m.bytes.size());

    std::vector<uint8_t> payload;
    uint8_t flags = 0;
    if (m.mode == EntryMode::Packed || m.mode == EntryMode::Auto) {
      payload = deflateLevel9(m.bytes);
      if (payload.empty()) return Error{"cannot compress " + m.name};
      // Packed always keeps the stream; Auto keeps it only when worthPacking agrees, else falls
      // through to the plain path.
      if (m.mode == EntryMode::Packed || worthPacking(m.bytes.size(), payload.size())) {
        flags = kFlagPacked;
      } else {
        payload.clear();
      }
    }
    if (flags != kFlagPacked) {
      payload = m.bytes;
      if (m.mode == EntryMode::Scrambled) {
        flags = kFlagScrambled;
        scrambleByName(m.name, size, payload.data(), size);
      }
    }

    // Each payload starts at the current end, so the first begins right after the index.
    const uint64_t offset = out.size();
    if (offset + payload.size() > std::numeric_limits<uint32_t>::max()) {
      return Error{"the archive would be larger than 4 GiB (at " + m.name + ")"};
    }
    auto storedOffset = static_cast<uint32_t>(offset);
    auto storedSize = static_cast<uint32_t>(payload.size());
    // Packed entries scramble the payload words; other entries keep their payload and instead mask
    // offset and size with name-derived bytes.
    if (flags == kFlagPacked) {
      scramblePackedWords(hashLow ^ m.extraWordKey, payload.data(), payload.size());
    } else {
      storedOffset ^= nameOffsetByte(m.name);
      storedSize ^= nameSizeByte(m.name);
    }
    out.insert(out.end(), payload.begin(), payload.end());

    // Slot layout: hash at 0, flags at 8, offset at 9, stored size at 13, unpacked size at 17.
    const size_t at = indexStart + i * kIndexEntrySize;
    putLe64(out, at, hash);
    out[at + 8] = static_cast<uint8_t>(flags ^ (hashLow & 0xFF));
    putLe32(out, at + 9, storedOffset ^ hashLow ^ offsetKey);
    putLe32(out, at + 13, storedSize ^ hashLow);
    putLe32(out, at + 17, size ^ hashLow);
  }
  return out;
}

Result<ArchiveLayout> layoutNamed(std::string_view name) {
  if (name == "legacy") return ArchiveLayout::Legacy;
  if (name == "acv1") return ArchiveLayout::Acv1;
  return Error{"unknown layout \"" + std::string(name) + "\" (legacy or acv1)"};
}

}  // namespace tsumugi
