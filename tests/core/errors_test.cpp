/*
 * Checks how an error's text is built from the interpreter position and where that text goes. It
 * covers the own-language layout with one line per gosub frame and a shortened deep stack, the
 * bare message when there is no position, foreign-language describers, the Information.txt log,
 * console lines and scripted answers to question boxes. The fixture resets the error state, makes
 * message boxes headless and points the log at a fresh scratch folder. That way each test starts
 * with no log and no position source left by another.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/message_box.h"
#include "support/scratch_folder.h"

namespace tsumugi::core {
namespace {

namespace fs = std::filesystem;

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetErrors();
    platform::setHeadlessBoxes(true);
    dir_ = scratch_.create("errors");
    setLogFolder(dir_);
  }
  void TearDown() override {
    resetErrors();
    platform::setHeadlessBoxes(false);
    scratch_.remove();
  }
  // The log is read in binary so its \r\n pairs come back exactly as written.
  std::string log() const {
    std::ifstream in(dir_ / "Information.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  test_support::ScratchFolder scratch_;
  fs::path dir_;
};

// A fake interpreter position: two gosub levels deep in "script/0.txt".
void installTwoLevelPosition(const std::string& pendingSubroutine = "") {
  // The source is a callback that fills a ScriptPosition and returns true to say a position
  // exists.
  setOwnScriptPositionSource([pendingSubroutine](ScriptPosition& p) {
    p.subroutineBeingCalled = pendingSubroutine;
    p.gosubFrames = {{"script/0.txt", 4}, {"script/sub.txt", 19}};
    p.fileName = "script/sub.txt";
    p.line = 41;
    return true;
  });
}

TEST_F(ErrorsTest, OwnLanguageFormatListsEveryGosubFrame) {
  installTwoLevelPosition();
  setCurrentCommandName("sp_x");
  // Stored lines are zero-based and shown one-based: 4 becomes [5], 19 becomes [20] and 41 becomes
  // [42]. The last line is the current position followed by the command name.
  EXPECT_EQ(describeError("bad sprite"),
            "1\x81\x46"
            "bad sprite\r\n"
            "script/0.txt[5]\r\n"
            "script/sub.txt[20]\r\n"
            "script/sub.txt[42] sp_x");
}

// A runaway recursion's entry keeps the ten outermost and ten innermost gosub levels and counts
// the ones between, instead of one line for each of thousands of levels.
TEST_F(ErrorsTest, OwnLanguageFormatShortensADeepCallStack) {
  struct Case {
    int frames;
    std::string between;  // what follows the tenth level's line
  };
  for (const Case& c : {Case{20, "script/0.txt[11]\r\n"}, Case{21, "\x81\x63 1 more\r\n"},
                        Case{10000, "\x81\x63 9980 more\r\n"}}) {
    SCOPED_TRACE(c.frames);
    setOwnScriptPositionSource([&c](ScriptPosition& p) {
      for (int line = 0; line < c.frames; ++line) p.gosubFrames.push_back({"script/0.txt", line});
      p.fileName = "script/0.txt";
      p.line = 99999;
      return true;
    });
    setCurrentCommandName("gosub");
    const std::string text = describeError("too deep");
    // The innermost ten begin at index frames - 10, which is shown one-based as frames - 9.
    const std::string innermostTen = "script/0.txt[" + std::to_string(c.frames - 9) + "]\r\n";
    EXPECT_TRUE(text.starts_with("1\x81\x46too deep\r\nscript/0.txt[1]\r\nscript/0.txt[2]\r\n"));
    EXPECT_NE(text.find("script/0.txt[10]\r\n" + c.between), std::string::npos) << text;
    EXPECT_NE(text.find(innermostTen), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("script/0.txt[" + std::to_string(c.frames) +
                               "]\r\nscript/0.txt[100000] gosub"));
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1)) {
      ++lines;
    }
    // Only the final line lacks \r\n. That leaves the message line plus 20 frame lines, 21 in all,
    // and a shortened stack adds its count line for 22.
    EXPECT_EQ(lines, c.frames > 20 ? 22u : 21u) << "the message, 20 levels and the count";
  }
}

TEST_F(ErrorsTest, OwnLanguageFormatNamesTheSubroutineBeingCalled) {
  setOwnScriptPositionSource([](ScriptPosition& p) {
    p.subroutineBeingCalled = "mySub";
    p.fileName = "script/0.txt";
    p.line = 0;
    return true;
  });
  setCurrentCommandName("mySub");
  // The pending subroutine's name is put in front of the message.
  EXPECT_EQ(describeError("too many arguments"),
            "1\x81\x46mySub too many arguments\r\nscript/0.txt[1] mySub");
}

TEST_F(ErrorsTest, NoPositionMeansTheMessageAlone) {
  // Language::None gives the bare message even with a source installed. Language::Own with no
  // source gives it too.
  setRunningLanguage(Language::None);
  installTwoLevelPosition();
  EXPECT_EQ(describeError("plain"), "plain");
  setRunningLanguage(Language::Own);
  setOwnScriptPositionSource(nullptr);
  EXPECT_EQ(describeError("plain"), "plain");
}

TEST_F(ErrorsTest, ForeignLanguagesUseTheirHostsDescriber) {
  setRunningLanguage(Language::Lua);
  setCurrentCommandName("sp");
  // Without a describer, a foreign language gets prefix 2 and the command name but no position
  // lines. Once one is set, its result replaces the whole text.
  EXPECT_EQ(describeError("m"), "2\x81\x46sp m");
  setForeignErrorDescriber(Language::Lua,
                           [](std::string_view m) { return "lua says " + std::string(m); });
  EXPECT_EQ(describeError("m"), "lua says m");
}

TEST_F(ErrorsTest, ErrorBoxAppendsEachEntryToTheLog) {
  installTwoLevelPosition();
  setCurrentCommandName("cmd");
  ::testing::internal::CaptureStderr();
  // Both entries reach the log. The first carries its position lines, with a different separator
  // byte sequence than describeError returned, while the second is logged as its bare message.
  errorc("first", 1);
  errord("second", 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Error] 1\xEF\xBC\x9A"
                     "first"),
            std::string::npos)
      << err;
  EXPECT_EQ(log(),
            "1\xEF\xBC\x9A"
            "first\r\nscript/0.txt[5]\r\nscript/sub.txt[20]\r\nscript/sub.txt[42] cmd\n"
            "second\n");
}

TEST_F(ErrorsTest, ConsoleLinesOnlyWhenTheConsoleIsOpen) {
  ::testing::internal::CaptureStdout();
  // A second argument of 0 prints to stdout, but only between openConsole and closeConsole.
  errord("hidden", 0);
  openConsole();
  errord("shown", 0);
  closeConsole();
  errord("hidden again", 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "shown\n");
  EXPECT_EQ(log(), "") << "console lines never go to the log";
}

TEST_F(ErrorsTest, UnwritableLogIsIgnored) {
  // With the log pointed at a folder that does not exist, the entry still reaches stderr.
  setLogFolder(dir_ / "missing-folder");
  ::testing::internal::CaptureStderr();
  errord("still shown", 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("still shown"), std::string::npos);
}

TEST_F(ErrorsTest, QuestionBoxesUseTheScriptedAnswers) {
  // The answers are used in order, and resetScriptedAnswers reads the variable again. Once both
  // are used, the third box gets IDNO. Both are cleared at the end so later tests do not consume
  // answers.
  setenv("TSUMUGI_ANSWERS", "yes,cancel", 1);
  platform::resetScriptedAnswers();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(confirmBox("Quit?"), platform::IDYES);
  EXPECT_EQ(confirmBoxWithButtons("Where?", "Here", "There"), platform::IDCANCEL);
  EXPECT_EQ(confirmBox("Again?"), platform::IDNO);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Confirm] Quit? -> yes"), std::string::npos) << err;
  unsetenv("TSUMUGI_ANSWERS");
  platform::resetScriptedAnswers();
}

}  // namespace
}  // namespace tsumugi::core
