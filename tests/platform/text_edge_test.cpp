#include "platform/text_edge.h"

#include <gtest/gtest.h>

namespace tsumugi::platform {
namespace {

TEST(TextEdge, ConvertsBothWays) {
  struct Case {
    std::string engine;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"\x82\xA0\x82\xA2", "\xE3\x81\x82\xE3\x81\x84"},  // hiragana a, i
      {"\x8A\xBF\x8E\x9A", "\xE6\xBC\xA2\xE5\xAD\x97"},  // kanji
      {"1\x81\x46", "1\xEF\xBC\x9A"},                    // full-width colon
      {"\xB1", "\xEF\xBD\xB1"},                          // half-width katakana
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engineToUtf8(c.engine), c.utf8);
    EXPECT_EQ(utf8ToEngine(c.utf8), c.engine);
  }
  EXPECT_EQ(engineText(u8"開始"), "\x8A\x4A\x8E\x6E");
}

TEST(TextEdge, BadBytesAreReplacedNotFatal) {
  // A lone lead byte at the end, and a byte that is no character.
  EXPECT_EQ(engineToUtf8("a\x82"), "a\xEF\xBF\xBD");
  EXPECT_EQ(engineToUtf8("\xFF"
                         "b"),
            "\xEF\xBF\xBD"
            "b");
  // A character code page 932 lacks.
  EXPECT_EQ(utf8ToEngine("x\xF0\x9F\x98\x80y"), "x?y");
}

}  // namespace
}  // namespace tsumugi::platform
