// tsumugi-tool sq end to end: output on stdout, errors with the call stack on stderr, exit codes.
#include <gtest/gtest.h>

#include <sys/resource.h>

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

// Threads calling threads nest the interpreter on the host's stack as deeply as plain calls
// do: the bound holds across them and the script gets an error it can catch.
TEST(SqTool, ThreadsCallingThreadsEndInAStackOverflowError) {
  ScratchDir dir;
  writeText(dir / "deep.nut",
            "function f() { local t = newthread(f); t.call(); }\n"
            "try { f(); } catch (e) { print(e + \"\\n\"); }\n"
            "f();\n");
  RunResult r = runProgram(toolBinary(), {"sq", (dir / "deep.nut").string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "native stack overflow\n");
  EXPECT_NE(r.err.find("AN ERROR HAS OCCURED [native stack overflow]"), std::string::npos) << r.err;
}

TEST(SqTool, ScriptThatFillsTheMemoryEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends a process on out-of-memory before the tool sees it";
#else
  ScratchDir dir;
  writeText(dir / "grow.nut",
            "local keep = [];\n"
            "print(\"growing\\n\");\n"
            "while (true) keep.append({ a = array(5000, keep.len()), b = \"x\" + keep.len() });\n");
  // The address space is capped for the tool only (it inherits the limit).
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit capped = saved;
  capped.rlim_cur = rlim_t{1} << 28;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
  RunResult r = runProgram(toolBinary(), {"sq", (dir / "grow.nut").string()});
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "growing\n");
  EXPECT_EQ(r.err, "tsumugi-tool sq: out of memory\n");
#endif
}

TEST(SqTool, MissingFileIsReported) {
  RunResult r = runProgram(toolBinary(), {"sq", "/nonexistent/x.nut"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace tsumugi::e2e
