#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

TEST(Startup, HelpAndVersion) {
  RunResult help = runProgram(engineBinary(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: tsumugi"), std::string::npos);
  RunResult version = runProgram(engineBinary(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.starts_with("tsumugi "));
}

TEST(Startup, BadArgumentsAreReported) {
  RunResult unknown = runProgram(engineBinary(), {"--nope"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("--nope"), std::string::npos);
  RunResult missing = runProgram(engineBinary(), {"--headless", "/nonexistent/game"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("/nonexistent/game"), std::string::npos);
}

TEST(Startup, EmptyGameFolderReportsTheMissingStartScriptAndFails) {
  ScratchDir game;
  RunResult r = runProgram(engineBinary(), {"--headless", "--fixed-clock", game.path().string()});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("[Error] "), std::string::npos) << r.err;
  std::string log = readText(game / "Information.txt");
  EXPECT_FALSE(log.empty());
  EXPECT_TRUE(log.ends_with("\n"));
  // Every line of the log also reached the player on stderr.
  EXPECT_NE(r.err.find(log.substr(0, log.size() - 1)), std::string::npos);
}

// Without a display and without --headless, SDL would fall back to a driver that shows nothing
// and the game would run where nobody sees it: the engine says why and ends instead. (A
// timeout ends the run should it wait for a player after all.)
TEST(Startup, WithoutADisplayTheEngineSaysSoAndEnds) {
  ScratchDir scratch;
  const fs::path demo = fs::path(TSUMUGI_BINARY_DIR) / "games" / "demo";
  RunResult r = runProgram(
      "/usr/bin/env",
      {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_RUNTIME_DIR", "-u", "SDL_VIDEODRIVER",
       "timeout", "60", engineBinary().string(), demo.string()},
      {"XDG_DATA_HOME=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  for (const char* part : {"no display could be opened", "(DISPLAY is not set",
                           "WAYLAND_DISPLAY is not set", "--headless"}) {
    EXPECT_NE(r.err.find(part), std::string::npos) << part << " in " << r.err;
  }
}

}  // namespace
}  // namespace tsumugi::e2e
