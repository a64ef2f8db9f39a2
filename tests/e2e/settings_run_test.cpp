// Settings across runs: fixture games packed by the tool and run headless twice, with the
// user's data folder pointed into the scratch folder.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "e2e/e2e_support.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
  return fs::path(TSUMUGI_SOURCE_DIR) / "tests" / "e2e" / "games" / name;
}

class SettingsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game());
    RunResult packed = runProgram(toolBinary(), {"pack-scripts", "--title", "Test", "-o",
                                                 game().string(), fixture(fixtureName()).string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
  }
  virtual std::string fixtureName() const { return "settings_persist"; }

  RunResult run(const std::string& answers = "") {
    return runProgram(engineBinary(),
                      {"--headless", "--fixed-clock", "--title", "Test", game().string()},
                      {"XDG_DATA_HOME=" + data().string(), "HOME=" + (scratch_ / "home").string(),
                       "TSUMUGI_ANSWERS=" + answers});
  }

  fs::path game() const { return scratch_ / "game"; }
  virtual fs::path data() const { return scratch_ / "data"; }
  fs::path settingsFile() const { return data() / "Brand" / "Game" / "save" / "settinC.dat"; }

  ScratchDir scratch_;
};

TEST_F(SettingsRun, PersistentVariablesSurviveARestart) {
  RunResult first = run("yes,yes");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "1;1;1;x;0;");
  EXPECT_EQ(readText(game() / "save.dat"), "1");
  EXPECT_TRUE(fs::is_regular_file(settingsFile()));

  // The marker answers the question now; only "s_" variables come back.
  RunResult second = run();
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.err.find("[Confirm]"), std::string::npos) << second.err;
  EXPECT_EQ(second.out, "2;1;1;xx;0;");
}

// A data folder whose name the engine's code page cannot write (é) still holds the settings.
class SettingsRunOutsideTheCodePage : public SettingsRun {
  fs::path data() const override {
    return scratch_ /
           "donn\xC3\xA9"
           "es";
  }
};

TEST_F(SettingsRunOutsideTheCodePage, PersistentVariablesSurviveARestart) {
  RunResult first = run("yes,yes");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err.find("[Error]"), std::string::npos) << first.err;
  EXPECT_TRUE(fs::is_regular_file(settingsFile()));
  EXPECT_EQ(run().out, "2;1;1;xx;0;");
}

// A data folder that cannot be made (a file stands where its parent should be) is refused with
// its path and the question comes again, so nothing of the run is lost: here the player then
// keeps the saves in the game folder.
class SettingsRunWithoutADataFolder : public SettingsRun {
 protected:
  void SetUp() override {
    SettingsRun::SetUp();
    writeText(scratch_ / "file", "not a folder");
  }
  fs::path data() const override { return scratch_ / "file" / "data"; }
};

TEST_F(SettingsRunWithoutADataFolder, IsRefusedAndTheQuestionComesAgain) {
  RunResult first = run("yes,yes,no,yes");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "1;1;1;x;0;");
  const std::string folder = (data() / "Brand" / "Game").string();
  EXPECT_NE(first.err.find("[Error]"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find(folder), std::string::npos) << first.err;
  EXPECT_NE(readText(game() / "Information.txt").find(folder), std::string::npos);
  EXPECT_EQ(readText(game() / "save.dat"), "");
  EXPECT_TRUE(fs::is_regular_file(game() / "save" / "settinC.dat"));
  EXPECT_EQ(run().out, "2;1;1;xx;0;");
}

TEST_F(SettingsRun, SavesInTheGameFolderWhenThePlayerSaysSo) {
  RunResult first = run("no,yes");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(readText(game() / "save.dat"), "");
  EXPECT_TRUE(fs::is_regular_file(game() / "save" / "settinC.dat"));
  EXPECT_FALSE(fs::exists(data()));
  EXPECT_EQ(run().out, "2;1;1;xx;0;");
}

TEST_F(SettingsRun, CancellingTheFirstQuestionQuitsWithoutLeavingAnything) {
  RunResult r = run("cancel");
  EXPECT_EQ(r.out, "") << "the script stops at loadSetting";
  EXPECT_NE(r.err.find("[Confirm]"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(game() / "save.dat"));
  EXPECT_FALSE(fs::exists(game() / "save"));
  EXPECT_FALSE(fs::exists(data()));
}

// The script fills memory in the engine's own language, or in Squirrel (whose machine is
// closed on the way out).
class OutOfMemoryRun : public SettingsRun, public ::testing::WithParamInterface<const char*> {
  std::string fixtureName() const override { return GetParam(); }
  void SetUp() override {
    SettingsRun::SetUp();
    const fs::path squirrel = fixture(fixtureName()) / "squ";
    if (fs::is_directory(squirrel)) fs::copy(squirrel, game() / "squ");
  }
};

TEST_P(OutOfMemoryRun, EndsThroughTheNormalShutDown) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends a process on out-of-memory before the engine sees it";
#else
  // The script keeps making strings of 32 MiB or more; the address space is capped for the
  // engine only.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit capped = saved;
  capped.rlim_cur = rlim_t{1} << 30;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
  RunResult r = run("yes,yes");
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "grown;");
  EXPECT_NE(r.err.find("[Error] メモリが不足したため終了します"), std::string::npos) << r.err;
  EXPECT_NE(readText(data() / "Brand" / "Game" / "Information.txt")
                .find("メモリが不足したため終了します"),
            std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(settingsFile())) << "the shut-down wrote the settings";
#endif
}

INSTANTIATE_TEST_SUITE_P(Languages, OutOfMemoryRun,
                         ::testing::Values("out_of_memory", "out_of_memory_squirrel"));

class PlayTimeRun : public SettingsRun {
  std::string fixtureName() const override { return "play_time"; }
};

TEST_F(PlayTimeRun, GrowsByEveryRunsSeconds) {
  // Each run sleeps 2.5 s of the fixed clock: 2 whole seconds, then 2 + 2.
  RunResult first = run("yes,yes");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "2;");
  RunResult second = run();
  EXPECT_EQ(second.out, "4;");
}

// The settings take-over end to end: a sibling game of the brand has saved its settings in the
// data folder; this game's first start offers them in the take-over window, driven by scripted
// input.
class TakeOverRun : public SettingsRun {
 protected:
  std::string fixtureName() const override { return "take_over"; }
  void SetUp() override {
    SettingsRun::SetUp();
    fs::create_directories(sibling());
    RunResult packed =
        runProgram(toolBinary(), {"pack-scripts", "--title", "Test", "-o", sibling().string(),
                                  fixture("take_over_source").string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    RunResult saved = runProgram(
        engineBinary(), {"--headless", "--fixed-clock", "--title", "Test", sibling().string()},
        {"XDG_DATA_HOME=" + data().string(), "HOME=" + (scratch_ / "home").string(),
         "TSUMUGI_ANSWERS=yes,yes"});
    ASSERT_EQ(saved.out, "saved;") << saved.err;
  }
  fs::path sibling() const { return scratch_ / "other"; }
  fs::path siblingFile() const { return data() / "Brand" / "Other" / "save" / "settinC.dat"; }

  // The first two presses answer where the saves go: in the data folder.
  RunResult runWithInput(const std::string& input) {
    writeText(scratch_ / "in.txt", "0 dialog Yes\n0 dialog Yes\n" + input);
    return runProgram(engineBinary(),
                      {"--headless", "--fixed-clock", "--title", "Test", "--input",
                       (scratch_ / "in.txt").string(), game().string()},
                      {"XDG_DATA_HOME=" + data().string(), "HOME=" + (scratch_ / "home").string()});
  }
};

TEST_F(TakeOverRun, ChoosingTheSiblingBringsItsSettingsButNotItsProgress) {
  RunResult r = runWithInput("100 dialog Other\n200 dialog Ok\n300 dialog Yes\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "33;44;0;") << r.err;
  EXPECT_NE(r.err.find("[Confirm] \"Other\" 确定继承这个游戏的设置？"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_regular_file(settingsFile()));
  // The own file answers from now on: no window, the settings stay.
  RunResult again = run();
  EXPECT_EQ(again.out, "33;44;0;") << again.err;
}

TEST_F(TakeOverRun, SayingNoToTheChosenGameGoesBackToTheList) {
  // No to the sibling clears the choice; Ok with nothing chosen asks whether to give up.
  RunResult r = runWithInput(
      "100 dialog Other\n200 dialog Ok\n300 dialog No\n400 dialog Ok\n500 dialog Yes\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "80;80;0;") << r.err;
  EXPECT_NE(r.err.find("[Confirm] 确定要放弃继承游戏设置吗？"), std::string::npos) << r.err;
}

TEST_F(TakeOverRun, EndQuitsAndTheOfferComesAgain) {
  RunResult r = runWithInput("100 dialog End\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "") << r.err;
  EXPECT_FALSE(fs::exists(settingsFile())) << "nothing was written";
  RunResult again = runWithInput("100 dialog Other\n200 dialog Ok\n300 dialog Yes\n");
  EXPECT_EQ(again.out, "33;44;0;") << again.err;
}

TEST_F(TakeOverRun, ADamagedSiblingIsReportedAndTheGameStartsWithDefaults) {
  std::string bytes = readText(siblingFile());
  writeText(siblingFile(), bytes.substr(0, bytes.size() - 8));
  RunResult r = runWithInput("100 dialog Other\n200 dialog Ok\n300 dialog Yes\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "80;80;0;") << r.err;
  EXPECT_NE(r.err.find("cannot be taken over"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tsumugi::e2e
