/*
 * Checks ByteReader, a cursor over a byte range, against one fixed ten-byte buffer. It covers
 * reads in both byte orders, a failure flag that sticks once a read runs past the end, sub-readers
 * cut from the cursor or from an absolute offset, and seeking. Each test builds fresh readers, so
 * every one starts at position zero.
 */
#include "core/byte_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace tsumugi {
namespace {

constexpr std::array<uint8_t, 10> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05,
                                            0x06, 0x07, 0x08, 0x09, 0xFF};

TEST(ByteReader, ReadsBothByteOrders) {
  ByteReader le(kBytes.data(), kBytes.size());
  // Bytes 01 02 read little-endian give 0x0201. The next four-byte read continues at offset 2, so
  // bytes 03..06 give 0x06050403.
  EXPECT_EQ(le.readU16Le(), 0x0201);
  EXPECT_EQ(le.readU32Le(), 0x06050403u);
  ByteReader be(kBytes.data(), kBytes.size());
  EXPECT_EQ(be.readU16Be(), 0x0102);
  EXPECT_EQ(be.readU32Be(), 0x03040506u);
  ByteReader wide(kBytes.data(), kBytes.size());
  EXPECT_EQ(wide.readU64Le(), 0x0807060504030201ull);
  EXPECT_EQ(wide.readU8(), 0x09);
  // The last byte, 0xFF, read as signed is -1. All ten bytes are now used, so the reader is at its
  // end without having failed.
  EXPECT_EQ(wide.readI8(), -1);
  EXPECT_TRUE(wide.atEnd());
  EXPECT_TRUE(wide.ok());
}

TEST(ByteReader, ShortReadIsStickyAndMovesNothing) {
  ByteReader r(kBytes.data(), kBytes.size());
  r.skip(8);
  // At position 8 only two bytes remain, so a four-byte read fails, returns 0 and leaves the
  // position where it was.
  EXPECT_EQ(r.readU32Le(), 0u);
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.position(), 8u);
  // Once failed, even reads that would fit return zero.
  EXPECT_EQ(r.readU8(), 0);
  std::array<uint8_t, 4> out{1, 1, 1, 1};
  EXPECT_FALSE(r.read(out.data(), out.size()));
  // A failed bulk read also zeroes the caller's buffer, not just its return value.
  EXPECT_EQ(out, (std::array<uint8_t, 4>{}));
}

TEST(ByteReader, SubReadersAreBoundedByTheirChunk) {
  ByteReader r(kBytes.data(), kBytes.size());
  r.skip(2);
  // sub(3) takes bytes 2..4 as a reader of its own and moves the parent past them to 5.
  ByteReader chunk = r.sub(3);
  EXPECT_EQ(r.position(), 5u);
  EXPECT_EQ(chunk.size(), 3u);
  EXPECT_EQ(chunk.readU16Le(), 0x0403);
  // The chunk has one byte left, so this read fails inside the chunk only and the parent stays
  // good.
  EXPECT_EQ(chunk.readU16Le(), 0);
  EXPECT_TRUE(chunk.failed());
  EXPECT_TRUE(r.ok());

  // subAt needs offset plus length to be at most 10: 4+6 and 10+0 fit, 4+7 does not. Refused subAt
  // calls leave the parent good, unlike sub below.
  EXPECT_TRUE(r.subAt(4, 6).ok());
  EXPECT_TRUE(r.subAt(10, 0).ok());
  // Offsets that would wrap a 32- or 64-bit sum are refused.
  EXPECT_TRUE(r.subAt(4, 7).failed());
  EXPECT_TRUE(r.subAt(0xFFFFFFFFull, 2).failed());
  EXPECT_TRUE(r.subAt(2, UINT64_MAX).failed());
  EXPECT_TRUE(r.ok());
  // At position 5, six bytes is more than the five left, and unlike subAt this marks the parent
  // itself failed.
  EXPECT_TRUE(r.sub(6).failed());
  EXPECT_TRUE(r.failed());
}

TEST(ByteReader, SeekAndViews) {
  ByteReader r(kBytes.data(), kBytes.size());
  // Seeking to exactly the size is allowed, while seeking past it (11 below) fails.
  r.seek(10);
  EXPECT_TRUE(r.atEnd());
  EXPECT_TRUE(r.bytes(0).empty());
  EXPECT_TRUE(r.ok());
  r.seek(1);
  EXPECT_EQ(r.peekU8(), 0x02);
  EXPECT_EQ(r.text(2), std::string_view("\x02\x03", 2));
  r.seek(11);
  EXPECT_TRUE(r.failed());
  // A default-constructed reader has no bytes, so its first read fails.
  ByteReader empty;
  EXPECT_EQ(empty.readU8(), 0);
  EXPECT_TRUE(empty.failed());
}

}  // namespace
}  // namespace tsumugi
