// The message window end to end: a fixture game whose post-message hook types each segment and
// waits, run headless under the fixed clock with scripted input. The hook prints the mode
// events, how long typing took and when the text went on (ms after the stop).
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

// Each run gets its own copy of the game: the first start writes its save-location marker there.
fs::path copyGame(const ScratchDir& scratch) {
  const fs::path game = scratch / "game";
  if (!fs::exists(game)) {
    fs::copy(fs::path(TSUMUGI_BINARY_DIR) / "fixtures" / "message_window", game,
             fs::copy_options::recursive);
  }
  return game;
}

// Runs one scenario of the fixture, saves in the scratch folder's data folder, with `input`
// (times in ms) after the answers to the save-location questions.
RunResult runScenario(const ScratchDir& scratch, const std::vector<std::string>& scenario,
                      const std::string& input = "") {
  writeText(scratch / "in.txt", "0 dialog Yes\n0 dialog Yes\n" + input);
  std::vector<std::string> args = {"--headless", "--fixed-clock", "--input",
                                   (scratch / "in.txt").string(), copyGame(scratch).string()};
  args.insert(args.end(), scenario.begin(), scenario.end());
  return runProgram(
      engineBinary(), args,
      {"XDG_DATA_HOME=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string()});
}

std::string click(int ms) {
  return std::to_string(ms) + " down left\n" + std::to_string(ms + 10) + " up left\n";
}

// 20 ms a character, typed by the frames of the hook's loop (16 or 17 ms each): ten characters
// take 200 ms, with PointWait 4 after a comma 80 more; a click during typing shows the rest at
// once, and each stop waits for the click that goes on. The page goes to the console as one
// line.
TEST(MessageRun, TypingPointWaitAndClicks) {
  ScratchDir scratch;
  RunResult r =
      runScenario(scratch, {"typing"}, click(1000) + click(2000) + click(2100) + click(3000));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "-abcdefghityped 216;on 983;"
            "-abc\xE3\x80\x81"
            "efghityped 300;on 1000;"
            "-a click completes this lineclick-complete;typed 100;on 1000;\n");
}

// Auto mode: the first stop waits 3 characters x (AutoChar 50 + speed 20) + AutoWait 500 +
// speed, the second stop of the same page 2 characters' worth from its own stop.
TEST(MessageRun, AutoModeOverTwoStopsOfAPage) {
  ScratchDir scratch;
  RunResult r = runScenario(scratch, {"auto"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "-abmode 0,1;typed 83;auto;on 733;cd\ntyped 67;auto;on 683;");
}

// setSkip on read text (AlreadyReadSkip): event 257 with 0,2, then every wait clicks.
TEST(MessageRun, SkipBySetSkip) {
  ScratchDir scratch;
  RunResult r = runScenario(scratch, {"skip"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "-onetyped 0;mode 0,2;on 16;-two\ntyped 0;on 17;");
}

// A right click in auto mode gives no click: the modes end (event 257 with 1,0) and the text
// waits for a left click.
TEST(MessageRun, ARightClickEndsAutoMode) {
  ScratchDir scratch;
  RunResult r = runScenario(scratch, {"right"}, "300 down right\n310 up right\n" + click(1500));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "-waitingmode 0,1;typed 183;mode 1,0;on 1483;\n");
}

// AlreadyReadAutoSkip: the first run reads the first block and saves the marks; the second run
// starts skipping there by itself (event 3) and stops at the block it has not read (event 33).
TEST(MessageRun, AlreadyReadAutoSkipOverTwoRuns) {
  ScratchDir scratch;
  RunResult first = runScenario(scratch, {"read", "1"}, click(1000));
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "-first blocktyped 266;on 983;\n");
  RunResult second = runScenario(scratch, {"read", "2"}, click(1000));
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out,
            "-first blocktyped 0;mode 0,2;on 16;"
            "-second blockmode 2,0;typed 284;on 967;\n");
}
}  // namespace
}  // namespace tsumugi::e2e
