#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace tsumugi::e2e {
namespace {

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

}  // namespace
}  // namespace tsumugi::e2e
