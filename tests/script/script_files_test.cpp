/*
 * Tests how script text becomes token lines, how those lines register labels and read marks in
 * shared tables, and how script keys and archive names are rendered as text. splitScriptText cuts
 * raw bytes into one token list per line, and scanLabels then walks those lists. The label tests
 * go through LabelScanTest. It clears the shared script-file state before and after each test and
 * gathers load errors from the reporter, so each test sees only the labels it scanned.
 */
#include "script/script_files.h"

#include <gtest/gtest.h>

#include "platform/text_edge.h"
#include "resources/hashes.h"

namespace tsumugi::script {
namespace {

// The first token of every line: the whole line for text, label and empty lines.
std::vector<std::string> firstTokens(const ScriptLines& lines) {
  std::vector<std::string> out;
  for (const auto& tokens : lines) out.push_back(tokens.empty() ? "<none>" : tokens.front());
  return out;
}

TEST(SplitScriptText, LinesEndAtLineFeedsAndAShortLastLineIsDropped) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A last line with no line feed is kept only when it has two or more bytes: "x" and "1\n2" drop
  // it, while "xy" and "1\n23" keep it. A carriage return before the line feed stays in the line.
  const std::vector<Case> cases = {
      {"", {}},
      {"x", {}},
      {"xy", {"xy"}},
      {"1\n", {"1"}},
      {"1\n2", {"1"}},
      {"1\n23", {"1", "23"}},
      {"\n\n", {"", ""}},
      {"1\r\n2\r\n", {"1\r", "2\r"}},
      // A line feed after a lead byte is the character's second byte.
      {"\x82\n\nx", {"\x82\n"}},
      {"\x82\xA0\n\x82", {"\x82\xA0"}},
      {"1\n\x82\xA0", {"1", "\x82\xA0"}},
  };
  for (const auto& c : cases) {
    ScriptLines lines;
    splitScriptText(c.text, lines);
    EXPECT_EQ(firstTokens(lines), c.lines) << "text: " << c.text;
  }
  // Code lines are parsed.
  ScriptLines lines;
  // The colon splits the statements, the argument keeps its leading space, and the expected list
  // ends with an empty token.
  splitScriptText("print 1:wait\n", lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (TokenList{"print", " 1", "wait", ""}));
}

class LabelScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state is reset before the reporter is installed, so no earlier scan's labels or errors
    // carry into this test.
    resetScriptFiles();
    setScriptErrorReporter([this](const ScriptLoadError& e) { errors_.push_back(e); });
  }
  void TearDown() override { resetScriptFiles(); }

  // Returns what scanLabels returns: false when the scan stopped on a malformed label.
  bool scan(ScriptKey key, const std::string& text) {
    ScriptLines lines;
    splitScriptText(text, lines);
    return scanLabels(key, lines);
  }

  std::vector<ScriptLoadError> errors_;
};

TEST_F(LabelScanTest, LabelsMarksAndNames) {
  const ScriptKey key = scriptKeyOf("script/0.txt");
  ASSERT_TRUE(scan(key,
                   "*start ;the start\n"  // 0: label "start"
                   "print 1\n"            // 1
                   "\x81\x75"
                   "First text\n"          // 2: text block 2..4
                   "*notALabel\n"          // 3
                   "goto *x\n"             // 4
                   "\n"                    // 5
                   "*tab\tx\n"             // 6
                   "*slash/x\n"            // 7
                   "*colon:x\n"            // 8
                   "*a.b_c@9\n"            // 9
                   "*\x82\xA0\x83\x41x\n"  // 10: two-byte characters in the name
                   "*\n"                   // 11: the empty name
                   " indented text\n"      // 12: text block
                   "\n"                    // 13
                   "\x82\xA0 text\n"       // 14: text block
                   "\n"                    // 15
                   "1 is text too\n"));    // 16: text block
  EXPECT_TRUE(errors_.empty());
  const std::vector<std::pair<std::string, int>> labels = {
      {"start", 0}, {"tab", 6},     {"slash", 7},
      {"colon", 8}, {"a.b_c@9", 9}, {"\x82\xA0\x83\x41x", 10},
      {"", 11}};
  // Exactly the seven names listed are registered, the empty name among them.
  EXPECT_EQ(labelTable().size(), labels.size());
  for (const auto& [name, line] : labels) {
    const LabelEntry* e = findLabel(crc32_hash(name));
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->name, name);
    EXPECT_EQ(e->scriptKey, key);
    EXPECT_EQ(e->line, line);
  }
  EXPECT_EQ(findLabel(crc32_hash("notALabel")), nullptr);

  // A read mark sits on the first line of each text block, and every mark starts unread after a
  // scan.
  ASSERT_NE(findReadMarks(key), nullptr);
  std::vector<int> markLines;
  for (const auto& [line, mark] : *findReadMarks(key)) {
    markLines.push_back(line);
    EXPECT_FALSE(mark.read);
  }
  EXPECT_EQ(markLines, (std::vector<int>{2, 12, 14, 16}));
  EXPECT_EQ(readMarkCount(key), 4u);
  EXPECT_NE(findReadMark(key, 12), nullptr);
  EXPECT_EQ(findReadMark(key, 3), nullptr);
  EXPECT_EQ(readMarkCount(key + 1), 0u);

  ASSERT_NE(scriptDisplayName(key), nullptr);
  // With no other name given, the display name is the key written in base thirty-two.
  EXPECT_EQ(*scriptDisplayName(key), scriptKeyText(key));
}

TEST_F(LabelScanTest, MalformedLabelNamesStopTheScan) {
  const ScriptKey key = 0x123456789ABCDEF0ull;
  // A hyphen, a trailing carriage return, a semicolon and a comma each make a name malformed. In
  // the first test, "*start ;..." passed only because the space ended the name first.
  for (const std::string bad : {"*a-b", "*start\r", "*a;x", "*a,b"}) {
    errors_.clear();
    EXPECT_FALSE(scan(key, "*ok\n\n" + bad + "\n*after\n")) << bad;
    ASSERT_EQ(errors_.size(), 1u) << bad;
    // The error's line field counts from 0 (2), while the message shows the line counted from 1
    // ("[3]").
    EXPECT_EQ(errors_[0].line, 2);
    EXPECT_EQ(errors_[0].message, "[" + scriptKeyText(key) + "][3] " + bad +
                                      platform::engineText(u8" ※ラベル名が不正です"));
    // The scan stops at the bad line, so "*after" is never registered and the script gets no
    // display name.
    EXPECT_EQ(findLabel(crc32_hash("after")), nullptr);
    EXPECT_EQ(scriptDisplayName(key), nullptr);
  }
}

TEST_F(LabelScanTest, TheScriptScannedLastWinsADuplicateLabel) {
  const ScriptKey a = scriptKeyOf("script/a.txt");
  const ScriptKey b = scriptKeyOf("script/b.txt");
  ASSERT_TRUE(scan(a, "*same\n*onlyA\n"));
  ASSERT_TRUE(scan(b, "\n\n*same\n"));
  const LabelEntry* e = findLabel(crc32_hash("same"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->scriptKey, b);
  EXPECT_EQ(e->line, 2);
  EXPECT_EQ(findLabel(crc32_hash("onlyA"))->scriptKey, a);
}

TEST(ScriptKeyText, BaseThirtyTwo) {
  EXPECT_EQ(scriptKeyText(0), "0");
  EXPECT_EQ(scriptKeyText(31), "V");
  EXPECT_EQ(scriptKeyText(32), "10");
  // Digits run 0-9, then A-V. A 64-bit value takes 13 digits: the top digit holds 4 bits, so it is
  // F (15), and the other twelve hold 5 bits each and are V (31).
  EXPECT_EQ(scriptKeyText(~0ull), "FVVVVVVVVVVVV");
}

TEST(ScriptArchiveNames, NativeAndEnglish) {
  // At index 0 the native name is "scripC.dat" and the English name is "scriptE.dat". Other
  // indexes add their number.
  EXPECT_EQ(scriptArchiveFileName(false, 0), "scripC.dat");
  EXPECT_EQ(scriptArchiveFileName(false, 1), "script1.dat");
  EXPECT_EQ(scriptArchiveFileName(false, 8), "script8.dat");
  EXPECT_EQ(scriptArchiveFileName(true, 0), "scriptE.dat");
  EXPECT_EQ(scriptArchiveFileName(true, 3), "scriptE3.dat");
}

}  // namespace
}  // namespace tsumugi::script
