/*
 * Runs small whole games through the interpreter: loadGame takes (file name, text) pairs and
 * runGame returns the console output. Some tests register their own command rows, so that
 * restorePosition or switchToScript runs from inside a script line. RecordingWindow stands in as
 * the message window port and records each speaker name, read mark and text line it is handed.
 * Other tests cover nested gosub with if-chains, the call depth limit, refused saved lines,
 * bounded quoting of huge names, message hooks, and errors that are reported and then skipped.
 */
#include "script/interpreter.h"

#include "resources/double_byte.h"

#include <limits>
#include <vector>

#include "script/command_binder.h"
#include "script_harness.h"

namespace tsumugi::script {
namespace {

class InterpreterTest : public testing::ScriptTest {};

TEST_F(InterpreterTest, DeepGosubLevelsKeepTheirOwnIfChains) {
  // Twenty nested levels, each with an if-chain that must not see the others' branches.
  ASSERT_TRUE(loadGame({{"script/0.txt",
                         "console 1\n"
                         "int depth\n"
                         "gosub *down\n"
                         "print \"|\", %depth\n"
                         "end\n"
                         "*down\n"
                         "cal %depth += 1\n"
                         "if(%depth < 20) gosub *down\n"
                         "else print \"bottom\"\n"
                         "print \".\"\n"
                         "return\n"}}));
  // "bottom" prints at depth 20, then each of the 20 levels prints "." on its way back, and "|20"
  // follows. The closing "end" sets quitRequest to 1.
  EXPECT_EQ(runGame(), "bottom....................|20");
  EXPECT_EQ(core::quitRequest, 1);
}

TEST_F(InterpreterTest, LongUserCommandArgumentsArriveWhole) {
  // A 400-byte first argument must reach getParam whole, with the 7 after it intact.
  std::string longText(400, 'x');
  ASSERT_TRUE(loadGame({{"script/0.txt",
                         "console 1\n"
                         "string s\n"
                         "int n\n"
                         "defsub show\n"
                         "show " +
                             longText +
                             ", 7\n"
                             "end\n"
                             "*show\n"
                             "getParam $s, %n\n"
                             "print $s, \"/\", %n\n"
                             "return\n"}}));
  std::string out = runGame();
  EXPECT_EQ(out, longText + "/7");
}

void restoreToOther() {
  restorePosition(SavedPosition{scriptKeyOf("script/other.txt"), 2});
}

TEST_F(InterpreterTest, RestoreRunsLoadLabelThenTheLineAfterTheSavedOne) {
  static constexpr CommandRow kRestore[] = {command<restoreToOther>("testRestore")};
  static constexpr CommandFamily kTest[] = {
      {"test", []() -> std::span<const CommandRow> { return kRestore; }}};
  ASSERT_TRUE(buildCommandTable(kTest));
  const std::string other = "*other\nprint \"o1\"\nprint \"o2\"\nprint \"o3\"\nend\n";
  ASSERT_TRUE(loadGame({{"script/0.txt", "console 1\nprint \"a\"\ntestRestore\nprint \"no\"\n"},
                        {"script/other.txt", other}}));
  EXPECT_EQ(runGame(), "ao3");

  // The interpreter and quitRequest are reset before the second game, so the first game's end does
  // not stop it.
  resetInterpreter();
  core::quitRequest = 0;
  ASSERT_TRUE(loadGame({{"script/0.txt",
                         "console 1\nprint \"a\"\ntestRestore\nprint \"no\"\nend\n"
                         "*load_lb\nprint \"L\"\nreturn\n"},
                        {"script/other.txt", other}}));
  // With *load_lb present, that label runs first as a subroutine ("L"), and then the line after
  // the saved one runs ("o3").
  EXPECT_EQ(runGame(), "aLo3");
}

void switchToB() {
  switchToScript(scriptKeyOf("script/b.txt"));
}

TEST_F(InterpreterTest, ASwitchThatRereadsTheRunningScriptLeavesNoStaleLine) {
  // A command switches to another script without jumping while the line it sits on belongs to
  // the script in slot 2: the switch re-reads slot 2, and the rest of the line is taken from
  // the script now current, at the same line and statement.
  static constexpr CommandRow kSwitch[] = {command<switchToB>("testSwitch")};
  static constexpr CommandFamily kTest[] = {
      {"test", []() -> std::span<const CommandRow> { return kSwitch; }}};
  ASSERT_TRUE(buildCommandTable(kTest));
  ASSERT_TRUE(loadGame({{"script/0.txt", "console 1\ngoto *a\n"},
                        {"script/a.txt", "*a\ntestSwitch : print \"stale\"\n"},
                        {"script/b.txt", "*b\nprint \"b1\" : print \"b2\"\nprint \"b3\"\nend\n"}}));
  EXPECT_EQ(runGame(), "b2b3");
}

TEST_F(InterpreterTest, RunawayRecursionStopsAtTheCallDepthLimit) {
  ASSERT_TRUE(loadGame({{"script/0.txt",
                         "console 1\n"
                         "int depth\n"
                         "gosub *r\n"
                         "print \"back \", %depth\n"
                         "end\n"
                         "*r\n"
                         "cal %depth += 1\n"
                         "gosub *r\n"
                         "return\n"}}));
  ::testing::internal::CaptureStderr();
  std::string out = runGame();
  std::string err = ::testing::internal::GetCapturedStderr();
  // The recursion never returns on its own. It stops at kMaxCallDepth, and unwinding leaves depth
  // at that count and callDepth at 0.
  EXPECT_EQ(out, "back " + std::to_string(kMaxCallDepth));
  EXPECT_NE(err.find("gosub の呼び出しが深すぎます"), std::string::npos) << err.substr(0, 500);
  // The error entry counts the levels between the outermost and innermost ten.
  EXPECT_NE(err.find("… 9980 more"), std::string::npos) << err.substr(0, 2000);
  EXPECT_LT(err.size(), 2000u);
  EXPECT_EQ(callDepth(), 0);
}

TEST_F(InterpreterTest, ASavedLineNoScriptCanHaveIsRefused) {
  ASSERT_TRUE(loadGame({{"script/0.txt", "console 1\nprint \"ran\"\nend\n"}}));
  // A negative line and INT_MAX are both refused with the invalid-position message. The game still
  // runs from its start afterward.
  for (int line : {-1000000, -1, std::numeric_limits<int>::max()}) {
    ::testing::internal::CaptureStderr();
    restorePosition(SavedPosition{scriptKeyOf("script/0.txt"), line});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("保存された位置が不正です"), std::string::npos) << line;
  }
  EXPECT_EQ(runGame(), "ran");
}

TEST_F(InterpreterTest, MessagesQuoteABoundedPartOfAHugeName) {
  // A 100 000-byte unknown command once went whole to stderr and the log on each execution.
  const std::string huge(100000, 'z');
  ASSERT_TRUE(loadGame({{"script/0.txt", "console 1\n" + huge + "\nend\n"}}));
  ::testing::internal::CaptureStderr();
  runGame();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(err.size(), 2000u);
  // Only kMaxQuotedBytes of the name are quoted, followed by an ellipsis.
  EXPECT_NE(err.find(std::string(kMaxQuotedBytes, 'z') + "\u2026"), std::string::npos);
  EXPECT_NE(err.find("未対応の命令です"), std::string::npos);
}

// Records what the interpreter hands to the message window.
class RecordingWindow final : public MessageWindowPort {
 public:
  void setSpeakerName(std::string_view name) override {
    calls.push_back("name:" + std::string(name));
  }
  // Records text/next1/next2 and returns 0 on the call whose count equals stopAt, which ends the
  // run. The default of -1 never matches.
  int showTextLine(std::string_view text, int next1, int next2) override {
    calls.push_back(std::string(text) + "/" + std::to_string(next1) + "/" + std::to_string(next2));
    return stopAt == static_cast<int>(calls.size()) ? 0 : 1;
  }
  // Records the mark's state before setting it, so a mark handed over again shows as "mark:read".
  void markRead(ReadMark& mark) override {
    calls.push_back(mark.read ? "mark:read" : "mark:new");
    mark.read = true;
  }
  // The hooks return label hashes, and crc32_hash("pre") makes the interpreter run *pre.
  uint32_t preMessageHook() override { return preHook; }
  uint32_t postMessageHook() override { return postHook; }
  std::vector<std::string> calls;
  int stopAt = -1;
  uint32_t preHook = 0;
  uint32_t postHook = 0;
};

TEST_F(InterpreterTest, TextLinesReachTheWindowWithSpeakerAndReadMark) {
  RecordingWindow window;
  setMessageWindow(&window);
  // Byte pairs around a name set the speaker for the next text line. An empty line ends a text
  // block.
  ASSERT_TRUE(loadGame({{"script/0.txt", "goto *t\n"},
                        {"script/text.txt",
                         "*t\n"
                         "\xA1\xBEHaru\xA1\xBF\n"
                         "-first line\n"
                         "\xA1\xBE"
                         "Aki\xA1\xBFsecond\n"
                         "\n"
                         "end\n"}}));
  runGame();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"name:Haru", "mark:new", "-first line/13/0",
                                                    "name:Aki", "mark:read", "second/0/3"}));
  setMessageWindow(nullptr);
}

TEST_F(InterpreterTest, SpeakerNamesFollowTheDoubleByteRule) {
  // 0xFF is a character of its own, so the closing bracket right after it is found.
  RecordingWindow window;
  setMessageWindow(&window);
  ASSERT_TRUE(loadGame({{"script/0.txt", "goto *t\n"},
                        {"script/text.txt", "*t\n\xA1\xBE\xFF\xA1\xBFsaid\n\nend\n"}}));
  runGame();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"name:\xFF", "mark:new", "said/0/3"}));
  setMessageWindow(nullptr);
}

TEST_F(InterpreterTest, SpeakerBracketsInShiftJisToo) {
  // 【】 are 81 79 / 81 7A in Shift_JIS; a bracket of one pair does not close the other.
  RecordingWindow window;
  setMessageWindow(&window);
  ASSERT_TRUE(loadGame({{"script/0.txt", "goto *t\n"},
                        {"script/text.txt",
                         "*t\n\x81\x79Haru\x81\x7Asaid\n\n"
                         "\x81\x79No\xA1\xBF"
                         "close\n\nend\n"}}));
  runGame();
  EXPECT_EQ(window.calls,
            (std::vector<std::string>{"name:Haru", "mark:new", "said/0/11", "mark:new",
                                      "\x81\x79No\xA1\xBF"
                                      "close/0/3"}));
  setMessageWindow(nullptr);
}

TEST_F(InterpreterTest, MessageHooksRunAroundEachTextLine) {
  RecordingWindow window;
  window.preHook = crc32_hash("pre");
  window.postHook = crc32_hash("post");
  setMessageWindow(&window);
  ASSERT_TRUE(loadGame({{"script/0.txt",
                         "goto *t\n*pre\nprint \"<\"\nreturn\n"
                         "*post\nprint \">\"\nreturn\n"},
                        {"script/text.txt", "*t\nconsole 1\n-one\n-two\n\nend\n"}}));
  std::string out = runGame();
  // Each of the two text lines runs *pre before and *post after, printing "<>" twice.
  EXPECT_EQ(out, "<><>");
  EXPECT_EQ(window.calls,
            (std::vector<std::string>{"mark:new", "-one/4/0", "mark:read", "-two/0/3"}));
  setMessageWindow(nullptr);
}

TEST_F(InterpreterTest, WindowReturningZeroEndsTheInterpreter) {
  RecordingWindow window;
  // The second showTextLine returns 0, so "-three" is never shown and the run ends without setting
  // quitRequest.
  window.stopAt = 2;
  setMessageWindow(&window);
  ASSERT_TRUE(loadGame(
      {{"script/0.txt", "goto *t\n"}, {"script/text.txt", "*t\n-one\n-two\n-three\n\nend\n"}}));
  runGame();
  EXPECT_EQ(window.calls.size(), 2u);
  EXPECT_EQ(core::quitRequest, 0) << "the window ends the run without a quit request";
  setMessageWindow(nullptr);
}

TEST_F(InterpreterTest, ControlFlowErrorsAreReportedAndSkipped) {
  ASSERT_TRUE(loadGame({{"script/0.txt",
                         "console 1\n"
                         "return\n"
                         "goto *nowhere\n"
                         "next\n"
                         "undefsub nothing\n"
                         "if print \"x\"\n"
                         "print \"done\"\n"}}));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runGame(), "done");
  std::string err = ::testing::internal::GetCapturedStderr();
  // Each of the five faulty statements is reported once and skipped, so the run still prints
  // "done".
  for (const char* part :
       {"gosub が一度も実行されていません", "*nowhereラベルが存在しません",
        "対応する for がありません", "nothing登録されていません", "式が不正です"}) {
    EXPECT_NE(err.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace tsumugi::script
