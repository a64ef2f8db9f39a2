#include "text/message_commands.h"

#include <filesystem>

#include "platform/files.h"
#include "resources/file_loading.h"
#include "resources/number_text.h"
#include "script/script_harness.h"
#include "settings/game_settings.h"
#include "settings/settings_resets.h"
#include "text/already_read.h"
#include "text/backlog.h"
#include "text/message_window.h"
#include "text/text_resets.h"

namespace tsumugi::text {
namespace {

namespace fs = std::filesystem;

class TextCommands : public script::testing::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    run("int", "v, w");
    run("string", "s, t");
  }
  void resetLayers() override {
    core::runResets({textResets(), script::scriptResets(), settings::settingsResets(),
                     resourceResets(), core::coreResets()});
  }
  bool buildCommands() override {
    static constexpr script::CommandFamily kFamilies[] = {{"message-window", messageWindowCommands},
                                                          {"backlog", backlogCommands},
                                                          {"already-read", alreadyReadCommands}};
    return ScriptTest::buildCommands() && script::buildCommandTable(kFamilies);
  }
  int32_t get(std::string_view name, std::string_view arguments = "%v") {
    run("cal", "%v = -12345");
    run(name, arguments);
    return intVar("v");
  }
  std::string text(std::string_view name, std::string_view arguments) {
    run("cal", "$s = \"unset\"");
    run(name, arguments);
    return stringVar("s");
  }
  // A game whose start script has three text blocks and a second script with one.
  void loadTextGame() {
    ASSERT_TRUE(loadGame({{"script/0.txt", "wait 0\n-one\n-two\n\n-three\n\n-four\n"},
                          {"script/other.txt", "*other\n-five\n"}}));
  }
  void markAll(bool read) {
    script::forEachReadMarkTable([&](script::ScriptKey, script::ReadMarkTable& marks) {
      for (auto& [line, mark] : marks) mark.read = read;
    });
  }
  fs::path alreadyFile() { return gameFolder() / "save" / "already.dat"; }
  const fs::path& gameFolder() { return core::programFolder; }
};

TEST_F(TextCommands, SettersStoreAndGettersGiveTheSetting) {
  struct Case {
    const char* set;
    const char* setArguments;
    const char* get;
    int32_t expected;
  } cases[] = {
      {"setPointWait", "257", "getPointWait", 1},  // low 8 bits
      {"setMessSpeed", "10, 40", "getMessSpeed", 40},
      {"setMessSpeed", "10, -1", "getMessSpeed", 40},  // a negative setting keeps it
      {"setAutoWait", "-1, 700", "getAutoWait", 700},
      {"setMessageClick", "4", "getMessageClick", 1},
      {"setMessageFade", "0", "getMessageFade", 0},
      {"setWindowAlpha", "200", "getWindowAlpha", 200},
      {"setWindowVisible", "3", "getWindowVisible", 3},
      {"setSelectSkipMode", "2", "getSelectSkipMode", 2},
      {"setSelectAutoMode", "1", "getSelectAutoMode", 1},
      {"setAlreadyReadAutoSkip", "3", "getAlreadyReadAutoSkip", 1},
      {"setAlreadyReadSkip", "1", "getAlreadyReadSkip", 1},
      {"setAlreadyReadMoment", "9", "getAlreadyReadMoment", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.set, c.setArguments), "") << c.set;
    EXPECT_EQ(get(c.get), c.expected) << c.set << " " << c.setArguments;
  }
  // setMessSpeed -1, 40: the setting becomes 40, the current speed stays the old setting.
  settings::gameSettings().TextSpeed = 25;
  run("setMessSpeed", "-1, 40");
  EXPECT_EQ(messageWindow().speed, 25);
  EXPECT_EQ(settings::gameSettings().TextSpeed, 40);
}

TEST_F(TextCommands, TheBacklogRingWrapsAfter200Pages) {
  for (int page = 0; page < 205; ++page) {
    run("setMessStr", "\"p" + std::to_string(page) + "\"");
    run("clearMess", "0");
  }
  EXPECT_EQ(get("getLogCount"), 200);
  EXPECT_EQ(backlog().index(), 5);
  EXPECT_EQ(text("getLog", "0, $s"), "");  // the page now being written
  EXPECT_EQ(text("getLog", "1, $s"), "p204\f");
  EXPECT_EQ(text("getLog", "199, $s"), "p6\f");
  EXPECT_EQ(text("getLog", "200, $s"), "");  // round the ring: the current page again
  // Keeping the entry writes the next page over it.
  run("setMessStr", "\"kept\"");
  run("clearMess", "1");
  EXPECT_EQ(backlog().index(), 5);
  run("formatMess", "");
  EXPECT_EQ(get("getLogCount"), 1);
  EXPECT_EQ(text("getLog", "1, $s"), "");
}

TEST_F(TextCommands, NameTagsAndTheirPieces) {
  run("setTagLog", "\"Alice,smiling\"");
  EXPECT_EQ(text("getTagLog", "0, $s"), "Alice,smiling");
  run("getTag", "$s, $t");
  EXPECT_EQ(stringVar("s"), "Alice");
  EXPECT_EQ(stringVar("t"), "smiling");
  run("setMessStr", "\"hello\"");
  run("clearMess", "0");
  EXPECT_EQ(text("getTagLog", "1, $s"), "Alice,smiling");
  EXPECT_EQ(text("getTagLog", "0, $s"), "");
  // setLog replaces or appends, with the line count.
  run("setLog", "\"one\", 2, 0");
  run("setLog", "\"+two\", 3, 1");
  EXPECT_EQ(text("getLog", "0, $s"), "one+two");
  EXPECT_EQ(get("getLogLine", "0, %v"), 3);
  // A text the entry cannot hold is refused whole, with a message.
  script::variables().numberedString(1) = std::string(kMaxEntryTextBytes, 'x');
  EXPECT_NE(run("setLog", "$1, 1, 1"), "");
  EXPECT_EQ(text("getLog", "0, $s"), "one+two");
  script::variables().numberedString(1) = std::string(kMaxTagBytes + 1, 'x');
  EXPECT_NE(run("setTagLog", "$1"), "");
  EXPECT_EQ(text("getTagLog", "0, $s"), "");
}

TEST_F(TextCommands, ClearMessStartsTheNextPageAtTheTop) {
  run("setMessStr", "\"ab\fcd\"");
  run("getMessLast", "%v, %w");
  EXPECT_EQ(intVar("v"), 26);  // font 26: "d" ends at column 2, 13 pixels each
  EXPECT_EQ(intVar("w"), 28);  // the second line: line height 26 + gap 2
  run("clearMess", "0");
  run("setMessStr", "\"ef\"");
  run("getMessLast", "%v, %w");
  EXPECT_EQ(intVar("v"), 26);
  EXPECT_EQ(intVar("w"), 0);
}

TEST_F(TextCommands, PageStopsAndClearMess2) {
  run("setMessLine", "0, 4");  // bit 2: a page when the two lines after are empty
  run("setMessStr", "\"first\"");
  EXPECT_EQ(get("getPage"), 1);
  run("clearMess2", "0");
  EXPECT_EQ(get("getLogCount"), 2);
  EXPECT_EQ(text("getLog", "1, $s"), "first");
  // Not after a page stop: only the auto deadline goes.
  run("setMessLine", "1, 0");
  run("setMessStr", "\"second\"");
  EXPECT_EQ(get("getPage"), 0);
  run("clearMess2", "0");
  EXPECT_EQ(get("getLogCount"), 2);
  EXPECT_EQ(messageWindow().autoDeadline, 0u);
}

TEST_F(TextCommands, ResetMessLaysTheEntryOutAgain) {
  run("setMessIndent", "0, 1");
  run("setMessStr", "\"ab\"");
  EXPECT_EQ(text("getLog", "0, $s"),
            "\x81\x40"
            "ab\f");
  run("resetMess", "");
  EXPECT_EQ(text("getLog", "0, $s"),
            "\x81\x40"
            "ab\f\x81\x40");
  EXPECT_EQ(messageWindow().layout.state().glyphs.size(), 2u);
  EXPECT_EQ(messageWindow().layout.state().glyphs[0].x, 26);  // indented by one pitch
}

TEST_F(TextCommands, HooksTakeALabelAsGosubDoes) {
  ASSERT_TRUE(loadGame({{"script/0.txt", "*hook\nreturn\n"}}));
  EXPECT_EQ(run("preMessGosub", "\"*hook\""), "");
  const uint32_t hook = messageWindow().preHook;
  EXPECT_NE(hook, 0u);
  // An unknown or empty label is reported and the hook stays.
  EXPECT_NE(run("preMessGosub", "\"*nowhere\"").find("ラベルが存在しません"), std::string::npos);
  EXPECT_NE(run("sufMessGosub", "\"\""), "");
  EXPECT_EQ(messageWindow().preHook, hook);
  EXPECT_EQ(messageWindow().postHook, 0u);
}

TEST_F(TextCommands, ModeEventsOfAutoAndSkip) {
  struct Step {
    const char* command;
    const char* arguments;
    int event;  // what the next event wait reports; 0: nothing
    int skip;   // getSkip after it
  } steps[] = {
      {"setAuto", "1", 0, 0},  // the window is hidden: nothing happens
      {"setWindowVisible", "2", 0, 0},
      {"setAuto", "1", 2, 0},
      {"setAuto", "2", 17, 0},  // toggled off
      {"setAuto", "2", 2, 0},   // toggled on
      {"setSkip", "1", 0, 0},   // the text is unread and AlreadyReadSkip is off
      {"setAlreadyReadSkip", "1", 0, 0},
      {"setSkip", "1", 19, 3},  // auto was on: (1 × 16) + 3
      {"setSkip", "2", 33, 0},  // toggled off
      {"setSkip", "2", 3, 3},
      {"setAuto", "0", 33, 0},  // (skip × 2 + auto) × 16 + 1
      {"setJump", "", 0, 0},
  };
  for (const Step& s : steps) {
    run(s.command, s.arguments);
    EXPECT_EQ(takeModeEvent(), s.event) << s.command << " " << s.arguments;
    EXPECT_EQ(get("getSkip"), s.skip) << s.command << " " << s.arguments;
  }
  EXPECT_EQ(get("getMode"), 16);  // setJump's fast-forward, mode 1
  run("stopMode", "");
  EXPECT_EQ(get("getMode"), 0);
  // A right click ends the modes with the same event as setAuto 0.
  run("setAuto", "1");
  takeModeEvent();
  EXPECT_TRUE(skipOrAutoOn());
  endModesByRightClick();
  EXPECT_FALSE(skipOrAutoOn());
  EXPECT_EQ(takeModeEvent(), 17);
  // An event waiting is not replaced.
  run("setAuto", "1");
  run("setAuto", "0");
  EXPECT_EQ(takeModeEvent(), 2);
}

TEST_F(TextCommands, AlreadyReadFileRoundTrip) {
  makeGameFolder();
  loadTextGame();
  markAll(false);
  script::ReadMarkTable* marks = script::findReadMarks(script::scriptKeyOf("script/0.txt"));
  ASSERT_NE(marks, nullptr);
  ASSERT_EQ(marks->size(), 3u);
  std::next(marks->begin(), 1)->second.read = true;
  run("getAlreadyReadFlag", "%v, %w");
  EXPECT_EQ(intVar("v"), 1);
  EXPECT_EQ(intVar("w"), 4);
  EXPECT_EQ(run("saveAlready", ""), "");
  ASSERT_TRUE(fs::exists(alreadyFile()));
  markAll(true);
  readAlreadyReadFile();
  std::vector<bool> flags;
  for (auto& [line, mark] : *marks) flags.push_back(mark.read);
  EXPECT_EQ(flags, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(readCounts().read, 1);
}

TEST_F(TextCommands, AlreadyReadFileWithAnUnknownScriptAndFewerDigits) {
  makeGameFolder();
  loadTextGame();
  markAll(false);
  const std::string key = ulltos32(script::scriptKeyOf("script/0.txt"));
  const std::string file = "SZZZZ=111\r\nS" + key + "=11\r\n";
  fs::create_directories(alreadyFile().parent_path());
  ASSERT_TRUE(saveDataZlib("save/already.dat", 1, reinterpret_cast<const uint8_t*>(file.data()),
                           static_cast<uint32_t>(file.size())));
  ::testing::internal::CaptureStderr();
  readAlreadyReadFile();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ZZZZ が存在しなくなっています"), std::string::npos) << err;
  // Two digits for three blocks: the third stays unread.
  EXPECT_EQ(readCounts().read, 2);
}

TEST_F(TextCommands, ADamagedAlreadyReadFileIsKeptAside) {
  makeGameFolder();
  loadTextGame();
  fs::create_directories(alreadyFile().parent_path());
  ASSERT_TRUE(platform::writeFileAtomic(alreadyFile(), std::vector<uint8_t>{9, 0, 0, 0, 1, 2}));
  markAll(false);
  ::testing::internal::CaptureStderr();
  readAlreadyReadFile();
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(readCounts().read, 0);
  EXPECT_TRUE(fs::exists(alreadyFile().string() + ".damaged"));
  // The next save writes a new file beside the one kept aside.
  EXPECT_EQ(run("saveAlready", ""), "");
  EXPECT_TRUE(fs::exists(alreadyFile()));
  EXPECT_TRUE(fs::exists(alreadyFile().string() + ".damaged"));
}

}  // namespace
}  // namespace tsumugi::text
