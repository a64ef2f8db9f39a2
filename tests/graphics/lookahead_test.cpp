#include "graphics/lookahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "graphics/image_cache.h"
#include "graphics/image_cache_resets.h"
#include "image/codecs.h"
#include "image/image_ops.h"
#include "platform/clock.h"
#include "script/script_files.h"
#include "script/script_harness.h"
#include "settings/game_settings.h"

namespace tsumugi::graphics {
namespace {

// Speaker-line brackets and a two-byte name, in the engine's code page.
const std::string kOpen = "\x81\x79";
const std::string kClose = "\x81\x7A";
const std::string kName = "\x88\xA2";

script::ScriptLines parse(const std::string& text) {
  script::ScriptLines lines;
  script::splitScriptText(text, lines);
  return lines;
}

class LookaheadScan : public ::testing::Test {
 protected:
  void SetUp() override { resetLookahead(); }
  void TearDown() override { resetLookahead(); }
};

TEST_F(LookaheadScan, RegisteredLinesGiveTheirPicturesOnceInOrder) {
  lookaheadSet("bgA", "old.png", 0);
  lookaheadSet("bgA", "bg/a.png", 0);  // the last registration wins
  lookaheadSet("bg 2, \"b\"", "bg/b.png", 0);
  const auto lines = parse(
      "bgA\n"  // the current line: not read
      "; bgA\n"
      "bg 2, \"b\"   // comment\n"
      "text line\n"
      "bgA:wait 10\n"
      "*label\n"
      "bg 2, \"c\"\n");
  EXPECT_EQ(scanLookahead(lines, 1), (std::vector<std::string>{"bg/b.png", "bg/a.png"}));
  EXPECT_TRUE(scanLookahead(lines, 7).empty());
  lookaheadClear();
  EXPECT_TRUE(scanLookahead(lines, 0).empty());
}

TEST_F(LookaheadScan, StopMarkEndsTheScanAndIsWantedItself) {
  lookaheadSet("bgA", "bg/a.png", 0);
  lookaheadSet("bgB", "bg/b.png", 0);
  lookaheadSet("bgC", "bg/c.png", 0);
  lookaheadStop("bg/b.png");
  const auto lines = parse("bgA\nbgB\nbgC\n");
  EXPECT_EQ(scanLookahead(lines, 0), (std::vector<std::string>{"bg/a.png", "bg/b.png"}));
}

TEST_F(LookaheadScan, CharacterLinesGiveSmallVariantsForSpeakerLines) {
  // "ch/aM_bL.png": 'L' is five bytes from the end, byte 6 is 'b'.
  lookaheadSet("ch 1,2,3,4,5,6,7,8,9", "ch/aM_bL.png", 1);
  lookaheadSet("ch 1,2", "ch/xx_yL.png", 1);
  lookaheadSet("chM 1,2,3,4,5,6,7,8,9", "ch/cc_dM.png", 1);
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> wanted;
  } cases[] = {
      {"voice 123 is past 99 after mod 300",
       "ch 1,2,3,4,5,6,7,8,9\n" + kOpen + kName + ",123,x" + kClose + "\n",
       {"ch/aM_bL.png"}},
      {"voice 305 gives the small variant",
       "ch 1,2,3,4,5,6,7,8,9\n" + kOpen + kName + ",3051" + kClose + "\n",
       {"ch/aM_bL.png", "ch/aM_SS.png"}},
      {"a medium picture too, once",
       "chM 1,2,3,4,5,6,7,8,9\n" + kOpen + kName + ",042" + kClose + "\n" + kOpen + kName + ",042" +
           kClose + "\n",
       {"ch/cc_dM.png", "ch/cc_SS.png"}},
      {"eight arguments are not enough", "ch 1,2\n" + kOpen + kName + ",001" + kClose + "\n", {}},
      {"another code line forgets the character",
       "ch 1,2,3,4,5,6,7,8,9\nwait 10\n" + kOpen + kName + ",001" + kClose + "\n",
       {"ch/aM_bL.png"}},
      {"a blank line keeps it",
       "ch 1,2,3,4,5,6,7,8,9\n\n" + kOpen + kName + ",001" + kClose + "\n",
       {"ch/aM_bL.png", "ch/aM_SS.png"}},
      {"a speaker line without a voice",
       "ch 1,2,3,4,5,6,7,8,9\n" + kOpen + kName + kClose + "\n",
       {"ch/aM_bL.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scanLookahead(parse(c.script), 0), c.wanted);
  }
}

// Pictures of one colour as BMP files in the game folder.
void writePicture(const std::filesystem::path& path, int side, uint32_t colour) {
  ImagePtr image = makeImage(side, side, 32);
  for (int i = 0; i < image->pixelCount; ++i) image->pixels[i] = colour;
  auto bytes = encodeImage(*image, kSaveBmp, {});
  ASSERT_TRUE(bytes.ok());
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
}

class LookaheadRun : public script::testing::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    setCacheLimit(64 << 20);
    workersBefore_ = imageWorkers();
    setImageWorkers(4);
  }
  void TearDown() override {
    setImageWorkers(workersBefore_);
    ScriptTest::TearDown();
  }
  void resetLayers() override {
    core::runResets(
        {imageCacheResets(), script::scriptResets(), resourceResets(), core::coreResets()});
  }
  bool buildCommands() override {
    static constexpr script::CommandFamily kFamilies[] = {{"look-ahead", lookaheadCommands}};
    return ScriptTest::buildCommands() && script::buildCommandTable(kFamilies);
  }
  int workersBefore_ = 1;
  void pictures(const std::vector<std::string>& names, int side = 16) {
    uint32_t colour = 0xFF000000;
    for (const std::string& name : names) writePicture(gameFolder_ / name, side, ++colour);
  }
};

TEST_F(LookaheadRun, CommandLoadsWhatTheLinesAheadNeed) {
  ASSERT_TRUE(loadGame({{"script/0.txt",
                         "lookahead_set \"bgA\", \"bg/a.bmp\", 0\n"
                         "lookahead_set \"bgB\", \"bg/b.bmp\", 0\n"
                         "lookahead_set \"bgM\", \"bg/missing.bmp\", 0\n"
                         "lookahead\n"
                         "end\n"
                         "bgA\n"
                         "bgM\n"}}));
  pictures({"bg/a.bmp", "bg/b.bmp"});
  const std::string out = runGame();
  EXPECT_TRUE(cacheContains("bg/a.bmp"));
  EXPECT_FALSE(cacheContains("bg/b.bmp"));  // no line ahead needs it
  EXPECT_FALSE(cacheContains("bg/missing.bmp"));
  EXPECT_EQ(cacheUsedBytes(), 16 * 16 * 4);
}

TEST_F(LookaheadRun, InsideAGosubTheCallerLinesAreRead) {
  ASSERT_TRUE(loadGame({{"script/0.txt",
                         "lookahead_set \"bgA\", \"bg/a.bmp\", 0\n"
                         "lookahead_set \"bgB\", \"bg/b.bmp\", 0\n"
                         "gosub *sub\n"
                         "end\n"
                         "bgA\n"
                         "*sub\n"
                         "lookahead\n"
                         "return\n"
                         "bgB\n"}}));
  pictures({"bg/a.bmp", "bg/b.bmp"});
  runGame();
  EXPECT_TRUE(cacheContains("bg/a.bmp"));
  EXPECT_TRUE(cacheContains("bg/b.bmp"));  // the rest of the script after the call
}

TEST_F(LookaheadRun, NothingLoadsWhenSwitchedOff) {
  const std::string script =
      "lookahead_set \"bgA\", \"bg/a.bmp\", 0\n"
      "lookahead\n"
      "end\n"
      "bgA\n";
  ASSERT_TRUE(loadGame({{"script/0.txt", script}}));
  pictures({"bg/a.bmp"});
  settings::gameSettings().LookaHead = 0;
  runGame();
  EXPECT_FALSE(cacheContains("bg/a.bmp"));

  settings::gameSettings().LookaHead = 1;
  setCacheLimit(0);
  ASSERT_TRUE(loadGame({{"script/0.txt", script}}));
  pictures({"bg/a.bmp"});
  runGame();
  EXPECT_FALSE(cacheContains("bg/a.bmp"));
}

// Look-ahead loads run on worker threads, collected by the background thread, while the main
// thread keeps loading and drawing pictures through the same cache. The limit holds a third of
// the pictures, so evictions race with insertions and hits. Every picture drawn must have the
// colour of its file.
TEST_F(LookaheadRun, BackgroundLoadsWhileTheMainThreadDraws) {
  constexpr int kAhead = 48;
  constexpr int kSide = 32;
  std::string script = "rem start\n";
  std::vector<std::string> names;
  for (int i = 0; i < kAhead; ++i) {
    names.push_back("ev/" + std::to_string(i) + ".bmp");
    script += "ev" + std::to_string(i) + "\n";
  }
  ASSERT_TRUE(loadGame({{"script/0.txt", script}}));
  pictures(names, kSide);
  for (int i = 0; i < kAhead; ++i) lookaheadSet("ev" + std::to_string(i), names[i], 0);
  setCacheLimit(int64_t{kAhead / 3} * kSide * kSide * 4);

  // Workers run on threads under the real clock only; a short effect lets the deadline pass.
  startBackgroundLookahead(50);
  ASSERT_TRUE(backgroundLookaheadRunning());
  int drawn = 0;
  for (int round = 0; round < 6 && backgroundLookaheadRunning(); ++round) {
    for (int i = 0; i < kAhead; i += 5) {
      ImagePtr image = loadImageFile(names[i], true, true, nullptr);
      ASSERT_TRUE(image);
      ASSERT_EQ(image->pixels[kSide * kSide - 1], 0xFF000001u + uint32_t(i));
      ++drawn;
    }
  }
  platform::sleepMs(100);  // the deadline passes: the rest goes through the first slot
  joinBackgroundLookahead();
  EXPECT_FALSE(backgroundLookaheadRunning());
  EXPECT_GT(drawn, 0);
  EXPECT_LE(cacheUsedBytes(), cacheLimit());
  // The most recent loads are the last pictures of the list.
  EXPECT_TRUE(cacheContains(names.back()));
}

// Under the fixed clock the workers are stepped: the whole collection runs when the effect
// starts, on the main thread, so a scripted run has the same pictures cached every time.
TEST_F(LookaheadRun, UnderTheFixedClockTheBackgroundCollectionRunsAtTheStart) {
  std::string script = "rem start\n";
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) {
    names.push_back("ev/" + std::to_string(i) + ".bmp");
    script += "ev" + std::to_string(i) + "\n";
  }
  ASSERT_TRUE(loadGame({{"script/0.txt", script}}));
  pictures(names);
  for (int i = 0; i < 8; ++i) lookaheadSet("ev" + std::to_string(i), names[i], 0);

  platform::useFixedClock(0);
  startBackgroundLookahead(1000);
  EXPECT_FALSE(backgroundLookaheadRunning());
  for (const std::string& name : names) EXPECT_TRUE(cacheContains(name)) << name;
  joinBackgroundLookahead();
  platform::useRealClock();
}

}  // namespace
}  // namespace tsumugi::graphics
