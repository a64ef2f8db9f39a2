// The snapshot order: every part writes into one text, and the module resets leave nothing that
// a snapshot would see.
#include "app/snapshot_parts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_test.h"
#include "image/codecs.h"
#include "image/image.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "platform/video.h"
#include "sound/sound_commands.h"
#include "sound/tone.h"

namespace tsumugi::app {
namespace {

namespace fs = std::filesystem;

class SnapshotParts : public testing::AppTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::initSdl(true).ok()); }
  static void TearDownTestSuite() { platform::shutdownSdl(); }
  void SetUp() override {
    ScriptTest::SetUp();
    platform::useFixedClock(1000);
  }
  void TearDown() override {
    ScriptTest::TearDown();
    platform::useRealClock();
  }
};

TEST_F(SnapshotParts, AfterTheModuleResetsTheSnapshotIsTheOneAtStart) {
  const std::string atStart = takeSnapshot();
  // The screen's lines, the backlog's per-entry lists (200 items each), the message window
  // with the fonts between its two lines (the current font as the settings have it, kept empty
  // and 0x1000000, and the text-sprite font, the default face at 26 pixels), then the script.
  EXPECT_TRUE(
      atStart.starts_with("ScQ=0, 0,0, 0,0, 0,0, 0,0, 0,0, 0,0, 0,0\n"
                          "ScXYWH=0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,100,100\n"
                          "msgScreenX=0,0,"))
      << atStart;
  EXPECT_TRUE(atStart.ends_with(
      "Massage=65536,65536,0,0,0,0,0,1,0\nFont=,1000000,1000000,1000000,1000000," +
      platform::engineText(u8"ＭＳ ゴシック") +
      ",1E,FFFFFF,FFFFFF,0,26\n"
      "Window=8,16,0,26,26,0,2,23,16,26,26,0,2,23,16\n"
      "Integer=\nString=\nFile=0,1\nFilePos=AQ5K0TENBATCF,,0,0\n"))
      << atStart;

  // Something in every part: variables and a position from a game that ran, a sprite, a sound.
  ASSERT_TRUE(
      loadGame({{"script/0.txt", "int g_a = 5\nstring g_s = \"x\"\nint local = 1\n\nend\n"}}));
  runGame();
  ImagePtr red = makeImage(8, 8, 32);
  std::fill(red->pixels, red->pixels + 64, 0xFFFF0000u);
  auto png = encodeImage(*red, kSavePng, {32, 6, 0});
  ASSERT_TRUE(png.ok());
  ASSERT_TRUE(platform::writeFileAtomic(gameFolder_ / "red.png", *png).ok());
  ASSERT_TRUE(
      platform::writeFileAtomic(gameFolder_ / "bgm.wav",
                                sound::encodeWave(std::vector<int16_t>(44100, 100), 44100, 1))
          .ok());
  sound::setEngineAudioOptions({}, false);
  EXPECT_EQ(run("screen", "64, 48, 64, 0"), "");
  EXPECT_EQ(run("sp", "1, \"red.png\", 0, 0"), "");
  run("draw", "");
  run("sd_create", "");
  run("sd", R"(1, "bgm.wav", 0, 0, 100, 0, 0, 0)");
  const std::string during = takeSnapshot();
  for (const char* key : {"Image1=", "Sound1=", "Integer=g_a=5,", "String=g_s='x',", "File=0,5"}) {
    EXPECT_NE(during.find(key), std::string::npos) << key << " in\n" << during;
  }

  resetModules();
  EXPECT_EQ(takeSnapshot(), atStart);
}

}  // namespace
}  // namespace tsumugi::app
