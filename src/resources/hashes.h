// Name hashes: CRC-32 (reflected, initial value and final XOR all ones) for command, label and
// user-command names, and CRC-64/WE (polynomial 0x42F0E1EBA9EA3693, not reflected, initial value
// and final XOR all ones) for resource and script names. The archive index, the script loader,
// the command registry and the plugin exports call these. Pure functions over constant tables:
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsumugi {

// The hash of the bytes of `text`, exactly as given: no case folding, no separator rewriting.
// The empty text hashes to 0 under both.
uint32_t crc32_hash(std::string_view text);
uint32_t crc32_hash2(const void* bytes, size_t length);

uint64_t crc64_hash(std::string_view text);
uint64_t crc64_hash2(const void* bytes, size_t length);

}  // namespace tsumugi
