/*
 * Checks inflateZlib on streams made by zlib's compress2 at level 9. A one-shot decode into a
 * buffer of the exact size must report the bytes written and consumed. A damaged, cut or empty
 * stream, or too little room, must fail.
 */
#include "core/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace tsumugi {
namespace {

// The buffer is sized by compressBound and then shrunk to the length that compress2 writes back
// through size.
std::vector<uint8_t> packed(const std::string& text) {
  std::vector<uint8_t> out(compressBound(uLong(text.size())));
  uLongf size = uLongf(out.size());
  compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9);
  out.resize(size);
  return out;
}

TEST(Inflate, OneShotIntoAKnownSize) {
  std::string text;
  // There are 2000 lines cycling through 37 numbers, so the text repeats enough to compress well.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 37) + "\n";
  const auto stream = packed(text);
  std::vector<uint8_t> out(text.size());
  auto result = inflateZlib(stream, out);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->written, text.size());
  EXPECT_EQ(result->consumed, stream.size());
  EXPECT_EQ(std::string(out.begin(), out.end()), text);

  // Trailing bytes after the stream are not its business: it says how much it used.
  auto withTail = stream;
  withTail.insert(withTail.end(), {1, 2, 3});
  // The three appended bytes are left unread, so consumed still equals the original stream's
  // length.
  result = inflateZlib(withTail, out);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->consumed, stream.size());
}

TEST(Inflate, RefusesDamageAndShortRoom) {
  const std::string text(5000, 'x');
  const auto stream = packed(text);
  // One byte too little room is a failure, not a truncated result.
  std::vector<uint8_t> small(text.size() - 1);
  EXPECT_FALSE(inflateZlib(stream, small).ok());
  std::vector<uint8_t> out(text.size());
  auto badChecksum = stream;
  // Flipping the last byte lands in the Adler-32 checksum that ends every zlib stream.
  badChecksum.back() ^= 1;
  EXPECT_FALSE(inflateZlib(badChecksum, out).ok());
  const std::vector<uint8_t> cut(stream.begin(), stream.begin() + long(stream.size() / 2));
  EXPECT_FALSE(inflateZlib(cut, out).ok());
  EXPECT_FALSE(inflateZlib({}, out).ok());
}

}  // namespace
}  // namespace tsumugi
