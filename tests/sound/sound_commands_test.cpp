// The sound commands by name, as a script calls them, over the fixed-clock mixer: results and
// messages, delayed commands, category volumes and mutes, ducking settings, loop times, the
// fast-forward behaviour and the voice preload.
#include <filesystem>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "script/interpreter.h"
#include "script/script_harness.h"
#include "settings/game_settings.h"
#include "sound/sound_commands.h"
#include "sound/sound_device.h"
#include "sound/sound_resets.h"
#include "sound/tone.h"

namespace tsumugi::sound {
namespace {

namespace fs = std::filesystem;

// Builds a mono WAV whose every frame holds the same value, so each captured sample is that value
// scaled by the gains in force at that moment.
std::vector<uint8_t> flatWave(int frames, int16_t value, int rate = kOutputRate) {
  return encodeWave(std::vector<int16_t>(size_t(frames), value), rate, 1);
}

// Runs sound commands through the script harness with a fixed clock starting at 1000, so sleepMs
// moves time exactly and the mixer output lands in capture.wav. The variables %v and $s are
// declared for the commands to write into.
class SoundCommands : public script::testing::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    settings::resetGameSettings();
    platform::useFixedClock(1000);
    folder_ = makeGameFolder();
    setEngineAudioOptions(folder_ / "capture.wav", false);
    auto& s = settings::gameSettings();
    // Category volumes at 100 leave the channel volume, second volume and mutes to shape the
    // captured levels.
    s.MasterVolume = s.BgmVolume = s.SeVolume = s.VoVolume = 100;
    run("int", "v");
    run("string", "s");
  }
  void TearDown() override {
    resetSound();
    platform::useRealClock();
    settings::resetGameSettings();
    ScriptTest::TearDown();
  }
  // The sound resets come first, then the layers below it, the same order used for the settings
  // layer.
  void resetLayers() override {
    core::runResets({soundResets(), script::scriptResets(), resourceResets(), core::coreResets()});
  }
  // The base table must build before the sound and sound-settings families are added; a failure in
  // either fails the build.
  bool buildCommands() override {
    static constexpr script::CommandFamily kFamilies[] = {{"sound", soundCommands},
                                                          {"sound-settings", soundSettingCommands}};
    return ScriptTest::buildCommands() && script::buildCommandTable(kFamilies);
  }

  void file(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories((folder_ / name).parent_path());
    // ASSERT_TRUE here ends only this helper, and the failure is still recorded for the test.
    ASSERT_TRUE(platform::writeFileAtomic(folder_ / name, bytes).ok());
  }
  int32_t get(std::string_view name, std::string_view arguments) {
    // %v is preset to -12345, so a command that writes nothing shows the sentinel instead of a
    // value left from an earlier call.
    run("cal", "%v = -12345");
    run(name, arguments);
    return intVar("v");
  }
  // The captured left channel so far (the device is closed to complete the file).
  std::vector<int16_t> captured() {
    // Each stereo frame is 4 bytes after the 44-byte header; the first two bytes, little-endian,
    // are the left sample. The loop stops before a partial frame, and an unreadable file gives an
    // empty vector.
    resetSound();
    auto bytes = platform::readWholeFile(folder_ / "capture.wav", 1 << 28);
    std::vector<int16_t> left;
    for (size_t i = 44; bytes && i + 3 < bytes->size(); i += 4) {
      left.push_back(static_cast<int16_t>((*bytes)[i] | (*bytes)[i + 1] << 8));
    }
    return left;
  }

  fs::path folder_;
};

TEST_F(SoundCommands, ADelayedPlayIsPendingUntilItsTimeAndRunsOnTheFrameTail) {
  file("se/a.wav", flatWave(44100, 1000));
  run("sd_create", "");
  // The fourth argument is a delay: 500 ms here, so until then the channel has no file and
  // sd_status still reads 0, as it does once the play has started.
  run("sd", R"(3, "se/a.wav", 0, 500, 100, 0, 1, 0)");
  EXPECT_EQ(get("sd_status", "3, %v"), 0);
  run("sd_getFile", "3, $s");
  EXPECT_EQ(stringVar("s"), "");
  EXPECT_EQ(get("sd_nowSample", "3, %v"), 0);
  platform::sleepMs(490);
  // At 490 ms the play is not yet due; runDueSoundCommands carries it out only once its time has
  // come.
  runDueSoundCommands();
  run("sd_getFile", "3, $s");
  EXPECT_EQ(stringVar("s"), "");
  platform::sleepMs(10);
  runDueSoundCommands();
  run("sd_getFile", "3, $s");
  EXPECT_EQ(stringVar("s"), "se/a.wav");
  EXPECT_EQ(get("sd_status", "3, %v"), 0);
  platform::sleepMs(100);
  // 44100 frames at 44100 Hz give 1000 ms in all, and after 100 ms of play the position is 100.
  EXPECT_EQ(get("sd_nowTime", "3, %v"), 100);
  EXPECT_EQ(get("sd_totalTime", "3, %v"), 1000);
  EXPECT_EQ(get("sd_totalSample", "3, %v"), 44100);
  auto got = captured();
  // The play began exactly 500 ms after sd_create, so the level changes between frames 22049 and
  // 22050.
  EXPECT_EQ(got[22050 - 1], 0);
  EXPECT_EQ(got[22050], 1000);
}

TEST_F(SoundCommands, ADelayedStopFlushesThePendingPlayFirst) {
  file("se/a.wav", flatWave(44100, 1000));
  run("sd_create", "");
  run("sd", R"(4, "se/a.wav", 0, 1000, 100, 0, 0, 0)");
  // A stop with a 200 ms delay arrives while the play is still pending; the play is carried out
  // first so the stop has a sound to act on.
  run("sd_stop", "4, 0, 200");
  // The play ran at once; the stop waits for its time.
  run("sd_getFile", "4, $s");
  EXPECT_EQ(stringVar("s"), "se/a.wav");
  EXPECT_EQ(get("sd_status", "4, %v"), 0);
  platform::sleepMs(200);
  runDueSoundCommands();
  EXPECT_EQ(get("sd_status", "4, %v"), 2);
  run("sd_getFile", "4, $s");
  EXPECT_EQ(stringVar("s"), "");
}

TEST_F(SoundCommands, CategoryVolumesAndMutesApplyToTheirChannelsAtOnce) {
  file("a.wav", flatWave(44100, 10000));
  run("sd_create", "");
  run("sd", R"(1, "a.wav", 0, 0, 100, 0, 0, 0)");   // BGM: second volume BgmMax 30
  run("sd", R"(22, "a.wav", 0, 0, 100, 0, 0, 0)");  // a voice
  platform::sleepMs(10);
  // Each 10 ms step is 441 output frames, so got[0], got[441], got[882] and got[1323] sample the
  // four phases. A mute value of 0 silences a category and 1 lets it sound.
  run("setVoMute", "0");
  platform::sleepMs(10);
  run("setVoMute", "1");
  run("setVoVolume", "50");
  platform::sleepMs(10);
  run("setMasterMute", "0");
  platform::sleepMs(10);
  EXPECT_EQ(get("getVoMute", "%v"), 1);
  EXPECT_EQ(get("getVoVolume", "%v"), 50);
  auto got = captured();
  // Ducking brings the BGM down from 30 % while the voice plays: block 0 is before its fade.
  const int bgm0 = int(std::lrint(10000 * linearGain(volumeHundredthsDb(100, 30, 100))));
  EXPECT_EQ(got[0], 10000 + bgm0);
  EXPECT_LT(got[441], bgm0 + 1);  // the voice is muted
  // The BGM part cancels in the difference, leaving the voice at VoVolume 50; 60 steps of slack
  // are allowed.
  EXPECT_NEAR(got[882] - got[441], 10000 * linearGain(volumeHundredthsDb(100, 100, 50)), 60);
  EXPECT_EQ(got[1323], 0);  // master mute
}

TEST_F(SoundCommands, SettingSettersStoreAndGettersGiveTheSetting) {
  struct Case {
    const char* set;
    const char* arguments;
    const char* get;
    int32_t expected;
  };
  // setSeMute 7 reads back as 1, and an empty result from run means the setter raised no message.
  const Case cases[] = {
      {"setMasterVolume", "55", "getMasterVolume", 55}, {"setMasterMute", "0", "getMasterMute", 0},
      {"setSysVoVolume", "33", "getSysVoVolume", 33},   {"setSeMute", "7", "getSeMute", 1},
      {"setVoiceWait", "0", "getVoiceWait", 0},         {"setBgmVolDown", "0", "getBgmVolDown", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.set, c.arguments), "") << c.set;
    EXPECT_EQ(get(c.get, "%v"), c.expected) << c.set << " " << c.arguments;
  }
  // The first argument is the minimum and the second the maximum.
  run("setBgmMinMax", "10, 90");
  EXPECT_EQ(settings::gameSettings().BgmMin, 10);
  EXPECT_EQ(settings::gameSettings().BgmMax, 90);
}

TEST_F(SoundCommands, BadChannelsAndFilesAreReportedAndPlayNothing) {
  auto ogg = encodeToneOgg(ToneRecipe{});
  ASSERT_TRUE(ogg.ok());
  file("cut.ogg", std::vector<uint8_t>(ogg->begin(), ogg->begin() + 70));
  std::string out = run("sd_status", "0, %v");
  // Any channel query before sd_create reports a message.
  EXPECT_NE(out, "");  // no device yet
  run("sd_create", "");
  out = run("sd", R"(30, "cut.ogg", 0, 0, 100, 0, 1, 0)");
  EXPECT_NE(out.find(platform::engineToUtf8(platform::engineText(u8"チャンネル番号が不正です"))),
            std::string::npos)
      << out;
  // When the file cannot be opened, the ninth argument receives -1, and sd_play on that channel
  // leaves it stopped (status 2).
  out = run("sd", R"(2, "cut.ogg", 0, 0, 100, 0, 1, 0, %v)");
  EXPECT_NE(out.find("cut.ogg"), std::string::npos) << out;
  EXPECT_EQ(intVar("v"), -1);
  run("sd_play", "2, 0, 100, 0, 1, 0");
  EXPECT_EQ(get("sd_status", "2, %v"), 2);
  // An out-of-range channel on sd_stop and on sd_nowSample gives no result beyond 0.
  run("sd_stop", "-1, 0, 0");
  EXPECT_EQ(get("sd_nowSample", "99, %v"), 0);
}

TEST_F(SoundCommands, LoopTimeKeepsTheFractionOfTheRate) {
  file("low.wav", flatWave(22050 * 3, 100, 22050));
  run("sd_create", "");
  run("sd_load", R"(5, "low.wav")");
  // Times are scaled by the file's own rate of 22050 Hz, not the output rate, and the fraction is
  // dropped: 2001 ms is 44122.05 samples, kept as 44122.
  run("sd_loopTime", "5, 10, 1001, 2001");
  const LoopPoints lp = soundDevice()->channel(5).loopPoints();
  EXPECT_EQ(lp.start, 220);        // 10 × 22.05
  EXPECT_EQ(lp.loopStart, 22072);  // 1001 × 22.05 = 22072.05
  EXPECT_EQ(lp.loopEnd, 44122);
  run("sd_loopSample", "5, 1, 2, 3");
  // sd_loopSample takes sample positions as they are.
  EXPECT_EQ(soundDevice()->channel(5).loopPoints().loopEnd, 3);
}

TEST_F(SoundCommands, SetBgmMinMaxDucksMusicUnderAVoice) {
  file("bgm.wav", flatWave(44100 * 4, 1000));
  file("vo.wav", flatWave(44100, 1));
  run("sd_create", "");
  // With no voice playing, the BGM's second volume sits at the maximum 90; a voice on channel 20
  // brings it to 10 within 300 ms, and once the one-second voice has ended it returns to 90.
  run("setBgmMinMax", "10, 90");
  run("sd", R"(1, "bgm.wav", 0, 0, 100, 0, 0, 0)");
  SoundChannel& bgm = soundDevice()->channel(1);
  EXPECT_DOUBLE_EQ(bgm.secondVolumeNow(), 90);
  run("sd", R"(20, "vo.wav", 0, 0, 100, 0, 1, 0)");
  platform::sleepMs(300);
  EXPECT_DOUBLE_EQ(bgm.secondVolumeNow(), 10);
  platform::sleepMs(2500);
  EXPECT_DOUBLE_EQ(bgm.secondVolumeNow(), 90);
}

TEST_F(SoundCommands, FastForwardRecordsLoopingSoundsAndTheEndPlaysThemAgain) {
  file("bgm.wav", flatWave(44100, 1000));
  file("se.wav", flatWave(44100, 1000));
  run("sd_create", "");
  run("sd", R"(2, "se.wav", 0, 0, 100, 0, 1, 0)");
  // While a fast-forward target is set, no channel sounds; the endless BGM is remembered with its
  // file, pan and latest volume target, while the one-shot on channel 3 is not.
  script::setFastForwardTarget(script::SavedPosition{1, 5});
  run("sd", R"(1, "bgm.wav", 0, 0, 70, -20, 0, 0)");
  run("sd", R"(3, "se.wav", 0, 0, 100, 0, 1, 0)");  // plays once: forgotten
  run("sd_stop", "2, 500, 0");
  run("sd_volume", "1, 60, 300");
  run("sd_load", R"(4, "se.wav")");
  for (int c : {1, 2, 3, 4}) EXPECT_EQ(get("sd_status", std::to_string(c) + ", %v"), 2) << c;
  script::setFastForwardTarget(std::nullopt);
  // Ending the fast-forward starts the remembered BGM again, fading from 0 to the target 60 over
  // 1000 ms.
  fastForwardEnded();
  SoundChannel& bgm = soundDevice()->channel(1);
  EXPECT_EQ(bgm.state(), kPlaying);
  EXPECT_EQ(bgm.fileName(), "bgm.wav");
  EXPECT_DOUBLE_EQ(bgm.volumeTarget(), 60);
  EXPECT_DOUBLE_EQ(bgm.panNow(), -20);
  EXPECT_DOUBLE_EQ(bgm.volumeNow(), 0);  // a 1000 ms fade-in
  platform::sleepMs(1000);
  EXPECT_DOUBLE_EQ(bgm.volumeNow(), 60);
  EXPECT_EQ(soundDevice()->channel(3).state(), kStopped);
}

TEST_F(SoundCommands, Lookahead2LoadsTheVoicesOfTheNextNameTag) {
  // Each voice sits in a vo subfolder named by the digits in its name, a123 under 123 and b456x
  // under 456.
  file("vo/123/a123.ogg", flatWave(100, 1));
  file("vo/456/b456x.ogg", flatWave(100, 1));
  // Code and label lines are passed over; the tag's first item is the speaker.
  const std::string tag =
      "\xA1\xBE"
      "Name,a123,b456x\xA1\xBF"
      "text";
  ASSERT_TRUE(loadGame({{"script/0.txt", "sd_create\nlookahead2\n\n*label\nprint 1\n" + tag +
                                             "\n\xA1\xBE"
                                             "Other,zzzz\xA1\xBF\n"}}));
  core::programFolder = folder_;  // the sounds are loose files there
  runGame();
  ASSERT_NE(soundDevice(), nullptr);
  // Both voices of the first tag are cached, but none from the tag after it.
  EXPECT_EQ(soundDevice()->cacheSize(), 2u);
  // With LookaHead at 0, lookahead2 loads nothing.
  settings::gameSettings().LookaHead = 0;
  resetSound();
  run("sd_create", "");
  lookahead2();
  EXPECT_EQ(soundDevice()->cacheSize(), 0u);
}

TEST_F(SoundCommands, ExportsReachTheSettingPairs) {
  auto& s = settings::gameSettings();
  // Kind 0 pairs the stream buffer size with GlobalFocus, and kinds 1 to 7 pair each category's
  // volume with its mute.
  const std::pair<int32_t*, int32_t*> expected[] = {
      {&s.StreamBufferSize, &s.GlobalFocus},
      {&s.MasterVolume, &s.MasterMute},
      {&s.MovieVolume, &s.MovieMute},
      {&s.BgmVolume, &s.BgmMute},
      {&s.SeVolume, &s.SeMute},
      {&s.SysSeVolume, &s.SysSeMute},
      {&s.VoVolume, &s.VoMute},
      {&s.SysVoVolume, &s.SysVoMute},
  };
  for (int kind = 0; kind < 8; ++kind) {
    int32_t* volume = nullptr;
    int32_t* enable = nullptr;
    ASSERT_TRUE(volumeMuteSettings(kind, &volume, &enable));
    EXPECT_EQ(volume, expected[kind].first) << kind;
    EXPECT_EQ(enable, expected[kind].second) << kind;
  }
  int32_t* untouched = nullptr;
  // Out-of-range kinds return false and leave the out pointers untouched; a null pointer skips
  // that output, so kind 3 can fill in the mute alone.
  EXPECT_FALSE(volumeMuteSettings(8, &untouched, nullptr));
  EXPECT_FALSE(volumeMuteSettings(-1, &untouched, nullptr));
  EXPECT_EQ(untouched, nullptr);
  EXPECT_TRUE(volumeMuteSettings(3, nullptr, &untouched));
  EXPECT_EQ(untouched, &s.BgmMute);
}

std::string soundLines() {
  core::SnapshotWriter out;
  writeSoundChannels(out);
  return out.finish();
}

// The channels' snapshot: what each kind of channel writes (an endless play, a paused one, a
// sound with passes left, a delayed play; nothing for a last pass, a delayed stop or a channel
// above 9), and a restore that plays them again from their samples, paused where they were.
TEST_F(SoundCommands, SnapshotKeepsTheChannelsThatWillStillSound) {
  file("bgm.wav", flatWave(44100 * 4, 1000));
  run("sd_create", "");
  run("sd", R"(1, "bgm.wav", 0, 0, 80, 0, 0, 0)");
  run("sd", R"(2, "bgm.wav", 0, 0, 70, 0, 0, 0)");
  run("sd", R"(3, "bgm.wav", 0, 0, 60, -20, 3, 0)");
  run("sd", R"(4, "bgm.wav", 0, 0, 100, 0, 1, 0)");
  // A play delayed by 5000 ms is saved with its volume, pan, loop count 2 and last field 300, but
  // no position.
  run("sd", R"(5, "bgm.wav", 0, 5000, 90, 10, 2, 300)");
  run("sd", R"(6, "bgm.wav", 0, 0, 100, 0, 0, 0)");
  run("sd_stop", "6, 0, 5000");
  run("sd", R"(12, "bgm.wav", 0, 0, 100, 0, 0, 0)");
  run("sd_volume", "3, 40, 2000");  // the fade's target is what is kept
  platform::sleepMs(100);
  run("sd_pause", "2, 1");
  platform::sleepMs(100);
  const std::string saved = soundLines();
  // 8820 frames is 200 ms at 44100 Hz. The paused channel 2 writes 0 where the position goes, then
  // 4410, the place where it was paused. Channel 4 on its last pass, channel 6 with a pending stop
  // and channel 12 are missing.
  EXPECT_EQ(saved,
            "Sound1=bgm.wav,0,80,0,8820,0\n"
            "Sound2=bgm.wav,0,70,0,0,4410\n"
            "Sound3=bgm.wav,3,40,-20,8820,0\n"
            "Sound5=bgm.wav,2,90,10,300\n");

  resetSound();
  run("sd_create", "");
  auto snapshot = core::Snapshot::parse(saved);
  ASSERT_TRUE(snapshot.ok());
  core::RestoreContext context;
  restoreSoundChannels(*snapshot, context);
  EXPECT_TRUE(context.problems.empty());
  EXPECT_EQ(get("sd_status", "1, %v"), 0);
  EXPECT_EQ(get("sd_nowSample", "1, %v"), 8820);
  EXPECT_EQ(get("sd_status", "2, %v"), 1);
  EXPECT_EQ(get("sd_nowSample", "2, %v"), 4410);
  EXPECT_EQ(get("sd_status", "4, %v"), 2);
  EXPECT_EQ(get("sd_status", "5, %v"), 0) << "a delayed play plays at once";
  // The restored delayed play is now a playing channel, so its line gains a trailing 0.
  EXPECT_EQ(soundLines(),
            "Sound1=bgm.wav,0,80,0,8820,0\n"
            "Sound2=bgm.wav,0,70,0,0,4410\n"
            "Sound3=bgm.wav,3,40,-20,8820,0\n"
            "Sound5=bgm.wav,2,90,10,300,0\n");
  // Restored channels fade in from silence.
  platform::sleepMs(10);
  auto got = captured();
  ASSERT_GE(got.size(), 441u);
  // A restored channel fades in, so the first captured sample is near silence rather than 1000.
  EXPECT_LT(std::abs(got[0]), 100);
}

}  // namespace
}  // namespace tsumugi::sound
