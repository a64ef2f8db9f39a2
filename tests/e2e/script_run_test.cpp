// Fixture games whose scripts are packed by the tool and run by the engine, headless.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
  return fs::path(TSUMUGI_SOURCE_DIR) / "tests" / "e2e" / "games" / name;
}

// Packs the fixture's scripts into `game` under the title "Test".
void packScripts(const fs::path& source, const fs::path& game, bool english = false) {
  std::vector<std::string> args = {"pack-scripts", "--title", "Test"};
  if (english) args.push_back("--english");
  args.insert(args.end(), {"-o", game.string(), source.string()});
  RunResult r = runProgram(toolBinary(), args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

RunResult runGame(const fs::path& game, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--headless", "--fixed-clock", "--title", "Test", game.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return runProgram(engineBinary(), args);
}

// What `make run` shows, headless: the demo game runs to its end without a message.
TEST(ScriptRun, TheDemoGameRunsToItsEnd) {
  const fs::path demo = fs::path(TSUMUGI_BINARY_DIR) / "games" / "demo";
  RunResult r = runProgram(engineBinary(), {"--headless", "--fixed-clock", demo.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Welcome to Tsumugi"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("Thank you for visiting, traveller! - The end.\n")) << r.out;
}

TEST(ScriptRun, ControlFlow) {
  ScratchDir game;
  packScripts(fixture("control_flow"), game.path());
  RunResult r = runGame(game.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "start;sub;back;sub;line;123;skipped;first;12;lr;BDpq;Bob2;nobody7;other;"
            "- a text line - and its continuation\nend;");
  // The user command is gone after undefsub, and the unknown statement in the other script is
  // reported with that script's name and line.
  std::string log = readText(game / "Information.txt");
  EXPECT_NE(log.find("1：未対応の命令です\r\nscript/0.txt[52] greet"), std::string::npos) << log;
  EXPECT_NE(log.find("[3] unknowncmd"), std::string::npos) << log;
  EXPECT_NE(r.err.find("[Error] 1：未対応の命令です"), std::string::npos) << r.err;
}

TEST(ScriptRun, ConsoleAndMessageBoxes) {
  ScratchDir game;
  packScripts(fixture("system_commands"), game.path());
  RunResult r = runProgram(engineBinary(), {"--headless", "--title", "Test", game.path().string()},
                           {"TSUMUGI_ANSWERS=yes"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The scripted answer, then No once the list is used up; numbers in their shortest form;
  // nothing printed while the console is closed.
  EXPECT_EQ(r.out,
            "10|1：quiet\r\nscript/0.txt[9] error\n"
            "1.5|10|-0.25|0.333333|shown");
  EXPECT_NE(r.err.find("[Confirm] Continue? -> yes\n[Confirm] Again? -> no\n"
                       "[Information] Info\n[Error] 1：custom error\r\nscript/0.txt[8] error\n"),
            std::string::npos)
      << r.err;
  // Only error boxes reach the log; a wrong argument count is one of them.
  EXPECT_EQ(readText(game / "Information.txt"),
            "1：custom error\r\nscript/0.txt[8] error\n"
            "1：引数の数が不正です\r\nscript/0.txt[10] error\n");
}

TEST(ScriptRun, LuaGame) {
  // The own-language script loads Lua from the game's archive, binds Lua functions with integer
  // and string results; Lua calls engine commands and execLua; a Lua error is logged with its
  // traceback and the script goes on.
  ScratchDir game;
  packScripts(fixture("lua_game"), game.path());
  RunResult packed = runProgram(toolBinary(), {"pack", "-o", (game / "arc0.dat").string(),
                                               fixture("lua_game_data").string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  RunResult r = runGame(game.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "lua;5|hello Haru 42 FF|after");
  std::string log = readText(game / "Information.txt");
  EXPECT_NE(log.find("lua/broken.lua:3: attempt to index local 't'"), std::string::npos) << log;
  EXPECT_NE(log.find("stack traceback"), std::string::npos) << log;
  EXPECT_NE(log.find("lua/broken.lua:5: in main chunk"), std::string::npos) << log;
}

TEST(ScriptRun, SquirrelGame) {
  // The same game in Squirrel: files from the archive, funcSqu with integer and string results,
  // engine commands and execSqu from Squirrel; a Squirrel error is logged with the machine's
  // output and the script goes on.
  ScratchDir game;
  packScripts(fixture("squirrel_game"), game.path());
  RunResult packed = runProgram(toolBinary(), {"pack", "-o", (game / "arc0.dat").string(),
                                               fixture("squirrel_game_data").string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  RunResult r = runGame(game.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("squ;5|hello Haru 42 FF|")) << r.out;
  EXPECT_TRUE(r.out.ends_with("after")) << r.out;
  std::string log = readText(game / "Information.txt");
  EXPECT_NE(log.find("squ/broken.nut を実行出来ませんでした"), std::string::npos) << log;
  EXPECT_NE(log.find("*FUNCTION [inner()] squ/broken.nut line [3]"), std::string::npos) << log;
}

TEST(ScriptRun, WrongTitleCannotReadTheScripts) {
  ScratchDir game;
  packScripts(fixture("control_flow"), game.path());
  RunResult r =
      runProgram(engineBinary(), {"--headless", "--title", "Other", game.path().string()});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("[Error]"), std::string::npos);
}

}  // namespace
}  // namespace tsumugi::e2e
