/*
 * Tests the number writers in bases 10, 16 and 32 for 32- and 64-bit values, the double and float
 * writers, and the readers. Each writer fills a kNumberTextCapacity buffer and returns it; the
 * *tos* forms return std::string. Doubles are written to at most six decimals with trailing zeros
 * dropped. The readers skip leading blanks and a sign but never stop early: every following byte
 * is folded in as a digit, which the expected values here depend on.
 */
#include "resources/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tsumugi {
namespace {

TEST(NumberText, Writers) {
  char b[kNumberTextCapacity];
  EXPECT_STREQ(itoa10(0, b), "0");
  EXPECT_STREQ(itoa10(-5, b), "-5");
  // The most negative int32 is written in full, without overflowing on negation.
  EXPECT_STREQ(itoa10(std::numeric_limits<int32_t>::min(), b), "-2147483648");
  EXPECT_STREQ(itoa16(255, b), "FF");
  // -1 is written as its 32-bit two's complement pattern.
  EXPECT_STREQ(itoa16(-1, b), "FFFFFFFF");
  // Base 32 uses digits up to V: 1023 = 31*32 + 31.
  EXPECT_STREQ(itoa32(1023, b), "VV");
  EXPECT_STREQ(ulltoa32(32, b), "10");
  EXPECT_STREQ(ulltoa16(0, b), "0");
  EXPECT_STREQ(ulltoa10(UINT64_MAX, b), "18446744073709551615");
  EXPECT_STREQ(lltoa10(std::numeric_limits<int64_t>::min(), b), "-9223372036854775808");
  EXPECT_STREQ(ultoa10(4294967295u, b), "4294967295");
  EXPECT_STREQ(ttoa10(7, b), "7");
  EXPECT_EQ(itos10(-42), "-42");
  EXPECT_EQ(ulltos16(0xABCDEFull), "ABCDEF");
}

TEST(NumberText, DecimalFractions) {
  struct Case {
    double value;
    const char* text;
  };
  // Six-decimal rounding turns 0.0000004 into 0 and 1.9999996 into 2, and a rounded or negative
  // zero prints with no sign.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-0.25, "-0.25"},
      {2.0, "2"},
      {0.1, "0.1"},
      {123.456789, "123.456789"},
      {0.0000004, "0"},
      {-0.0000004, "0"},
      {1.9999996, "2"},
      {-3.0000004, "-3"},
      {3e9, "3000000000"},
      {1234567.125, "1234567.125"},
  };
  for (const Case& c : cases) {
    char b[kNumberTextCapacity];
    EXPECT_STREQ(dtoa10(c.value, b), c.text) << c.value;
    EXPECT_EQ(dtos10(c.value), c.text) << c.value;
  }
  EXPECT_EQ(ftos10(0.5f), "0.5");
}

TEST(NumberText, ReadersAccumulateEveryByte) {
  EXPECT_EQ(atoi16("0x1F"), 31);
  EXPECT_EQ(atoi10(" -12"), -12);
  EXPECT_EQ(atoi10("\t+7"), 7);
  // 12*10 + 10 = 130.
  EXPECT_EQ(atoi10("12A"), 130);  // 'A' counts as 10: no stop at a non-digit
  // The blank counts as 0: (1*10 + 0)*10 + 2 = 102.
  EXPECT_EQ(atoi10("1 2"), 102);  // a blank after the digits counts as 0
  EXPECT_EQ(atoi10(""), 0);
  EXPECT_EQ(atoi10(nullptr), 0);
  // Lowercase is read too: v is 31, so "vv" gives 31*32 + 31.
  EXPECT_EQ(atoi32("vv"), 1023);
  EXPECT_EQ(atoull16("FFFFFFFFFFFFFFFF"), UINT64_MAX);
  EXPECT_EQ(atoll10("-9000000000"), -9000000000ll);
  EXPECT_EQ(atoul10("4294967295"), 4294967295u);
  EXPECT_DOUBLE_EQ(atod10("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(atod10(" -0.25"), -0.25);
  EXPECT_DOUBLE_EQ(atod10("3.1415926535"), 3.1415926535);  // more digits than 32 bits hold
  EXPECT_FLOAT_EQ(atof10("2.5"), 2.5f);
  // The view is 4 bytes long, but reading stops at the embedded NUL, so the result is 42, not
  // 4209.
  EXPECT_EQ(stoi10(std::string_view("42\0"
                                    "9",
                                    4)),
            42);
  EXPECT_EQ(stoi10("123"), 123);
}

}  // namespace
}  // namespace tsumugi
