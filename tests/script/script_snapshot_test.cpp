// The script engine's snapshot parts: the "g_" variables ("Integer", "String") and the script
// position ("File"), written from a running game and restored into it.
#include <gtest/gtest.h>

#include "core/snapshot.h"
#include "script/command_binder.h"
#include "script/interpreter.h"
#include "script/persistent_variables.h"
#include "script_harness.h"

namespace tsumugi::script {
namespace {

class ScriptSnapshot : public testing::ScriptTest {
 protected:
  // A parse failure marks the test as failed but still returns an empty snapshot, so the checks
  // that follow can run.
  static core::Snapshot parsed(const std::string& text) {
    auto s = core::Snapshot::parse(text);
    EXPECT_TRUE(s.ok()) << text;
    return s.ok() ? std::move(*s) : core::Snapshot();
  }
};

std::string variableLines() {
  core::SnapshotWriter w;
  writeVariables(w);
  return w.finish();
}

TEST_F(ScriptSnapshot, SavedVariablesAreTheGlobalOnesInNameOrder) {
  VariableStore& v = variables();
  v.declareInt("g_b") = -5;
  v.declareInt("g_a") = 1;
  v.declareInt("s_kept") = 7;
  v.declareInt("local") = 8;
  v.numberedInt(3) = 9;
  v.declareString("g_s") = "x";
  v.declareString("g_comma") = "a,b";
  v.declareString("g_quote") = "it's";
  v.declareString("s_setting") = "no";
  // Only "g_" names are written, sorted by name ("g_a" before "g_b", though declared after).
  // Integers and strings go on separate lines, and each item ends in a comma. A string containing
  // a comma is wrapped in double quotes around its single-quoted value; an apostrophe inside stays
  // as it is.
  EXPECT_EQ(variableLines(),
            "Integer=g_a=1,g_b=-5,\n"
            "String=\"g_comma='a,b'\",g_quote='it's',g_s='x',\n");

  const std::string text = variableLines();
  // After the clear, g_unsaved and an older g_s show that a restore overwrites only the names it
  // carries.
  v.clear();
  v.declareInt("g_unsaved") = 3;
  v.declareString("g_s") = "old";
  core::RestoreContext context;
  restoreVariables(parsed(text), context);
  EXPECT_TRUE(context.problems.empty());
  EXPECT_EQ(intVar("g_a"), 1);
  EXPECT_EQ(intVar("g_b"), -5);
  EXPECT_EQ(stringVar("g_s"), "x");
  EXPECT_EQ(stringVar("g_comma"), "a,b") << "a comma inside a saved string survives";
  EXPECT_EQ(stringVar("g_quote"), "it's");
  EXPECT_EQ(intVar("g_unsaved"), 3) << "variables the save does not name stay as they are";
  // s_kept was removed by the clear and the save never held it, so it stays undeclared.
  EXPECT_EQ(intVar("s_kept"), -999999);
}

TEST_F(ScriptSnapshot, DamagedVariableItemsAreNotedAndSkipped) {
  variables().declareInt("s_x") = 1;
  core::RestoreContext context;
  // Among these items are one that is not "g_", one non-numeric, one with no name, one outside
  // int32 and one bare name, and the test expects five problems to be noted for them.
  restoreVariables(parsed("Integer=g_a=4,s_x=5,g_b=zz,=3,g_c=99999999999,g_d,\n"
                          "String=g_t='y',plain='p',\n"),
                   context);
  EXPECT_EQ(intVar("g_a"), 4);
  EXPECT_EQ(intVar("s_x"), 1) << "a save sets only saved variables";
  EXPECT_EQ(intVar("g_b"), -999999);
  EXPECT_EQ(intVar("g_c"), -999999);
  EXPECT_EQ(intVar("g_d"), 0) << "a name alone declares";
  EXPECT_EQ(stringVar("g_t"), "y");
  EXPECT_EQ(stringVar("plain"), "<undeclared>");
  EXPECT_EQ(context.problems.size(), 5u);
}

// The "File" line written by a command of the running game.
std::string filePosition;
// filePositionWhole keeps both lines, and filePosition keeps only the "File" line.
std::string filePositionWhole;
void snapPosition() {
  core::SnapshotWriter w;
  writeScriptPosition(w);
  filePositionWhole = w.finish();
  // The "File" line; "FilePos" has tests of its own.
  filePosition = filePositionWhole.substr(0, filePositionWhole.find('\n') + 1);
}

// A restore run by a command of the running game, from the text the test sets.
std::string restoreText;
// If parsing fails, nothing is restored and the game runs on.
void restoreFromText() {
  auto s = core::Snapshot::parse(restoreText);
  core::RestoreContext context;
  if (s.ok()) restoreScriptPosition(*s, context);
}

// Binds the two functions as statements that a test script can call once a test adds kTestFamily
// with buildCommandTable.
constexpr CommandRow kTestRows[] = {command<snapPosition>("testSnap"),
                                    command<restoreFromText>("testRestore")};
constexpr CommandFamily kTestFamily[] = {
    {"test", []() -> std::span<const CommandRow> { return kTestRows; }}};

struct PositionCase {
  const char* name;
  const char* script;  // script/0.txt; the other script is script/sub.txt below
  std::string file;    // the expected line; "K" stands for the key of script/0.txt
};

TEST_F(ScriptSnapshot, ThePositionIsTheOutermostReturnOrTheNextLine) {
  ASSERT_TRUE(buildCommandTable(kTestFamily));
  const PositionCase cases[] = {
      {"TopLevel", "console 1\nprint 1\ntestSnap\nend\n", "File=0,3\n"},
      {"CallEndsItsLine", "console 1\n\ngosub *sub\nend\n", "File=K,2\n"},
      {"CallInsideItsLine", "console 1\n\nprint 1 : gosub *sub : print 2\nend\n", "File=K,1\n"},
      {"NestedCallsGiveTheOutermost", "console 1\ngosub *outer\nend\n*outer\ngosub *sub\nreturn\n",
       "File=K,1\n"},
  };
  const std::string key = scriptKeyText(scriptKeyOf("script/0.txt"));
  for (const PositionCase& c : cases) {
    // The interpreter and the quit request are reset so that each case starts its game from the
    // top.
    resetInterpreter();
    core::quitRequest = 0;
    ASSERT_TRUE(loadGame({{"script/0.txt", c.script},
                          {"script/sub.txt",
                           "*sub\ngosub *deeper\nreturn\n*deeper\ntestSnap\n"
                           "return\n"}}));
    // Cleared so that a case whose testSnap never runs shows up as an empty string rather than the
    // previous case's line.
    filePosition.clear();
    runGame();
    std::string expected = c.file;
    if (auto k = expected.find('K'); k != std::string::npos) expected.replace(k, 1, key);
    EXPECT_EQ(filePosition, expected) << c.name;
  }
}

TEST_F(ScriptSnapshot, ARestoredPositionGoesOnAfterItsLine) {
  ASSERT_TRUE(buildCommandTable(kTestFamily));
  const std::string main = "console 1\nprint \"a\"\ntestRestore\nprint \"no\"\nend\n";
  const std::string other = "*other\nprint \"o1\"\nprint \"o2\"\nprint \"o3\"\nend\n";
  const std::string otherKey = scriptKeyText(scriptKeyOf("script/other.txt"));
  struct Case {
    const char* name;
    std::string text;
    const char* printed;
  } cases[] = {
      {"KnownScript", "File=" + otherKey + ",2\n", "ao3"},
      {"KeyZeroIsTheStartScript", "File=0,2\n", "ano"},
      {"NoFileKeepsTheLine", "Integer=\n", "ano"},
      {"DamagedLine", "File=" + otherKey + ",x\n", "ano"},
  };
  for (const Case& c : cases) {
    resetInterpreter();
    core::quitRequest = 0;
    // Set before the run, because testRestore reads it while the game is running.
    restoreText = c.text;
    ASSERT_TRUE(loadGame({{"script/0.txt", main}, {"script/other.txt", other}}));
    EXPECT_EQ(runGame(), c.printed) << c.name;
  }
}

TEST_F(ScriptSnapshot, APositionSavedInsideACallRestoresAfterTheCall) {
  // Saved in a subroutine called at the end of line 2, restored from the same game: the run
  // goes on with line 3, after the call, as the return would have.
  ASSERT_TRUE(buildCommandTable(kTestFamily));
  // In the first run %0 is 0, so the game takes the save path. In the second run %0 is set to 1
  // after loading, so the game goes to *restore and loads the position saved inside *save.
  const std::string main =
      "console 1\nif(%0 == 1) goto *restore\ngosub *save\nprint \"after\"\nend\n"
      "*save\ntestSnap\nreturn\n*restore\ntestRestore\nprint \"no\"\nend\n";
  ASSERT_TRUE(loadGame({{"script/0.txt", main}}));
  EXPECT_EQ(runGame(), "after");
  restoreText = filePosition;
  resetInterpreter();
  core::quitRequest = 0;
  ASSERT_TRUE(loadGame({{"script/0.txt", main}}));
  variables().numberedInt(0) = 1;
  EXPECT_EQ(runGame(), "after");
}

// A save taken in one version of a script, loaded into an edited one: "FilePos" finds the line
// again from the label above it, and the log says which rule placed it.
TEST_F(ScriptSnapshot, FilePosFindsTheLineInAnEditedScript) {
  ASSERT_TRUE(buildCommandTable(kTestFamily));
  const std::string scene =
      "*scene\nprint \"a\"\n*mid\nprint \"b\"\ngosub *snap\nprint \"c\"\nend\n"
      "*snap\ntestSnap\nprint \"s\"\nreturn\n";
  ASSERT_TRUE(
      loadGame({{"script/0.txt", "console 1\ngoto *scene\n"}, {"script/scene.txt", scene}}));
  EXPECT_EQ(runGame(), "absc");
  const std::string key = scriptKeyText(scriptKeyOf("script/scene.txt"));
  const std::string crc = core::formatHex(scriptTextCrc(scriptKeyOf("script/scene.txt")));
  const std::string saved = "File=" + key + ",4\nFilePos=" + key + ",mid,2," + crc + "\n";
  ASSERT_EQ(filePositionWhole, saved);

  // Inserts after the first match of `after` only.
  auto edit = [&](std::string text, const std::string& after, const std::string& insert) {
    text.insert(text.find(after) + after.size(), insert);
    return text;
  };
  std::string removed = edit(scene, "*scene\n", "print \"x\"\n");
  // Adds a line above *mid and then deletes the five bytes of "*mid\n", so the label is gone.
  removed.erase(removed.find("*mid\n"), 5);
  struct Case {
    const char* name;
    std::string scene;
    const char* printed;
    const char* logged;
  } cases[] = {
      {"Unchanged", scene, "c", "the script is unchanged; the saved line"},
      {"LinesAboveTheLabel", edit(scene, "*scene\n", "print \"x\"\n"), "c",
       "the script changed; label *mid + 2 gives line 5"},
      {"LinesBetweenLabelAndLine", edit(scene, "*mid\n", "print \"y\"\n"), "sc",
       "the script changed; label *mid + 2 gives line 4"},
      {"LabelRemoved", removed, "c", "the script changed and label *mid is gone; the saved line"},
  };
  for (const Case& c : cases) {
    resetInterpreter();
    core::quitRequest = 0;
    // The log is removed so that the search below finds only this case's entries.
    std::filesystem::remove(core::logPath());
    restoreText = saved;
    ASSERT_TRUE(loadGame({{"script/0.txt", "console 1\ntestRestore\nprint \"no\"\nend\n"},
                          {"script/scene.txt", c.scene}}));
    EXPECT_EQ(runGame(), c.printed) << c.name;
    auto bytes = platform::readWholeFile(core::logPath());
    const std::string log = bytes.ok() ? std::string(bytes->begin(), bytes->end()) : "";
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
  }
}

TEST_F(ScriptSnapshot, FilePosNamesTheLabelAboveTheSavedLine) {
  ASSERT_TRUE(buildCommandTable(kTestFamily));
  ASSERT_TRUE(loadGame({{"script/0.txt", "console 1\n*top\nprint 1\ntestSnap\nend\n"}}));
  runGame();
  core::SnapshotWriter w;
  writeScriptPosition(w);
  const std::string key = scriptKeyText(scriptKeyOf("script/0.txt"));
  const std::string crc = core::formatHex(scriptTextCrc(scriptKeyOf("script/0.txt")));
  // After the run the line is 4 (past the end): written as 5, three lines below *top.
  EXPECT_EQ(w.finish(), "File=0,5\nFilePos=" + key + ",top,4," + crc + "\n");
}

}  // namespace
}  // namespace tsumugi::script
