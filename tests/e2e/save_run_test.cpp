// Saves driven like a player would: the engine killed while it writes a slot, again and again.
#include <gtest/gtest.h>

#include <signal.h>

#include <random>
#include <thread>

#include "e2e/e2e_support.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

fs::path packGame(const ScratchDir& scratch, const std::string& script) {
  const fs::path source = scratch / "src", game = scratch / "game";
  fs::create_directories(source / "script");
  fs::create_directories(game);
  writeText(game / "title.txt", "Test\n");
  writeText(source / "script" / "0.txt", script);
  RunResult packed = runProgram(
      toolBinary(), {"pack-scripts", "--title", "Test", "-o", game.string(), source.string()});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  return game;
}

// A game that saves a state of about 150 KB to slot 1 over and over is killed at random
// moments: the slot is always one whole save, never a part of one.
TEST(SaveRun, AKillDuringSaveSaveLeavesAWholeSlot) {
  ScratchDir scratch;
  const fs::path game = packGame(scratch,
                                 "console 1\n"
                                 "int g_i\n"
                                 "string g_big = \"0123456789abcdefghijklmnopqrstuvwxyz\"\n"
                                 "int k\n"
                                 "for %k, 1, 12\n"
                                 "cal $g_big += $g_big\n"
                                 "next\n"
                                 "*loop\n"
                                 "cal %g_i += 1\n"
                                 "makeSave\n"
                                 "saveSave 1, 1\n"
                                 "if (%g_i == 1) print \"saved;\"\n"
                                 "goto *loop\n");
  const fs::path slot = game / "save" / "save001.dat";
  std::mt19937 random(25);
  int whole = 0;
  for (int run = 0; run < 100; ++run) {
    BackgroundProgram engine(engineBinary(), {"--headless", game.string()},
                             {"XDG_DATA_HOME=" + (scratch / "data").string()});
    ASSERT_TRUE(engine.waitUntil([&] { return engine.out() == "saved;"; }, 20000))
        << engine.finish(0).err;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    kill(engine.pid(), SIGKILL);
    engine.finish();
    RunResult read = runProgram(toolBinary(), {"save", slot.string()});
    ASSERT_EQ(read.exitCode, 0) << "after kill " << run << ": " << read.err;
    EXPECT_TRUE(read.out.ends_with("Comment=\n")) << run;
    EXPECT_NE(read.out.find("Integer=g_i="), std::string::npos) << run;
    ++whole;
  }
  EXPECT_EQ(whole, 100);
}

}  // namespace
}  // namespace tsumugi::e2e
