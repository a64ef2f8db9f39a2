/*
 * Tests parseKeyValueText, which turns "key = value" lines into a KeyValueText. Its find returns a
 * key's comma-separated elements, or null when the key is absent, and its first returns the first
 * element. A parameterised table covers blanks, quoting, repeated keys, ignored lines and the
 * length limits. Separate tests cover values with an inner '=', the longest value accepted, and a
 * lead byte that swallows the line feed.
 */
#include "settings/key_value_text.h"

#include <gtest/gtest.h>

namespace tsumugi::settings {
namespace {

using Elements = KeyValueText::Elements;

struct LineCase {
  const char* name;
  std::string text;
  std::string key;
  const Elements* expected;  // null: the key must be absent
};

const Elements kOne{"1"};
// Only the value as a whole is trimmed, so " b" keeps its leading blank, and empty fields, the
// trailing one included, stay as elements.
const Elements kList{"a", " b", "", "c", ""};
const Elements kQuoted{"a, b, c"};
const Elements kEmpty{""};
const Elements kTrimmed{"value with inner  blanks"};
const Elements kLater{"second"};
const Elements kHalfQuoted{"\"a", "b"};
const Elements kDoubleByte{"\x81\x3D\x82\x2C"};  // '=' and ',' as second bytes stay inside

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyValueLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(KeyValueLines, ParseAsTheFormatSays) {
  const LineCase& c = GetParam();
  KeyValueText kv = parseKeyValueText(c.text);
  const Elements* got = kv.find(c.key);
  if (c.expected == nullptr) {
    EXPECT_EQ(got, nullptr);
  } else {
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, *c.expected);
  }
}

// Limits from the rows: a 255-byte key is kept and a 256-byte key is dropped; a 65536-byte value
// is dropped, while a quoted 65533-byte value of 65535 bytes in all is kept. A quote counts only
// when it closes the value, and a final line with no line feed is never read.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyValueLines,
    ::testing::Values(
        LineCase{"SpacesAroundEquals", "Key = 1\r\n", "Key", &kOne},
        LineCase{"NoSpaces", "Key=1\n", "Key", &kOne},
        LineCase{"TabsAndCarriageReturns", "\t Key\t=\t1 \r\r\n", "Key", &kOne},
        LineCase{"CommaList", "L=a, b,,c,\n", "L", &kList},
        LineCase{"QuotedIsOneElement", "Q = \"a, b, c\"\n", "Q", &kQuoted},
        LineCase{"OneQuoteIsNotQuoting", "Q=\"a,b\n", "Q", &kHalfQuoted},
        LineCase{"EmptyValueIsOneEmptyElement", "E =\n", "E", &kEmpty},
        LineCase{"InnerBlanksKept", "T =  value with inner  blanks  \n", "T", &kTrimmed},
        LineCase{"LaterLineReplaces", "K=first\nK=second\n", "K", &kLater},
        LineCase{"OnlyTheFirstEqualsSplits", "Integer=s_a=1\n", "Integer=s_a", nullptr},
        LineCase{"LastLineWithoutLineFeedIgnored", "K=1\nLast=2", "Last", nullptr},
        LineCase{"LineWithoutEqualsIgnored", "no equals here\nK=1\n", "no equals here", nullptr},
        LineCase{"DoubleByteSecondBytesAreNotPunctuation", "D=\x81\x3D\x82\x2C\n", "D",
                 &kDoubleByte},
        LineCase{"LongestKeyAccepted", std::string(255, 'k') + "=1\n", std::string(255, 'k'),
                 &kOne},
        LineCase{"LongerKeyIgnored", std::string(256, 'k') + "=1\n", std::string(256, 'k'),
                 nullptr},
        LineCase{"LongerValueIgnored", "V=" + std::string(65536, 'v') + "\n", "V", nullptr}));

TEST(KeyValueText, AssignmentListsKeepTheirInnerEquals) {
  KeyValueText kv = parseKeyValueText("Integer=s_a=1,s_b=-2,\r\n");
  ASSERT_NE(kv.find("Integer"), nullptr);
  // Only the first '=' separates key from value, so each element keeps its own "name=value" text.
  EXPECT_EQ(*kv.find("Integer"), (Elements{"s_a=1", "s_b=-2", ""}));
  EXPECT_EQ(*kv.first("Integer"), "s_a=1");
}

TEST(KeyValueText, LongestValueAccepted) {
  KeyValueText kv = parseKeyValueText("V=\"" + std::string(65533, 'v') + "\"\n");
  ASSERT_NE(kv.first("V"), nullptr);
  EXPECT_EQ(kv.first("V")->size(), 65533u);
}

TEST(KeyValueText, ALeadByteBeforeTheLineFeedSwallowsIt) {
  // The line feed is the second byte of a double-byte character, so the line runs on.
  KeyValueText kv = parseKeyValueText("A=x\x81\nB=2\n");
  ASSERT_NE(kv.first("A"), nullptr);
  // B=2 ends up inside A's value, and no key B is stored.
  EXPECT_EQ(*kv.first("A"), "x\x81\nB=2");
  EXPECT_EQ(kv.find("B"), nullptr);
}

}  // namespace
}  // namespace tsumugi::settings
