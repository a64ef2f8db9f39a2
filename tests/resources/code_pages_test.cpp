#include "resources/code_pages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "resources/double_byte.h"
#include "resources/fast_math.h"

namespace tsumugi {
namespace {

TEST(DoubleByte, SecondBytesAreNeverPunctuation) {
  // 0x955C is a kanji whose second byte is '\'; 0x8A3A ends in ':'.
  EXPECT_EQ(findSingleByte("\x95\x5C/x", '\\'), std::string_view::npos);
  EXPECT_EQ(findSingleByte("\x95\x5C/x", '/'), 2u);
  EXPECT_EQ(findSingleByte("\x8A:a:b", ':'), 3u);
  EXPECT_EQ(findSingleByte("a:b", ':'), 1u);
}

TEST(CodePages, TablesFollowTheDocumentedMapping) {
  const CodePageTables& t = cp932Tables();
  EXPECT_EQ(t.singleToUnicode['A'], u'A');
  EXPECT_EQ(t.singleToUnicode[0x5C], 0x5C);
  EXPECT_EQ(t.singleToUnicode[0x7F], 0);
  EXPECT_EQ(t.singleToUnicode[0x80], 0);
  EXPECT_EQ(t.singleToUnicode[0xA1], 0xFF61);
  EXPECT_EQ(t.singleToUnicode[0xDF], 0xFF9F);
  EXPECT_EQ(t.doubleToUnicode[0x82A0], 0x3042);  // hiragana a
  EXPECT_EQ(t.doubleToUnicode[0x81CA], 0x00AC);
  EXPECT_EQ(t.doubleToUnicode[0xF040], 0);  // user-defined area
  EXPECT_EQ(t.doubleToUnicode[0xEEF9], 0xFFE2);
  EXPECT_EQ(t.unicodeToCodePage[0x00AC], 0x81CA);
  EXPECT_EQ(t.unicodeToCodePage[0xFFE2], 0xEEF9);
  EXPECT_EQ(t.unicodeToCodePage[0x00A5], 0x5C);
  EXPECT_EQ(t.unicodeToCodePage[0x203E], 0x7E);
  EXPECT_EQ(t.unicodeToCodePage[0x2014], 0x815C);
  EXPECT_EQ(t.unicodeToCodePage[0xE000], 0);
  EXPECT_EQ(t.unicodeToCodePage[0x7F], 0);
  EXPECT_EQ(t.unicodeToCodePage[0x3042], 0x82A0);
  EXPECT_EQ(t.unicodeToCodePage[0xFF61], 0xA1);
  // Characters with two codes encode as Windows does: the JIS row before the NEC row 13
  // duplicate, the IBM extension before its NEC-selected copy.
  EXPECT_EQ(t.unicodeToCodePage[0x2252], 0x81E0);
  EXPECT_EQ(t.unicodeToCodePage[0x2170], 0xFA40);

  const CodePageTables& gbk = gbkTables();
  EXPECT_EQ(gbk.doubleToUnicode[0xB0A1], 0x554A);  // the first GB2312 hanzi
  EXPECT_EQ(gbk.doubleToUnicode[0xC4E3], 0x4F60);
  EXPECT_EQ(gbk.singleToUnicode['a'], u'a');
}

TEST(CodePages, Conversions) {
  const std::string sjis = "A\x82\xA0\xB1\x81\xCA";  // A, hiragana a, half-width a, not sign
  const std::u16string utf16 = u"A\u3042\uFF71\u00AC";
  const std::string utf8 = "A\xE3\x81\x82\xEF\xBD\xB1\xC2\xAC";
  EXPECT_EQ(sjisToUtf16(sjis), utf16);
  EXPECT_EQ(sjisToUtf8(sjis), utf8);
  EXPECT_EQ(utf16ToSjis(utf16), sjis);
  EXPECT_EQ(utf16ToUtf8(utf16), utf8);
  EXPECT_EQ(utf8ToSjis(utf8), sjis);
  EXPECT_EQ(utf8ToUtf16(utf8), utf16);

  EXPECT_EQ(utf16ToSjis(u"\uFEFFab"), "ab");
  // Unmapped characters, a lone lead byte and a character beyond the BMP.
  EXPECT_EQ(sjisToUtf16("\xF0\x40x\x82"), u"\uFFFDx\uFFFD");
  EXPECT_EQ(utf8ToSjis("x\xF0\x9F\x98\x80y"), "x?y");
  EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(utf8ToUtf16("a\xC0\x80"
                        "b"),
            u"a\uFFFD\uFFFDb");  // overlong form
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
}

TEST(CodePages, ExportedFormsCountBytesAndTerminate) {
  const char sjis[] = "\x82\xA0z";
  uint32_t len = 3;
  char16_t* u16 = sjis_to_utf16(sjis, &len);
  ASSERT_NE(u16, nullptr);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(std::u16string(u16, 3), std::u16string(u"\u3042z\0", 3));
  uint32_t back = len;
  char* again = utf16_to_sjis(u16, &back);
  EXPECT_EQ(back, 3u);
  EXPECT_STREQ(again, sjis);
  std::free(u16);
  std::free(again);

  len = 3;
  char* u8 = sjis_to_utf8(sjis, &len);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(std::string(u8, 7), std::string("\xE3\x81\x82z\0\0\0", 7));
  std::free(u8);

  // In place: fits in 8 bytes (4 + 3 zero bytes), not in 6.
  char room[8] = "\x82\xA0z";
  len = 3;
  EXPECT_EQ(sjis_to_utf8_s(room, &len, sizeof room), room);
  EXPECT_EQ(std::string(room, 4), "\xE3\x81\x82z");
  char tight[6] = "\x82\xA0z";
  len = 3;
  EXPECT_EQ(sjis_to_utf8_s(tight, &len, sizeof tight), nullptr);
}

TEST(CodePages, AResultBeyondA32BitLengthFailsInsteadOfWrapping) {
  // 1.4 GiB of half-width katakana become 4.2 GiB of UTF-8, whose length does not fit the
  // 32-bit length. The input is one 1 MiB page of 0xA1 bytes mapped over and over, so the test
  // needs no real memory for it.
  constexpr size_t kChunk = 1 << 20;
  constexpr size_t kChunks = 1400;
  const int fd = memfd_create("katakana", 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kChunk), 0);
  void* page = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(page, MAP_FAILED);
  std::memset(page, 0xA1, kChunk);
  munmap(page, kChunk);
  auto* base = static_cast<char*>(
      mmap(nullptr, kChunk * kChunks, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  for (size_t i = 0; i < kChunks; ++i) {
    ASSERT_NE(mmap(base + i * kChunk, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0),
              MAP_FAILED);
  }
  close(fd);
  uint32_t len = static_cast<uint32_t>(kChunk * kChunks);
  char* converted = sjis_to_utf8(base, &len);
  EXPECT_EQ(converted, nullptr);
  std::free(converted);
  munmap(base, kChunk * kChunks);
}

TEST(FastMath, ArctangentByOctant) {
  constexpr float kPi = std::numbers::pi_v<float>;
  EXPECT_NEAR(atan2_fast(1, 1), kPi / 4, 1e-6);
  EXPECT_FLOAT_EQ(atan2_fast(0, -1), kPi);
  EXPECT_FLOAT_EQ(atan2_fast(0, 0), 0);
  for (int y = -5; y <= 5; ++y) {
    for (int x = -5; x <= 5; ++x) {
      if (x == 0 && y == 0) continue;
      // Truncation to 1/256 steps stays within a quarter degree of the true angle.
      EXPECT_NEAR(atan2_fast(y * 1000, x * 1000), std::atan2(y, x), 0.004) << y << "," << x;
    }
  }
  EXPECT_GT(atan2_fast(0, -5), 0);  // the range is (-pi, pi]
  EXPECT_FLOAT_EQ(sineTable()[16384], 1.0f);
  EXPECT_FLOAT_EQ(sineTable()[0], 0.0f);
}

}  // namespace
}  // namespace tsumugi
