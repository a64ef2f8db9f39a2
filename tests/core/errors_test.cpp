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
  EXPECT_EQ(describeError("bad sprite"),
            "1\x81\x46"
            "bad sprite\r\n"
            "script/0.txt[5]\r\n"
            "script/sub.txt[20]\r\n"
            "script/sub.txt[42] sp_x");
}

TEST_F(ErrorsTest, OwnLanguageFormatNamesTheSubroutineBeingCalled) {
  setOwnScriptPositionSource([](ScriptPosition& p) {
    p.subroutineBeingCalled = "mySub";
    p.fileName = "script/0.txt";
    p.line = 0;
    return true;
  });
  setCurrentCommandName("mySub");
  EXPECT_EQ(describeError("too many arguments"),
            "1\x81\x46mySub too many arguments\r\nscript/0.txt[1] mySub");
}

TEST_F(ErrorsTest, NoPositionMeansTheMessageAlone) {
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
  EXPECT_EQ(describeError("m"), "2\x81\x46sp m");
  setForeignErrorDescriber(Language::Lua,
                           [](std::string_view m) { return "lua says " + std::string(m); });
  EXPECT_EQ(describeError("m"), "lua says m");
}

TEST_F(ErrorsTest, ErrorBoxAppendsEachEntryToTheLog) {
  installTwoLevelPosition();
  setCurrentCommandName("cmd");
  ::testing::internal::CaptureStderr();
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
  errord("hidden", 0);
  openConsole();
  errord("shown", 0);
  closeConsole();
  errord("hidden again", 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "shown\n");
  EXPECT_EQ(log(), "") << "console lines never go to the log";
}

TEST_F(ErrorsTest, UnwritableLogIsIgnored) {
  setLogFolder(dir_ / "missing-folder");
  ::testing::internal::CaptureStderr();
  errord("still shown", 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("still shown"), std::string::npos);
}

TEST_F(ErrorsTest, QuestionBoxesUseTheScriptedAnswers) {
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
