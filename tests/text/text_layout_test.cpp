#include "text/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tsumugi::text {
namespace {

// A proportional font: single bytes are as wide as a tenth of the size per letter index (a = 1,
// b = 2, ...), everything else half the size; two-byte characters the size.
class ProportionalMetrics final : public GlyphMetrics {
 public:
  bool fixedPitch() const override { return false; }
  int advance(uint16_t code, int fontSize) const override {
    if (code > 0xFF) return fontSize;
    if (code >= 'a' && code <= 'z') return (code - 'a' + 1) * fontSize / 10;
    return fontSize / 2;
  }
};

// Runs the in-text commands `n` and `i` as the window does; anything else is noted.
class FakeHost final : public LayoutHost {
 public:
  explicit FakeHost(TextLayout& layout) : layout_(layout) {}
  InTextOutcome runInTextCommand(std::string_view name, std::string_view arguments) override {
    calls += std::string(name) + "(" + std::string(arguments) + ")";
    if (name == "n") layout_.lineBreak();
    if (name == "i") layout_.setColumn(std::stoi(std::string(arguments)));
    if (name == "call") return InTextOutcome::Called;
    if (name == "jump") return InTextOutcome::Jumped;
    if (name == "quit") return InTextOutcome::Quit;
    return InTextOutcome::Continue;
  }
  void reportTextError(std::string_view message) override { errors.emplace_back(message); }
  void textStopped(int kind, int laidOut, int lineCount) override {
    stops += std::to_string(kind) + ":" + std::to_string(laidOut) + ":" +
             std::to_string(lineCount) + " ";
  }
  std::string calls;
  std::string stops;
  std::vector<std::string> errors;

 private:
  TextLayout& layout_;
};

// "c@x,y" per glyph; a two-byte character is written as J.
std::string cells(const LayoutState& s) {
  std::string out;
  for (const Glyph& g : s.glyphs) {
    if (!out.empty()) out += ' ';
    out += g.code > 0xFF ? 'J' : static_cast<char>(g.code);
    out += '@' + std::to_string(g.x) + ',' + std::to_string(g.y);
  }
  return out;
}

std::string rubyCells(const LayoutState& s) {
  std::string out;
  for (const RubyGlyph& r : s.ruby) {
    if (!out.empty()) out += ' ';
    out += static_cast<char>(r.code);
    out +=
        '@' + std::to_string(r.x) + ',' + std::to_string(r.y) + '/' + std::to_string(r.baseIndex);
  }
  return out;
}

// Shift_JIS: あ, 、, 。, 「.
const std::string A = "\x82\xA0";
const std::string kComma = "\x81\x41";
const std::string kStop = "\x81\x42";
const std::string kOpen = "\x81\x75";

struct LayoutCase {
  const char* what;
  std::string text;
  int charsPerLine;
  LayoutRules rules;
  bool proportional;
  std::string expectedCells;
  int expectedStop;
  std::string expectedLog;
};

// Font size 20 (pitch 20, a half-width column 10 pixels), line height 20 and gap 2 (line step
// 22), the text as a script line with no lines after it.
TEST(TextLayout, LaysOutCharactersBreaksLinesAndLogsThePage) {
  const LayoutRules plain;
  LayoutRules indentFirst;
  indentFirst.indentMode = 1;
  LayoutRules indentAfter;
  indentAfter.indentMode = 2;
  LayoutRules bracket;
  bracket.bracketIndent = 1;
  LayoutRules clickAtEnd;
  clickAtEnd.continueValue = 1;
  const LayoutCase cases[] = {
      {"wraps before column 2 x characters per line", "abcdefgh", 3, plain, false,
       "a@0,0 b@10,0 c@20,0 d@30,0 e@40,0 f@50,0 g@0,22 h@10,22", kNoStop, "abcdef\fgh\f"},
      {"closing punctuation hangs past the margin", A + A + kComma + "b", 2, plain, false,
       "J@0,0 J@20,0 J@40,0 b@0,22", kNoStop, A + A + kComma + "\fb\f"},
      {"a pair of closing punctuation does not hang", A + A + kComma + kStop, 2, plain, false,
       "J@0,0 J@20,0 J@0,22 J@20,22", kNoStop, A + A + "\f" + kComma + kStop + "\f"},
      {"a space breaks before a word that does not fit, and is dropped", "abc defgh ij", 5, plain,
       false, "a@0,0 b@10,0 c@20,0  @30,0 d@40,0 e@50,0 f@60,0 g@70,0 h@80,0 i@0,22 j@10,22",
       kNoStop, "abc defgh\fij\f"},
      {"form feed", "ab\fcd", 5, plain, false, "a@0,0 b@10,0 c@0,22 d@10,22", kNoStop, "ab\fcd\f"},
      {"at sign stops for a click", "ab@", 5, plain, false, "a@0,0 b@10,0", kClickStop, "ab"},
      {"backslash stops for a page", "ab\\", 5, plain, false, "a@0,0 b@10,0", kPageStop, "ab"},
      {"[n] breaks the line", "ab[n]cd", 5, plain, false, "a@0,0 b@10,0 c@0,22 d@10,22", kNoStop,
       "ab\fcd\f"},
      {"[i 4] moves to column 4", "ab[i 4]cd", 5, plain, false, "a@0,0 b@10,0 c@40,0 d@50,0",
       kNoStop, "abcd\f"},
      {"indent mode 1 indents every line", "abcdefgh", 3, indentFirst, false,
       "a@20,0 b@30,0 c@40,0 d@50,0 e@20,22 f@30,22 g@40,22 h@50,22", kNoStop,
       "\x81\x40"
       "abcd\f\x81\x40"
       "efgh\f"},
      {"indent mode 2 indents from the second line", "abcdefgh", 3, indentAfter, false,
       "a@0,0 b@10,0 c@20,0 d@30,0 e@40,0 f@50,0 g@20,22 h@30,22", kNoStop, "abcdef\f\x81\x40gh\f"},
      {"an opening bracket indents what follows it", kOpen + "abcdefg", 3, bracket, false,
       "J@0,0 a@20,0 b@30,0 c@40,0 d@50,0 e@20,22 f@30,22 g@40,22", kNoStop,
       kOpen + "abcd\f\x81\x40"
               "efg\f"},
      {"a bracket without bracket indent does not", kOpen + "abcdefg", 3, plain, false,
       "J@0,0 a@20,0 b@30,0 c@40,0 d@50,0 e@0,22 f@10,22 g@20,22", kNoStop, kOpen + "abcd\fefg\f"},
      {"continue value stops at the end", "ab", 5, clickAtEnd, false, "a@0,0 b@10,0", kClickStop,
       "ab"},
      {"a bracket without its end is text", "a[b", 5, plain, false, "a@0,0 [@10,0 b@20,0", kNoStop,
       "a[b\f"},
      {"proportional widths", "abc", 5, plain, true, "a@0,0 b@2,0 c@6,0", kNoStop, "abc\f"},
      {"ruby markup stays in the log", "{ab/xy}c", 5, plain, false, "a@0,0 b@10,0 c@20,0", kNoStop,
       "{ab/xy}c\f"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextLayout layout;
    ProportionalMetrics proportional;
    if (c.proportional) layout.setMetrics(&proportional);
    layout.geometry() = LayoutGeometry{c.charsPerLine, 16, 20, 20, 0, 2};
    layout.rules() = c.rules;
    std::string log;
    layout.setLog(&log);
    FakeHost host(layout);
    EXPECT_EQ(layout.process(c.text, 0, 0, host), 1);
    EXPECT_EQ(cells(layout.state()), c.expectedCells);
    EXPECT_EQ(layout.state().stoppedNow ? layout.state().lastStop : kNoStop, c.expectedStop);
    EXPECT_EQ(log, c.expectedLog);
  }
}

TEST(TextLayout, RubySitsOverItsBaseCharacters) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      // As many ruby characters as base characters: each centred over its own (ruby font 10:
      // a single byte 5 wide).
      {"{ab/xy}", "x@2,-10/0 y@12,-10/1"},
      // Fewer ruby than base width: spread with equal gaps.
      {"{ab/xyz}", "x@1,-10/0 y@7,-10/0 z@13,-10/1"},
      // Wider than the base: centred as a block.
      {"{a/xyz}", "x@-2,-10/0 y@3,-10/0 z@8,-10/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextLayout layout;
    layout.geometry() = LayoutGeometry{5, 16, 20, 20, 0, 2};
    FakeHost host(layout);
    layout.process(c.text, 0, 0, host);
    EXPECT_EQ(rubyCells(layout.state()), c.expected);
    EXPECT_TRUE(host.errors.empty());
  }
  // A group left open is reported and its text kept.
  TextLayout layout;
  FakeHost host(layout);
  layout.process("{ab", 0, 0, host);
  EXPECT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(layout.logText(), "{ab\f");
}

TEST(TextLayout, EndOfTextRuleGivesTheStopKind) {
  struct Case {
    int continueValue, blankValue, next1, next2, expected;
  } cases[] = {
      {0, 0, 0, 0, kNoStop},    {1, 0, 0, 0, kClickStop}, {0, 2, 0, 0, kPageStop},
      {0, 2, 5, 0, kNoStop},    // the next line is not empty: the continue value
      {1, 4, 0, 0, kPageStop},  // bit 2: a page when the line after next is empty too
      {1, 4, 0, 7, kClickStop}, {1, 4, 3, 0, kClickStop},
  };
  for (const Case& c : cases) {
    TextLayout layout;
    layout.rules().continueValue = c.continueValue;
    layout.rules().blankValue = c.blankValue;
    FakeHost host(layout);
    layout.process("ab", c.next1, c.next2, host);
    EXPECT_EQ(layout.state().stoppedNow ? layout.state().lastStop : kNoStop, c.expected)
        << c.continueValue << "," << c.blankValue << " next " << c.next1 << "," << c.next2;
  }
}

TEST(TextLayout, AClickStopGoesOnOnTheSameScreenLine) {
  TextLayout layout;
  layout.geometry() = LayoutGeometry{5, 16, 20, 20, 0, 2};
  FakeHost host(layout);
  const std::string text = "ab@cd\\ef";
  EXPECT_EQ(layout.process(text, 0, 0, host), 1);
  EXPECT_EQ(layout.state().readPos, 3u);
  EXPECT_EQ(layout.process(text, 0, 0, host), 1);
  EXPECT_EQ(layout.state().lastStop, kPageStop);
  EXPECT_EQ(cells(layout.state()), "a@0,0 b@10,0 c@20,0 d@30,0");
  // The rest of the line after the page stop.
  EXPECT_EQ(layout.process(text, 0, 0, host), 1);
  EXPECT_EQ(layout.state().readPos, 0u);
  EXPECT_EQ(host.stops, "1:2:1 2:2:1 ");
  EXPECT_EQ(layout.logText(), "abcdef\f");
  // Another line is not taken for the rest of a stopped one.
  layout.process(text, 0, 0, host);
  const std::string other = "xy";
  layout.process(other, 0, 0, host);
  EXPECT_EQ(layout.logText(),
            "abcdef\fab"
            "xy\f");
}

TEST(TextLayout, InTextCommandsThatLeaveTheText) {
  struct Case {
    const char* text;
    int result;
    size_t readPos;
    const char* log;
  } cases[] = {
      {"ab[call]cd", 1, 8, "ab"},  // goes on after ']' when the subroutine returns
      {"ab[jump]cd", 1, 0, "ab"},  // the rest of the line is dropped
      {"ab[quit]cd", 0, 0, "ab"},  // the run ends
      {"ab[other 1, \"x\"]cd", 1, 0, "abcd\f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextLayout layout;
    FakeHost host(layout);
    const std::string text = c.text;
    EXPECT_EQ(layout.process(text, 0, 0, host), c.result);
    EXPECT_EQ(layout.state().readPos, c.readPos);
    EXPECT_EQ(layout.logText(), c.log);
  }
  TextLayout layout;
  FakeHost host(layout);
  layout.process("[other 1, \"x\"]", 0, 0, host);
  EXPECT_EQ(host.calls, "other(1, \"x\")");
}

TEST(TextLayout, PauseCodesQueuePointWaitCharacterTimes) {
  TextLayout layout;
  layout.options().pointWait = 3;
  FakeHost host(layout);
  layout.process("a" + kComma + "b", 0, 0, host);
  EXPECT_EQ(layout.state().pauses, (std::vector<size_t>{2, 2, 2}));
  // While fast-forwarding nothing is kept but the log.
  TextLayout skipping;
  skipping.options().fastForwardMode = 1;
  FakeHost host2(skipping);
  skipping.process("{ab/xy}", 0, 0, host2);
  EXPECT_TRUE(skipping.state().glyphs.empty());
  EXPECT_TRUE(skipping.state().ruby.empty());
  EXPECT_EQ(skipping.logText(), "{ab/xy}\f");
}

}  // namespace
}  // namespace tsumugi::text
