// Channels and the mixer, stepped by the fixed clock and checked in the captured output:
// loop points and counts to the sample, ends, fades, pause, seek, resampling, many channels,
// the shared cache, damaged files, ducking; and the streaming threads under the real clock.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "sound/gain.h"
#include "sound/sound_device.h"
#include "sound/tone.h"

namespace tsumugi::sound {
namespace {

// A mono 16-bit WAVE whose sample i is f(i).
template <typename F>
std::vector<uint8_t> waveOf(int frames, F f, int rate = kOutputRate) {
  // Samples are stored as 16-bit values, so f must stay within -32768..32767; values outside that
  // range do not survive the cast.
  std::vector<int16_t> s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) s[size_t(i)] = static_cast<int16_t>(f(i));
  return encodeWave(s, rate, 1);
}

// Never zero and at most 30000: ramp(0) is 1, ramp(29999) is 30000 and ramp(30000) is 1 again.
// Silence in the capture therefore stands apart from any played frame, and each frame shows its
// place within a 30000-frame period.
int16_t ramp(int i) {
  return static_cast<int16_t>(i % 30000 + 1);
}

class SoundDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under the fixed clock each platform::sleepMs below advances the mixer by exactly that time.
    // sleepMs(100) yields 4410 frames, so captured frame counts can be predicted to the sample.
    platform::useFixedClock(1000);
    // The process id keeps test binaries that run at the same time from writing the same capture
    // file.
    capturePath_ = std::filesystem::temp_directory_path() /
                   ("tsumugi_capture_" + std::to_string(::getpid()) + ".wav");
  }
  void TearDown() override {
    // The device is destroyed before its capture file is removed and before the real clock comes
    // back.
    destroySoundDevice();
    platform::useRealClock();
    std::filesystem::remove(capturePath_);
  }

  // Stepped by the fixed clock unless the test went back to the real clock before.
  SoundDevice& start() {
    DeviceOptions o;
    // No audio output is opened. The mix goes only to the capture file, so the tests read back
    // exactly what was mixed.
    o.openOutput = false;
    o.capturePath = capturePath_;
    o.streamBufferKb = 16;
    // Files come only from files_. An unknown name returns an error, and the damaged-files test
    // shows that such a load fails without a report.
    o.loadBytes = [this](std::string_view name) -> Result<Bytes> {
      auto it = files_.find(std::string(name));
      if (it == files_.end()) return Error{"no such file"};
      return it->second;
    };
    // Every message the device reports is kept in order, for the damaged-files test to compare.
    o.report = [this](std::string_view m) { reports_.emplace_back(m); };
    EXPECT_TRUE(createSoundDevice(std::move(o)).ok());
    // Each channel's mix is set to 100 so captured samples equal the file's samples; the loop and
    // pause tests compare them exactly.
    for (int i = 0; i < kChannelCount; ++i) soundDevice()->channel(i).setMix(100);
    return *soundDevice();
  }

  // The captured left channel (the right one is checked equal) from the device's creation on.
  std::vector<int16_t> capturedLeft() {
    // The device is destroyed first so the capture file can be read in full. After this the test
    // can no longer use the device or its channels.
    destroySoundDevice();
    // The read is capped at 1 << 28 bytes (256 MiB), far above any capture here.
    auto bytes = platform::readWholeFile(capturePath_, 1 << 28);
    EXPECT_TRUE(bytes.ok());
    std::vector<int16_t> left;
    // Skips the 44-byte WAVE header and walks 4-byte frames: left then right, each a little-endian
    // 16-bit sample. The test i + 3 < size drops a trailing partial frame.
    for (size_t i = 44; i + 3 < bytes->size(); i += 4) {
      const auto l = static_cast<int16_t>((*bytes)[i] | (*bytes)[i + 1] << 8);
      const auto r = static_cast<int16_t>((*bytes)[i + 2] | (*bytes)[i + 3] << 8);
      EXPECT_EQ(l, r) << "frame " << (i - 44) / 4;
      // Stops at the first left/right mismatch, so one fault gives one failure instead of one per
      // frame.
      if (l != r) break;
      left.push_back(l);
    }
    return left;
  }

  std::map<std::string, std::vector<uint8_t>> files_;
  std::vector<std::string> reports_;
  std::filesystem::path capturePath_;
};

TEST(GainLaw, HundredthsOfADecibel) {
  EXPECT_EQ(volumeHundredthsDb(0, 100, 100), -10000);
  // Half the volume is 20·log10(0.5) ≈ -6.02 dB, stored in hundredths as -602. Zero volume is
  // clamped to -10000.
  EXPECT_EQ(volumeHundredthsDb(50, 100, 100), -602);
  EXPECT_EQ(volumeHundredthsDb(100, 100, 100), 0);
  EXPECT_EQ(volumeHundredthsDb(100, 100, mixValue(1, 80, 1, 80)), -387);
  EXPECT_EQ(volumeHundredthsDb(100, 100, mixValue(0, 80, 1, 80)), -10000);
  EXPECT_EQ(volumeHundredthsDb(0.4, 100, 100), -10000);  // below an amplitude of 0.005
  EXPECT_EQ(panHundredthsDb(0), 0);
  // Pan is also given in hundredths of a decibel, from -10000 to 10000, and half of either side
  // maps to ±602.
  EXPECT_EQ(panHundredthsDb(-100), -10000);
  EXPECT_EQ(panHundredthsDb(100), 10000);
  EXPECT_EQ(panHundredthsDb(-50), -602);
  EXPECT_EQ(panHundredthsDb(50), 602);
  // A pan of -10000 keeps the left at unity and silences the right, so negative pan moves the
  // sound toward the left.
  const StereoGain left = stereoGain(0, panHundredthsDb(-100));
  EXPECT_EQ(left.left, 1.0f);
  EXPECT_EQ(left.right, 0.0f);
}

TEST_F(SoundDeviceTest, LoopPointsAndCountsLandOnTheExactSample) {
  files_["se/ramp.wav"] = waveOf(40000, ramp);
  SoundDevice& d = start();
  ASSERT_TRUE(d.loadChannel(3, "se/ramp.wav"));
  SoundChannel& c = d.channel(3);
  c.setLoopPoints(0, 30000, 35000);
  // Three passes. The first reaches the loop end at 35000, the second replays 30000..35000, and
  // the last runs past the loop end to the file's end at 40000, as the expected vector lays out.
  c.play(3, 0, 0);
  // 2.5 s at 44100 Hz is 110250 frames, more than the 50000 expected frames plus the 100 silent
  // ones checked after them.
  platform::sleepMs(2500);
  EXPECT_EQ(c.state(), kStopped);
  // Reaching the end also clears the channel's file name.
  EXPECT_EQ(c.fileName(), "");
  std::vector<int16_t> expected;
  for (int i = 0; i < 35000; ++i) expected.push_back(ramp(i));
  for (int i = 30000; i < 35000; ++i) expected.push_back(ramp(i));
  for (int i = 30000; i < 40000; ++i) expected.push_back(ramp(i));
  auto got = capturedLeft();
  // At least 100 frames of silence must follow the last played sample.
  ASSERT_GE(got.size(), expected.size() + 100);
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "frame " << i;
  for (size_t i = expected.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << "frame " << i;
}

TEST_F(SoundDeviceTest, OggLoopCommentsLoopTheDecodedStream) {
  ToneRecipe recipe;
  recipe.milliseconds = 300;
  recipe.channels = 1;
  recipe.loop = std::pair<int64_t, int64_t>{2000, 9000};
  auto ogg = encodeToneOgg(recipe);
  ASSERT_TRUE(ogg.ok());
  // The reference: the same file decoded straight through.
  auto decoded = openDecoder(makeSoundData(*ogg));
  ASSERT_TRUE(decoded.decoder);
  // totalSamples counts mono frames of two bytes each, so the loop reads ref.size() * 2 bytes in
  // as many chunks as the decoder returns.
  std::vector<int16_t> ref(static_cast<size_t>(decoded.decoder->totalSamples()));
  for (size_t done = 0; done < ref.size() * 2;) {
    const long n =
        decoded.decoder->read(reinterpret_cast<uint8_t*>(ref.data()) + done, ref.size() * 2 - done);
    ASSERT_GT(n, 0);
    done += size_t(n);
  }

  files_["bgm/tone.ogg"] = *ogg;
  SoundDevice& d = start();
  ASSERT_TRUE(d.loadChannel(1, "bgm/tone.ogg"));
  // 300 ms at 44100 Hz is 13230 frames. The loop end of 9000 comes from the file's loop comments,
  // not from setLoopPoints.
  EXPECT_EQ(d.channel(1).totalSamples(), 13230);
  EXPECT_EQ(d.channel(1).loopPoints().loopEnd, 9000);
  // Two passes: 0..9000, then 2000 to the end. That is 9000 + 11230 = 20230 frames, well inside
  // the 44100 of one second.
  d.channel(1).play(2, 0, 0);
  platform::sleepMs(1000);
  std::vector<int16_t> expected(ref.begin(), ref.begin() + 9000);
  expected.insert(expected.end(), ref.begin() + 2000, ref.end());
  auto got = capturedLeft();
  ASSERT_GE(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "frame " << i;
}

TEST_F(SoundDeviceTest, FadeInFollowsTheGainLawStepByStep) {
  files_["se/flat.wav"] = waveOf(44100, [](int) { return 10000; });
  SoundDevice& d = start();
  ASSERT_TRUE(d.loadChannel(4, "se/flat.wav"));
  d.channel(4).play(1, 500, 0);
  platform::sleepMs(700);
  auto got = capturedLeft();
  // One 10 ms mixing step at 44100 Hz is 441 frames.
  const int block = kOutputRate / 100;
  for (int k = 0; k < 60; ++k) {
    // Block k is mixed after the step at (k + 1) × 10 ms has set the gain.
    const double volume = std::min(100.0, (k + 1) * 10 * 100.0 / 500);
    // Example: block 0 gets volume (0+1)·10·100/500 = 2. Block 49 reaches 100, and later blocks
    // stay there.
    const float gain = linearGain(volumeHundredthsDb(volume, 100, 100));
    for (int i = 0; i < block; ++i) {
      // A tolerance of one allows for rounding to a 16-bit sample.
      ASSERT_NEAR(got[size_t(k * block + i)], 10000 * gain, 1.0) << "block " << k;
    }
  }
}

TEST_F(SoundDeviceTest, PauseResumesWhereItWasHeardAndSeekMovesThePlayback) {
  files_["se/ramp.wav"] = waveOf(40000, ramp);
  SoundDevice& d = start();
  ASSERT_TRUE(d.loadChannel(5, "se/ramp.wav"));
  SoundChannel& c = d.channel(5);
  c.play(1, 0, 0);
  platform::sleepMs(100);
  // 100 ms of the fixed clock is 4410 frames, and nowMs converts that back to 100.
  EXPECT_EQ(c.nowSample(), 4410);
  EXPECT_EQ(c.nowMs(), 100);
  c.pause(true);
  EXPECT_EQ(c.state(), kPaused);
  // While paused the mixer outputs silence and the position holds; these 4410 frames are the zeros
  // checked below.
  platform::sleepMs(100);
  c.pause(false);
  platform::sleepMs(100);
  c.seekSample(20000);
  platform::sleepMs(50);
  // The seek lands on 20000, and the following 50 ms adds 2205 frames.
  EXPECT_EQ(c.nowSample(), 20000 + 2205);
  auto got = capturedLeft();
  for (int i = 0; i < 4410; ++i) ASSERT_EQ(got[size_t(i)], ramp(i));
  for (int i = 4410; i < 8820; ++i) ASSERT_EQ(got[size_t(i)], 0);
  // Playback resumes at ramp(4410), where the pause stopped.
  for (int i = 0; i < 4410; ++i) ASSERT_EQ(got[size_t(8820 + i)], ramp(4410 + i));
  for (int i = 0; i < 2205; ++i) ASSERT_EQ(got[size_t(13230 + i)], ramp(20000 + i));
}

TEST_F(SoundDeviceTest, OtherRatesAreResampledToTheOutputRate) {
  // 2205 frames at 22050 Hz last 100 ms, which is 4410 output frames.
  files_["se/low.wav"] = waveOf(
      2205, [](int i) { return i * 10; }, 22050);
  SoundDevice& d = start();
  ASSERT_TRUE(d.loadChannel(6, "se/low.wav"));
  d.channel(6).play(1, 0, 0);
  platform::sleepMs(50);
  // nowSample counts in the file's own rate. 50 ms is 2205 output frames, half of that is 1102.5,
  // and the position reads 1102.
  EXPECT_EQ(d.channel(6).nowSample(), 1102);
  platform::sleepMs(200);
  auto got = capturedLeft();
  // Twice as many output frames, halfway values between the file's samples.
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 5);
  EXPECT_EQ(got[2], 10);
  // Output frame 4401 falls halfway between file samples 2200 and 2201 (22000 and 22010), hence
  // 22005. Frame 4410 is past the file's end and silent.
  EXPECT_EQ(got[4401], 22005);
  EXPECT_EQ(got[4410], 0);
}

TEST_F(SoundDeviceTest, ThirtyChannelsAtOnceAndASharedFileOutlivesItsFirstHolder) {
  files_["se/flat.wav"] = waveOf(44100, [](int) { return 100; });
  SoundDevice& d = start();
  d.duck().bgmVolDown = 0;  // channel 20 plays too; keep music and effects at full level
  d.duck().seVolDown = 0;
  for (int i = 0; i < kChannelCount; ++i) {
    // Every channel loads the same name, and the cache then holds a single entry for it.
    ASSERT_TRUE(d.loadChannel(i, "se/flat.wav"));
    d.channel(i).play(1, 0, 0);
  }
  EXPECT_EQ(d.cacheSize(), 1u);
  platform::sleepMs(100);
  // Releasing the first holder drops the cache entry but not the bytes the others play.
  d.channel(0).release();
  EXPECT_EQ(d.cacheSize(), 0u);
  platform::sleepMs(100);
  auto got = capturedLeft();
  // Thirty channels of 100 each sum to 3000 at full mix.
  EXPECT_EQ(got[100], 3000);
  // One 10 ms block after the release at frame 4410, 29 channels remain, which gives 2900.
  EXPECT_EQ(got[4410 + 441 + 100], 2900);
}

TEST_F(SoundDeviceTest, ChannelsWithoutGlobalFocusFallSilentWhileTheWindowIsNotFocused) {
  files_["se/flat.wav"] = waveOf(44100, [](int) { return 100; });
  SoundDevice& d = start();
  ASSERT_TRUE(d.loadChannel(3, "se/flat.wav"));  // global focus (the default)
  // Only channels loaded after this call lack global focus. Channel 4 therefore falls silent while
  // the window is unfocused, and channel 3 keeps playing.
  d.setGlobalFocus(false);
  ASSERT_TRUE(d.loadChannel(4, "se/flat.wav"));
  d.channel(3).play(1, 0, 0);
  d.channel(4).play(1, 0, 0);
  platform::sleepMs(10);
  d.setFocused(false);
  platform::sleepMs(10);
  d.setFocused(true);
  platform::sleepMs(10);
  auto got = capturedLeft();
  // 200 is both channels. Frame 441, in the unfocused 10 ms, has only channel 3's 100. At 882 both
  // are back.
  EXPECT_EQ(got[0], 200);
  EXPECT_EQ(got[441], 100);
  EXPECT_EQ(got[882], 200);
}

TEST_F(SoundDeviceTest, DamagedAndUnsupportedFilesAreReportedAndLeaveTheChannelEmpty) {
  ToneRecipe recipe;
  recipe.milliseconds = 300;
  auto ogg = encodeToneOgg(recipe);
  ASSERT_TRUE(ogg.ok());
  // The first 80 bytes of a valid Ogg file, cut off partway through.
  files_["bad.ogg"] = std::vector<uint8_t>(ogg->begin(), ogg->begin() + 80);
  files_["bad.wav"] = waveOf(100, ramp);
  files_["bad.wav"][20] = 3;  // float format tag
  SoundDevice& d = start();
  EXPECT_FALSE(d.loadChannel(2, "bad.ogg"));
  EXPECT_FALSE(d.loadChannel(3, "bad.wav"));
  EXPECT_FALSE(d.loadChannel(4, "missing.ogg"));
  // Only the two damaged files are reported; the missing file fails its load silently.
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0], "bad.ogg" + platform::engineText(u8" コールバックが作成出来ませんでした"));
  EXPECT_EQ(reports_[1], "bad.wav" + platform::engineText(u8" 未対応の形式です"));
  for (int i : {2, 3, 4}) {
    EXPECT_FALSE(d.channel(i).loaded());
    EXPECT_EQ(d.channel(i).fileName(), "");
    // Playing an empty channel leaves it stopped.
    d.channel(i).play(1, 0, 0);
    EXPECT_EQ(d.channel(i).state(), kStopped);
  }
  EXPECT_EQ(d.cacheSize(), 0u);
}

TEST_F(SoundDeviceTest, AVoiceDucksMusicAndItsEndBringsItBack) {
  files_["bgm.wav"] = waveOf(44100 * 3, [](int) { return 1000; });
  files_["voice.wav"] = waveOf(44100, [](int) { return 1; });
  SoundDevice& d = start();
  d.duck().bgmMin = 10;
  d.duck().bgmMax = 90;
  ASSERT_TRUE(d.loadChannel(1, "bgm.wav"));
  // Channel 1's second volume starts at bgmMax, the top of the duck range.
  d.channel(1).setSecondVolume(90, 0);
  d.channel(1).play(1, 0, 0);
  platform::sleepMs(50);
  EXPECT_FALSE(d.ducked());
  ASSERT_TRUE(d.loadChannel(kFirstVoiceChannel, "voice.wav"));
  // A voice on kFirstVoiceChannel pulls channel 1's second volume down to bgmMin.
  d.channel(kFirstVoiceChannel).play(1, 0, 0);
  platform::sleepMs(300);
  EXPECT_TRUE(d.ducked());
  EXPECT_DOUBLE_EQ(d.channel(1).secondVolumeNow(), 10);
  // The voice ends after its silent halves; the music comes back over four fade times.
  platform::sleepMs(1500);
  EXPECT_FALSE(d.ducked());
  platform::sleepMs(1000);
  // After the voice ends, the second volume climbs back to bgmMax.
  EXPECT_DOUBLE_EQ(d.channel(1).secondVolumeNow(), 90);
}

TEST_F(SoundDeviceTest, StreamingThreadsRunAndStopCooperatively) {
  // Under the real clock sleeps take wall time, so positions below are checked against bounds, not
  // exact counts.
  platform::useRealClock();
  files_["long.wav"] = waveOf(44100 * 5, ramp);
  SoundDevice& d = start();
  for (int i : {1, 2, 3}) {
    ASSERT_TRUE(d.loadChannel(i, "long.wav"));
    d.channel(i).play(0, 0, 0);
  }
  platform::sleepMs(150);
  SoundChannel& c = d.channel(1);
  EXPECT_TRUE(c.streaming());
  EXPECT_GT(c.nowSample(), 0);
  c.seekSample(100000);
  // Time may pass after the seek, hence "at least 100000".
  EXPECT_GE(c.nowSample(), 100000);
  c.pause(true);
  EXPECT_EQ(c.state(), kPaused);
  // Pausing ends the channel's streaming, and resuming starts it again.
  EXPECT_FALSE(c.streaming());
  c.pause(false);
  EXPECT_TRUE(c.streaming());
  // Stops with a 30 ms fade; 150 ms later the channel no longer streams.
  d.channel(2).stop(30);
  platform::sleepMs(150);
  EXPECT_FALSE(d.channel(2).streaming());
  // Destroying the device joins the threads still running.
  destroySoundDevice();
}

}  // namespace
}  // namespace tsumugi::sound
