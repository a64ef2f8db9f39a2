// tsumugi-tool sq end to end: output on stdout, errors with the call stack on stderr, exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_support.h"

namespace tsumugi::e2e {
namespace {

TEST(SqTool, RunsScriptWithArgumentsAndPrintsToStdout) {
  ScratchDir dir;
  writeText(dir / "hello.nut",
            "foreach (a in vargv) print(a + \";\");\n"
            "print(format(\"%d-%s\\n\", 0xFF000000, \"ok\"));\n");
  RunResult r = runProgram(toolBinary(), {"sq", (dir / "hello.nut").string(), "one", "two"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "one;two;-16777216-ok\n");
  EXPECT_EQ(r.err, "");
}

TEST(SqTool, UncaughtErrorPrintsCallStackAndFails) {
  ScratchDir dir;
  writeText(dir / "bad.nut",
            "function inner(x) {\n  local y = x * 2;\n  throw \"broken \" + y;\n}\ninner(4);\n");
  RunResult r = runProgram(toolBinary(), {"sq", (dir / "bad.nut").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("AN ERROR HAS OCCURED [broken 8]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("*FUNCTION [inner()]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line [3]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[y] 8"), std::string::npos) << r.err;
}

TEST(SqTool, CompileErrorNamesTheLine) {
  ScratchDir dir;
  writeText(dir / "syntax.nut", "local a = 1;\nlocal b = ;\n");
  RunResult r = runProgram(toolBinary(), {"sq", (dir / "syntax.nut").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("line = (2)"), std::string::npos) << r.err;
}

// -o compiles without running; the compiled file runs like the source, and a damaged one is
// refused by name.
TEST(SqTool, CompilesToAFileThatRunsLikeTheSource) {
  ScratchDir dir;
  writeText(
      dir / "sum.nut",
      "local s = 0; foreach (a in vargv) s += a.tointeger(); print(\"sum \" + s + \"\\n\");\n");
  const std::string compiled = (dir / "sum.cnut").string();
  RunResult c = runProgram(toolBinary(), {"sq", "-o", compiled, (dir / "sum.nut").string()});
  EXPECT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out, "");
  RunResult r = runProgram(toolBinary(), {"sq", compiled, "20", "22"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "sum 42\n");
  std::filesystem::resize_file(compiled, std::filesystem::file_size(compiled) - 4);
  RunResult d = runProgram(toolBinary(), {"sq", compiled});
  EXPECT_EQ(d.exitCode, 1);
  EXPECT_NE(d.err.find("the compiled function is damaged"), std::string::npos) << d.err;
}

TEST(SqTool, MissingFileIsReported) {
  RunResult r = runProgram(toolBinary(), {"sq", "/nonexistent/x.nut"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace tsumugi::e2e
