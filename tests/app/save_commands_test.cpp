// The save commands over the whole engine: slot files, loading a slot into a running game,
// damaged slots, the protect flags, pushed snapshots and going back to them with a
// fast-forward.
#include "save/save_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_test.h"
#include "app/snapshot_parts.h"
#include "core/save_link.h"
#include "platform/files.h"
#include "save/save_state.h"
#include "settings/game_settings.h"

namespace tsumugi::app {
namespace {

namespace fs = std::filesystem;

class SaveCommands : public testing::AppTest {
 protected:
  fs::path slot(const std::string& name) { return gameFolder_ / "save" / name; }
  // Gives "<missing>" when the read fails, so a comparison shows the absence instead of stopping
  // the test.
  static std::string fileText(const fs::path& path) {
    auto bytes = platform::readWholeFile(path);
    return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : "<missing>";
  }
  void writeSlot(const std::string& name, const std::string& bytes) {
    fs::create_directories(gameFolder_ / "save");
    // An ASSERT in a void helper returns only from the helper, so the calling test carries on
    // after a failed write.
    ASSERT_TRUE(platform::writeFileAtomic(slot(name), bytes).ok());
  }
  int32_t get(std::string_view name, const std::string& arguments) {
    // The sentinel -99 shows whether the command wrote its output at all. For example,
    // get("existSave", "3, 1") runs existSave with "3, 1, %90", and empty arguments give just
    // "%90".
    script::variables().numberedInt(90) = -99;
    run(name, arguments + (arguments.empty() ? "" : ", ") + "%90");
    return script::variables().numberedInt(90);
  }
  std::string getText(std::string_view name, const std::string& arguments) {
    // Same pattern for text results, with "<unset>" as the sentinel and $90 as the output.
    script::variables().numberedString(90) = "<unset>";
    run(name, arguments + (arguments.empty() ? "" : ", ") + "$90");
    return script::variables().numberedString(90);
  }
};

TEST_F(SaveCommands, SlotFilesAreNamedByNumberAndCompression) {
  ASSERT_TRUE(loadGame({{"script/0.txt", "end\n"}}));
  EXPECT_EQ(run("makeSave", ""), "");
  // The second argument picks the file kind: 1 gives saveNNN.dat and 0 gives saveNNN.txt. Numbers
  // are padded to three digits, and 1200 appears in full.
  EXPECT_EQ(run("saveSave", "3, 1"), "");
  EXPECT_TRUE(fs::is_regular_file(slot("save003.dat")));
  EXPECT_EQ(get("existSave", "3, 0"), 0) << "the .txt slot is another file";
  EXPECT_EQ(get("existSave", "3, 1"), 1);
  run("saveSave", "1200, 0");
  EXPECT_TRUE(fs::is_regular_file(slot("save1200.txt")));

  const std::string time = getText("getSaveTime", "3, 1");
  // The save time is checked only by its length and two separators. An empty slot gives an empty
  // string.
  EXPECT_EQ(time.size(), 19u) << time;
  EXPECT_EQ(time[4], '/');
  EXPECT_EQ(time[13], ':');
  EXPECT_EQ(getText("getSaveTime", "4, 1"), "");

  // Gives 0 when the file was removed and -1 when it is already gone.
  EXPECT_EQ(get("deleteSave", "3, 1"), 0);
  EXPECT_FALSE(fs::exists(slot("save003.dat")));
  EXPECT_EQ(get("deleteSave", "3, 1"), -1);
}

TEST_F(SaveCommands, GetSaveNewTakesTheLatestAndTheLowerOfEqualTimes) {
  makeGameFolder();
  for (const char* name :
       {"save002.dat", "save005.dat", "save007.dat", "save0009.dat", "save008.txt"}) {
    writeSlot(name, "x");
  }
  // save002 is made an hour older, and save005 and save007 share one time. The newest files are
  // save0009.dat, whose four digits are not a slot name, and save008.txt, which is only of the
  // other kind. So the first range gives 5, the lower of the equal times. From 6 up the result is
  // 7, up to 4 it is 2, from 8 nothing is found (-1), and the .txt kind gives 8.
  const auto t0 = fs::last_write_time(slot("save002.dat"));
  fs::last_write_time(slot("save002.dat"), t0 - std::chrono::hours(1));
  fs::last_write_time(slot("save005.dat"), t0);
  fs::last_write_time(slot("save007.dat"), t0);
  fs::last_write_time(slot("save0009.dat"), t0 + std::chrono::hours(1));  // not a slot's name
  fs::last_write_time(slot("save008.txt"), t0 + std::chrono::hours(1));
  EXPECT_EQ(get("getSaveNew", "0, 99, 1"), 5);
  EXPECT_EQ(get("getSaveNew", "6, 99, 1"), 7);
  EXPECT_EQ(get("getSaveNew", "0, 4, 1"), 2);
  EXPECT_EQ(get("getSaveNew", "8, 99, 1"), -1);
  EXPECT_EQ(get("getSaveNew", "0, 99, 0"), 8);
}

TEST_F(SaveCommands, ASlotHoldsThePushedSnapshotsTheCurrentOneAndTheComment) {
  ASSERT_TRUE(loadGame({{"script/0.txt", "end\n"}}));
  run("setSaveText", "\"hi\"");
  run("makeSave", "");
  // Cleared and then saved, the slot holds only the comment line.
  run("clearSave", "");
  run("saveSave", "1, 0");
  EXPECT_EQ(fileText(slot("save001.txt")), "Comment=hi\n");

  script::variables().declareInt("g_a") = 4;
  run("pushSave", "0");
  run("saveSave", "2, 0");
  const std::string two = fileText(slot("save002.txt"));
  EXPECT_NE(two.find("Integer=g_a=4,\n"), std::string::npos) << two;
  // The pushed snapshot and the current one are written as two sections, joined by a line holding
  // a backquote, and each section carries the comment.
  EXPECT_TRUE(two.ends_with("Comment=hi\n`\nComment=hi\n")) << two;
  EXPECT_EQ(core::pushCount(), 0);
}

TEST_F(SaveCommands, ARunLoadsItsSaveAndGoesOnAfterTheSavedLine) {
  const std::string game =
      "console 1\n"
      "int g_n = 1\n"
      "if (%0 == 1) goto *load\n"
      "setSaveText \"first\"\n"
      "gosub *save\n"
      "print %g_n\n"
      "end\n"
      "*save\n"
      "makeSave\n"
      "saveSave 3, 1\n"
      "cal %g_n = 2\n"
      "return\n"
      "*load\n"
      "cal %g_n = 9\n"
      "loadSave 3, 1\n"
      "print \"no\"\n";
  ASSERT_TRUE(loadGame({{"script/0.txt", game}}));
  // The first run has %0 at 0: it saves inside the subroutine while g_n is still 1, then sets g_n
  // to 2 and prints 2.
  EXPECT_EQ(runGame(), "2");
  // The second run starts from a reset engine with the commands built again, so only the slot file
  // carries state across the runs.
  resetModules();
  ASSERT_TRUE(buildAllCommands());
  ASSERT_TRUE(loadGame({{"script/0.txt", game}}));
  script::variables().numberedInt(0) = 1;
  // Printing 1 shows that the 9 and the later assignment of 2 were both replaced by the saved
  // value, and "no" is never printed.
  EXPECT_EQ(runGame(), "1") << "the run goes on after the call, with the saved variable";
  EXPECT_EQ(getText("getSaveText", ""), "first");
}

TEST_F(SaveCommands, TwoSnapshotsInASlotRestoreTheSecondAndKeepTheFirstPushed) {
  ASSERT_TRUE(loadGame({{"script/0.txt", "end\n"}}));
  // A hand-written two-section slot: the load restores the last section, and the earlier one stays
  // pushed for popSave to restore.
  writeSlot("save004.txt", "Integer=g_a=1,\nComment=one\n`\nInteger=g_a=2,\nComment=two\n");
  EXPECT_EQ(run("loadSave", "4, 0"), "");
  EXPECT_EQ(intVar("g_a"), 2);
  EXPECT_EQ(getText("getSaveText", ""), "two");
  EXPECT_EQ(getText("loadSaveText", "4, 0"), "two");
  EXPECT_EQ(run("popSave", "-1"), "");
  EXPECT_EQ(intVar("g_a"), 1);
  EXPECT_EQ(getText("getSaveText", ""), "one");
}

// Each damaged slot is reported with its file name and the game goes on untouched.
TEST_F(SaveCommands, DamagedSlotsAreReportedAndTheGameGoesOn) {
  ASSERT_TRUE(loadGame({{"script/0.txt", "end\n"}}));
  script::variables().declareInt("g_a") = 7;
  run("setSaveText", "\"good\"");
  run("makeSave", "");
  run("saveSave", "1, 1");
  const std::string good = fileText(slot("save001.dat"));
  // The good file must be long enough for the four leading bytes and a body to be damaged
  // separately.
  ASSERT_GT(good.size(), 8u);
  std::string longer = good, shorter = good, huge = good, notZlib = good;
  // The two cases that the names call wrong lengths nudge the first leading byte up or down by
  // one.
  longer[0] = static_cast<char>(longer[0] + 1);
  shorter[0] = static_cast<char>(shorter[0] - 1);
  // Overwrites the four leading bytes that the cases treat as the length.
  huge.replace(0, 4, "\xFF\xFF\xFF\x7F");
  // Keeps the leading bytes and replaces the rest, so the body can no longer be inflated.
  notZlib.replace(4, std::string::npos, std::string(40, 'z'));

  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases = {{"WrongLengthLonger", longer},
                             {"WrongLengthShorter", shorter},
                             {"LengthOverTheBound", huge},
                             {"NotZlib", notZlib}};
  // Truncations every ten bytes, starting from an empty file.
  for (size_t cut = 0; cut < good.size(); cut += 10) {
    cases.push_back({"CutAt" + std::to_string(cut), good.substr(0, cut)});
  }
  for (const Case& c : cases) {
    // g_a is set to 5 before each case, so a partial restore would show as a different value.
    script::variables().declareInt("g_a") = 5;
    writeSlot("save002.dat", c.bytes);
    const std::string err = run("loadSave", "2, 1");
    EXPECT_NE(err.find("save002.dat"), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(intVar("g_a"), 5) << c.name;
  }
  script::variables().declareInt("g_a") = 5;
  EXPECT_NE(run("loadSave", "9, 1").find("save009.dat"), std::string::npos) << "missing";
  EXPECT_EQ(intVar("g_a"), 5);

  // Larger than any slot can be: refused before it is read.
  writeSlot("save002.txt", "Comment=" + std::string(100 << 20, 'c') + "\nInteger=g_a=1,\n");
  EXPECT_NE(run("loadSave", "2, 0").find("save002.txt"), std::string::npos);
  EXPECT_EQ(intVar("g_a"), 5);
  EXPECT_EQ(getText("getSaveText", ""), "good");

  // Well-formed slots with items no state can take: the rest restores.
  std::string manyImages = "msgImage0=";
  for (int i = 0; i < 10000; ++i) manyImages += "a.png|b|1|0|0|0|0|FF|0|0|0|0|0|64|64|0|0|0,";
  // Both slots are readable but carry items that cannot be applied. g_a reaching 8 shows that the
  // rest of the slot was still restored.
  const Case restorable[] = {
      {"AnImageNumberNoSpriteHas", "Image99999=a.png,,,0\nInteger=g_a=8,\nComment=x\n"},
      {"TenThousandBacklogImages", manyImages + "\nInteger=g_a=8,\nComment=x\n"},
  };
  for (const Case& c : restorable) {
    script::variables().declareInt("g_a") = 5;
    writeSlot("save003.txt", c.bytes);
    run("loadSave", "3, 0");
    EXPECT_EQ(intVar("g_a"), 8) << c.name;
  }
}

TEST_F(SaveCommands, ProtectFlagsTakeSlotsZeroToNinetyNine) {
  makeGameFolder();
  struct Case {
    const char* set;
    int32_t expected;
  } cases[] = {{"5, 1", 1}, {"5, 7", 0}, {"5, 7", 1}, {"5, 0", 0}, {"99, 2", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(run("setSaveProtect", c.set), "") << c.set;
    // The slot number is the text before the comma: "5, 1" gives "5".
    const std::string slotText = std::string(c.set).substr(0, std::string(c.set).find(','));
    EXPECT_EQ(get("getSaveProtect", slotText), c.expected) << c.set;
  }
  // Numbers outside 0 to 99 fail with the same message text, and so do reads out of range.
  for (const char* bad : {"100, 1", "-1, 1"}) {
    EXPECT_NE(run("setSaveProtect", bad).find("セーブ番号が不正です"), std::string::npos) << bad;
  }
  EXPECT_NE(run("getSaveProtect", "100, %90").find("セーブ番号が不正です"), std::string::npos);
  EXPECT_EQ(settings::gameSettings().saveProtect[99], 1);
  EXPECT_EQ(settings::gameSettings().saveProtect[0], 0);
}

TEST_F(SaveCommands, PopSaveGoesBackToThePushedLabel) {
  ASSERT_TRUE(loadGame({{"script/0.txt",
                         "console 1\n"
                         "int g_a = 1\n"
                         "int done\n"
                         "pushSave 0, \"*back\"\n"
                         "cal %g_a = 2\n"
                         "if (%done == 0) cal %done = 1 : popSave -1\n"
                         "end\n"
                         "*back\n"
                         "print %g_a\n"
                         "pushSave 1, \"*nowhere\"\n"
                         "end\n"}}));
  ::testing::internal::CaptureStderr();
  // popSave -1 restores g_a to 1 and jumps to *back, so 1 is printed.
  EXPECT_EQ(runGame(), "1");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The label *nowhere does not exist. That is reported on stderr, yet the snapshot still counts
  // as pushed.
  EXPECT_NE(err.find("*nowhere"), std::string::npos) << err;
  EXPECT_EQ(core::pushCount(), 1) << "pushed all the same";
}

// The backlog's side of going back, as the message window gives it: entry n messages back was
// shown at line `line` of the start script while pushed snapshot 0 was the newest.
int backlogLine = 0;
// Only one message back is known. Any other distance gives nullopt, and the final popSave 3 check
// expects that to be an error naming popSave.
std::optional<save::BacklogPosition> backlogEntry(int back) {
  if (back != 1) return std::nullopt;
  return save::BacklogPosition{0, script::scriptKeyOf("script/0.txt"), backlogLine};
}

TEST_F(SaveCommands, PopSaveFastForwardsToTheMessageWithoutShowingText) {
  const std::string game =
      "console 1\n"
      "int done\n"
      "int g_a = 0\n"
      "pushSave 0, \"*from\"\n"
      "*from\n"
      "cal %g_a += 1\n"
      "-A\n"
      "-B\n"
      "-C\n"
      "\n"
      "if (%done == 0) cal %done = 1 : popSave 1\n"
      "print %g_a\n"
      "end\n";
  struct Case {
    const char* name;
    std::string script;
    const char* printed;
  } cases[] = {
      {"Plain", game, "-A\n-B\n-C\n-B\n-C\n1"},
      {"LoadHook", game + "*load_lb\nprint \"L\"\nreturn\n", "-A\n-B\n-C\nLL-B\n-C\n1"},
  };
  for (const Case& c : cases) {
    resetModules();
    ASSERT_TRUE(buildAllCommands());
    // Gives popSave the snapshot functions and this test's backlog lookup, so that it can find the
    // message to go back to.
    save::installSnapshotLinks({takeSnapshot, restoreSnapshot, backlogEntry, nullptr});
    backlogLine = 7;
    ASSERT_TRUE(loadGame({{"script/0.txt", c.script}}));
    EXPECT_EQ(runGame(), c.printed) << c.name;
    // Fast-forward must be off once the run has ended.
    EXPECT_FALSE(script::fastForwarding());
  }
  EXPECT_NE(run("popSave", "3").find("popSave"), std::string::npos) << "no such message";
}

TEST_F(SaveCommands, FileJumpRunsToItsLineWithoutShowingText) {
  ASSERT_TRUE(loadGame({{"script/0.txt",
                         "console 1\n"
                         "fileJump \"script/0.txt\", 5\n"
                         "-A\n"
                         "\n"
                         "-B\n"
                         "\n"
                         "fileJump \"\", 3\n"
                         "end\n"}}));
  ::testing::internal::CaptureStderr();
  // The first jump skips "-A" and shows only "-B". The second jump, with an empty file name, is
  // refused with a message on stderr, and the script runs on to end.
  EXPECT_EQ(runGame(), "-B\n");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ファイルか行数が不正です"),
            std::string::npos);
}

}  // namespace
}  // namespace tsumugi::app
