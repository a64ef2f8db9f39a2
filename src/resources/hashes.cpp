/*
 * Computes CRC-32 and CRC-64 hashes of byte ranges from slice-by-8 tables built at compile time.
 * The CRC-32 register is reflected: it shifts right, reads input as little-endian words and takes
 * the first byte from the low bits. The CRC-64 register is not reflected: it shifts left, reads
 * big-endian words and takes the first byte from the top bits. Each update runs whole 8-byte
 * blocks through the eight tables, then finishes the tail one byte at a time with table 0. The
 * public entry points start the register at all ones and complement the result.
 */
#include "resources/hashes.h"

#include <array>
#include <bit>
#include <cstring>

namespace tsumugi {
namespace {

// Slice-by-8: table k advances a byte that still has k more bytes to pass through the register,
// so eight input bytes cost eight independent table reads per step.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;
using Crc64Tables = std::array<std::array<uint64_t, 256>, 8>;

// Table 0 is the plain byte table: each byte value is run through eight single-bit steps of the
// reflected register.
constexpr Crc32Tables makeCrc32Tables() {
  constexpr uint32_t kPoly = 0xEDB88320u;  // 0x04C11DB7 reflected
  Crc32Tables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
    t[0][b] = c;
  }
  for (size_t k = 1; k < 8; ++k) {
    // Each entry of table k is the table k-1 entry pushed through one more zero byte, which is
    // what lets a byte be placed k positions early in a block.
    for (size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  }
  return t;
}

constexpr Crc64Tables makeCrc64Tables() {
  constexpr uint64_t kPoly = 0x42F0E1EBA9EA3693ull;
  Crc64Tables t{};
  for (uint64_t b = 0; b < 256; ++b) {
    // The byte goes into the top eight bits because this register is processed most significant
    // bit first.
    uint64_t c = b << 56;
    for (int i = 0; i < 8; ++i) c = (c >> 63) ? (c << 1) ^ kPoly : c << 1;
    t[0][b] = c;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 56];
  }
  return t;
}

constexpr Crc32Tables kCrc32 = makeCrc32Tables();
constexpr Crc64Tables kCrc64 = makeCrc64Tables();

uint64_t loadLittle64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  // memcpy makes the read alignment-free, and the swap makes the result the same on either host
  // byte order.
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

uint64_t loadBig64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

uint32_t crc32Update(uint32_t crc, const unsigned char* p, size_t n) {
  while (n >= 8) {
    // Only the low 32 bits carry the register, so the first four bytes mix with it and the last
    // four enter as they are. The lowest byte has seven more bytes behind it, so it uses table 7.
    uint64_t x = loadLittle64(p) ^ crc;
    crc = kCrc32[7][x & 0xFF] ^ kCrc32[6][(x >> 8) & 0xFF] ^ kCrc32[5][(x >> 16) & 0xFF] ^
          kCrc32[4][(x >> 24) & 0xFF] ^ kCrc32[3][(x >> 32) & 0xFF] ^ kCrc32[2][(x >> 40) & 0xFF] ^
          kCrc32[1][(x >> 48) & 0xFF] ^ kCrc32[0][x >> 56];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = (crc >> 8) ^ kCrc32[0][(crc ^ *p++) & 0xFF];
  return crc;
}

uint64_t crc64Update(uint64_t crc, const unsigned char* p, size_t n) {
  while (n >= 8) {
    // The first input byte lands in the top eight bits of the big-endian word and uses table 7;
    // the last byte is in the low bits and uses table 0.
    uint64_t x = loadBig64(p) ^ crc;
    crc = kCrc64[7][x >> 56] ^ kCrc64[6][(x >> 48) & 0xFF] ^ kCrc64[5][(x >> 40) & 0xFF] ^
          kCrc64[4][(x >> 32) & 0xFF] ^ kCrc64[3][(x >> 24) & 0xFF] ^ kCrc64[2][(x >> 16) & 0xFF] ^
          kCrc64[1][(x >> 8) & 0xFF] ^ kCrc64[0][x & 0xFF];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = (crc << 8) ^ kCrc64[0][(crc >> 56) ^ *p++];
  return crc;
}

}  // namespace

uint32_t crc32_hash2(const void* bytes, size_t length) {
  // This gives the same 0 the full path would produce (~(~0u) is 0) without using `bytes` at all.
  if (length == 0) return 0;
  return ~crc32Update(~0u, static_cast<const unsigned char*>(bytes), length);
}

uint32_t crc32_hash(std::string_view text) {
  return crc32_hash2(text.data(), text.size());
}

uint64_t crc64_hash2(const void* bytes, size_t length) {
  if (length == 0) return 0;
  return ~crc64Update(~0ull, static_cast<const unsigned char*>(bytes), length);
}

uint64_t crc64_hash(std::string_view text) {
  return crc64_hash2(text.data(), text.size());
}

}  // namespace tsumugi
