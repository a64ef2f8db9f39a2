/*
 * Checks the CRC-32 and CRC-64 functions against the usual "123456789" check values and against
 * bit-at-a-time references computed in the test. The reference loop covers every start offset from
 * 0 to 7 and every length, so both the word-sliced path and the byte tail are compared. Names are
 * hashed byte for byte, with no case or separator folding.
 */
#include "resources/hashes.h"

#include <gtest/gtest.h>

#include <string>

namespace tsumugi {
namespace {

TEST(Hashes, StandardCheckValues) {
  EXPECT_EQ(crc32_hash("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc64_hash("123456789"), 0x62EC59E3F1A4F00Aull);
  // An empty input gives 0, because the all-ones start and the final inversion cancel.
  EXPECT_EQ(crc32_hash(""), 0u);
  EXPECT_EQ(crc64_hash(""), 0u);
}

// The sliced loop must agree with the byte-at-a-time tail for every length and alignment.
TEST(Hashes, SlicedAndBytewiseAgree) {
  std::string text;
  for (int i = 0; i < 64; ++i) text += static_cast<char>(i * 37 + 11);
  for (size_t start = 0; start < 8; ++start) {
    for (size_t len = 0; start + len <= text.size(); ++len) {
      std::string_view part(text.data() + start, len);
      uint32_t c32 = ~0u;
      uint64_t c64 = ~0ull;
      for (unsigned char b : part) {
        c32 ^= b;
        // CRC-32 is the reflected form: bytes enter at the low end and the state shifts right.
        for (int k = 0; k < 8; ++k) c32 = (c32 & 1) ? (c32 >> 1) ^ 0xEDB88320u : c32 >> 1;
        // CRC-64 is not reflected: each byte enters at bits 56-63 and the state shifts left.
        c64 ^= static_cast<uint64_t>(b) << 56;
        for (int k = 0; k < 8; ++k)
          c64 = (c64 >> 63) ? (c64 << 1) ^ 0x42F0E1EBA9EA3693ull : c64 << 1;
      }
      ASSERT_EQ(crc32_hash(part), ~c32) << start << " " << len;
      // Both references start from all ones and are inverted at the end, as the library results
      // are.
      ASSERT_EQ(crc64_hash2(part.data(), part.size()), ~c64) << start << " " << len;
    }
  }
}

TEST(Hashes, NamesAreHashedAsExactBytes) {
  EXPECT_NE(crc64_hash("script/0.txt"), crc64_hash("Script/0.txt"));
  EXPECT_NE(crc64_hash("script/0.txt"), crc64_hash("script\\0.txt"));
  // The pointer-and-length form hashes the same bytes as the string form.
  EXPECT_EQ(crc32_hash2("abc", 3), crc32_hash("abc"));
}

}  // namespace
}  // namespace tsumugi
