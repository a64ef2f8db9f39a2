// Frame sequences by name, as a script plays them, in a headless window under the fixed clock:
// the frame each kind shows at each time, loops and the deletion at the end, a slow decoder that
// drops frames but keeps the duration, EffectSkip, the failures and their messages, a sprite
// replaced or deleted mid-play, the snapshot line and its restore, the fast-forward placeholder,
// the embedded sound in the capture, and the decode threads under the real clock.
#include <gmock/gmock.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/frame_loop.h"
#include "graphics/sprite.h"
#include "graphics/sprite_commands.h"
#include "graphics/sprite_snapshot.h"
#include "host/host_layers.h"
#include "host/window.h"
#include "host/window_commands.h"
#include "image/codecs.h"
#include "movie/frame_sequence.h"
#include "movie/movie_writer.h"
#include "movie/sequence_commands.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/video.h"
#include "script/interpreter.h"
#include "script/script_harness.h"
#include "settings/game_settings.h"
#include "sound/sound_commands.h"
#include "sound/sound_resets.h"
#include "sound/tone.h"

namespace tsumugi::movie {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class Sequences : public script::testing::ScriptTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::initSdl(true).ok()); }
  static void TearDownTestSuite() { platform::shutdownSdl(); }
  void SetUp() override {
    platform::useFixedClock(1000);
    ScriptTest::SetUp();
    settings::resetGameSettings();
    folder_ = makeGameFolder();
    ASSERT_EQ(run("screen", "64, 48, 64, 2"), "");
    run("int", "a");
  }
  void TearDown() override {
    script::setFastForwardTarget(std::nullopt);
    ScriptTest::TearDown();
    platform::useRealClock();
  }
  void resetLayers() override {
    core::runResets({movieResets(), sound::soundResets()});
    testing::resetHostLayers();
    static constexpr core::FrameStep kCommit[] = {{"sprites publish", graphics::spriteCommit}};
    static constexpr core::FrameStep kPresent[] = {
        {"frame sequences", updateSequences}, {"the window shows", [] { host::presentFrame(); }}};
    core::frame::install({{}, kCommit, kPresent});
  }
  bool buildCommands() override {
    static constexpr script::CommandFamily kFamilies[] = {{"window", host::windowCommands},
                                                          {"frame", host::frameCommands},
                                                          {"sprites", graphics::spriteCommands},
                                                          {"sound", sound::soundCommands},
                                                          {"movies", movieCommands}};
    return ScriptTest::buildCommands() && script::buildCommandTable(kFamilies);
  }

  // Frame i is a plain colour, different for every frame.
  static std::vector<ImagePtr> frames(int count, int w = 32, int h = 16) {
    std::vector<ImagePtr> out;
    for (int i = 0; i < count; ++i) {
      ImagePtr f = makeImage(w, h, 24);
      const uint32_t colour = 0xFF000000u | uint32_t(i * 23 % 256) << 16 | uint32_t(255 - i * 9);
      std::fill(f->pixels, f->pixels + size_t(w) * h, colour);
      out.push_back(std::move(f));
    }
    return out;
  }
  void movie(const std::string& name, Container c, int count, uint32_t fps,
             std::span<const uint8_t> sound = {}) {
    MovieWriteOptions o;
    o.container = c;
    o.fps = fps;
    o.sound = sound;
    auto bytes = writeMovie(frames(count), o);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    ASSERT_TRUE(platform::writeFileAtomic(folder_ / name, *bytes).ok());
  }
  Bytes fileBytes(const std::string& name) { return *platform::readWholeFile(folder_ / name); }
  void writeBytes(const std::string& name, const Bytes& b) {
    ASSERT_TRUE(platform::writeFileAtomic(folder_ / name, b).ok());
  }
  // One presented frame; returns the engine time at which the frame update ran.
  uint32_t present() {
    const uint32_t now = platform::timeGetTime();
    run("draw", "");
    return now;
  }
  int exists(int n) {
    run("sp_exist", std::to_string(n) + ", %a");
    return intVar("a");
  }
  static std::string utf8(std::u8string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
  }

  fs::path folder_;
};

// Every kind shows, at each frame update, the frame that the timing rule gives for that time:
// (now - start) x frame count / duration.
TEST_F(Sequences, EachKindShowsTheFrameDueAtEachTime) {
  movie("m.mjpg", Container::Mjpg, 12, 24);
  movie("m.avi", Container::Avi, 12, 24);
  movie("m.thor", Container::Thor, 12, 24);
  struct Case {
    const char* file;
    int kind;
  } cases[] = {{"m.mjpg", 0}, {"m.mjpg", 1}, {"m.mjpg", 2}, {"m.avi", 1},
               {"m.thor", 4}, {"m.thor", 0}, {"m.avi", 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " kind " + std::to_string(k.kind));
    ASSERT_EQ(run("sp_ani",
                  "5, \"" + std::string(k.file) + "\", 0, 0, " + std::to_string(k.kind) + ", 0, 0"),
              "");
    const uint32_t start = sequenceState(5)->start;
    for (int i = 0; i < 25; ++i) {
      const uint32_t at = present();
      const int64_t due = std::min<int64_t>(int64_t(at - start) * 12 / 500, 11);
      auto state = sequenceState(5);
      ASSERT_TRUE(state.has_value());
      EXPECT_EQ(state->lastFrame, at - start < 500 ? due : state->lastFrame) << "at " << at - start;
    }
    run("sp_d", "5");
    run("draw", "");
    EXPECT_EQ(sequenceCount(), 0);
  }
}

// Loops: n passes, then the sprite is deleted; 0 plays on; a delay holds the first frame back.
TEST_F(Sequences, LoopsAndTheDeletionAtTheEnd) {
  movie("m.mjpg", Container::Mjpg, 4, 20);  // 200 ms
  for (int kind : {0, 1}) {
    run("sp_ani", "1, \"m.mjpg\", 0, 2, " + std::to_string(kind) + ", 0, 0");
    run("sp_ani", "2, \"m.mjpg\", 0, 0, " + std::to_string(kind) + ", 0, 100");
    const uint32_t t0 = platform::timeGetTime();
    uint32_t gone = 0;
    while (platform::timeGetTime() - t0 < 1000) {
      const uint32_t at = present();
      if (at - t0 < 100) {
        EXPECT_EQ(sequenceState(2)->lastFrame, -1) << "still held back at " << at - t0;
      }
      if (gone == 0 && exists(1) == 0) gone = at - t0;
    }
    EXPECT_GE(gone, 400u) << "two passes of 200 ms";
    EXPECT_LT(gone, 440u);
    EXPECT_EQ(exists(2), 2) << "endless";
    EXPECT_EQ(sequenceState(2)->loops, 0);
    run("sp_d", "2");
    run("draw", "");
  }
}

// A decoder slower than the movie drops frames, never shows one late, and keeps the duration.
TEST_F(Sequences, ASlowDecoderDropsFramesButKeepsTheDuration) {
  movie("m.mjpg", Container::Mjpg, 30, 30);  // 1 s
  FrameSequence::setDecodeDelayForTests(90);
  run("sp_ani", "1, \"m.mjpg\", 0, 1, 1, 0, 0");
  const uint32_t start = sequenceState(1)->start;
  int shown = 0, last = -1;
  uint32_t end = 0;
  while (end == 0) {
    const uint32_t at = present();
    if (auto s = sequenceState(1)) {
      if (s->lastFrame != last) {
        EXPECT_GT(s->lastFrame, last);
        last = s->lastFrame;
        ++shown;
      }
    } else {
      end = at - start;
    }
    ASSERT_LT(platform::timeGetTime() - start, 3000u);
  }
  EXPECT_LT(shown, 15);
  EXPECT_GT(shown, 3);
  EXPECT_GE(end, 1000u);
  EXPECT_LT(end, 1200u);
}

// EffectSkip bit 0 holds kind 0 and kind 1 sequences still; kinds 2 and 4 play on.
TEST_F(Sequences, EffectSkipFreezesKindsZeroAndOneOnly) {
  movie("m.mjpg", Container::Mjpg, 10, 20);
  movie("m.thor", Container::Thor, 10, 20);
  settings::gameSettings().EffectSkip = 1;
  run("sp_ani", "1, \"m.mjpg\", 0, 0, 0, 0, 0");
  run("sp_ani", "2, \"m.mjpg\", 0, 0, 1, 0, 0");
  run("sp_ani", "3, \"m.mjpg\", 0, 0, 2, 0, 0");
  run("sp_ani", "4, \"m.thor\", 0, 0, 4, 0, 0");
  for (int i = 0; i < 12; ++i) present();
  EXPECT_EQ(sequenceState(1)->lastFrame, -1);
  EXPECT_EQ(sequenceState(2)->lastFrame, -1);
  EXPECT_GT(sequenceState(3)->lastFrame, 2);
  EXPECT_GT(sequenceState(4)->lastFrame, 2);
  // Message-window sprites (display flags 1) follow bit 1 instead.
  run("sp_ani", "5, \"m.mjpg\", 1, 0, 0, 0, 0");
  for (int i = 0; i < 6; ++i) present();
  EXPECT_GT(sequenceState(5)->lastFrame, 0);
}

// What sp_ani refuses, with the messages the player sees; the sprite keeps no movie.
TEST_F(Sequences, FailuresAndTheirMessages) {
  movie("m.mjpg", Container::Mjpg, 3, 10);
  movie("m.avi", Container::Avi, 3, 10);
  Bytes b = fileBytes("m.mjpg");
  Bytes zeroFrames = b;
  zeroFrames[24] = 0;
  writeBytes("zero.mjpg", zeroFrames);
  Bytes xvid = fileBytes("m.avi");
  std::memcpy(xvid.data() + 196, "XVID", 4);
  writeBytes("xvid.avi", xvid);
  Bytes notTheora = b;
  std::memcpy(notTheora.data(), "THOR", 4);
  writeBytes("bad.thor", notTheora);
  Bytes junk = b;
  std::memcpy(junk.data(), "JUNK", 4);
  writeBytes("junk.mov", junk);
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"1000, \"m.mjpg\", 0, 1, 0, 0, 0", "1000" + utf8(u8" スプライト番号が不正です")},
      {"1, \"zero.mjpg\", 0, 1, 0, 0, 0", "1" + utf8(u8" 動画形式が不正です 47504A4D")},
      {"1, \"xvid.avi\", 0, 1, 1, 0, 0", "1" + utf8(u8" 非対応のAVI形式が不正です 44495658")},
      {"1, \"junk.mov\", 0, 1, 1, 0, 0", "1" + utf8(u8" 動画形式が不正です 4B4E554A")},
      {"1, \"bad.thor\", 0, 1, 0, 0, 0", "uTheoraLib::load"},
      {"1, \"m.mjpg\", 0, 1, 3, 0, 0", "1" + utf8(u8" 動画の種類が不正です")},
      {"1, \"m.mjpg\", 0, 1, 4, 0, 0", "1" + utf8(u8" 動画形式が不正です 47504A4D")},
      {"1, \"missing.mjpg\", 0, 1, 0, 0, 0", "missing.mjpg"},
  };
  for (const Case& k : cases) {
    EXPECT_THAT(run("sp_ani", k.args), HasSubstr(k.message)) << k.args;
    EXPECT_EQ(sequenceCount(), 0) << k.args;
    run("draw", "");
    EXPECT_EQ(exists(1), 0) << k.args;
  }
  // theora_create has nothing to load and says nothing.
  EXPECT_EQ(run("theora_create", ""), "");
}

// A damaged chunk stops the decoding with the chunk message; the frames before it stay.
TEST_F(Sequences, ADamagedChunkIsReportedWhenItIsReached) {
  movie("m.mjpg", Container::Mjpg, 4, 10);
  Bytes b = fileBytes("m.mjpg");
  const uint32_t first = uint32_t(b[48]) | uint32_t(b[49]) << 8 | uint32_t(b[50]) << 16;
  const size_t second = 52 + first;
  std::memcpy(b.data() + second, "01wb", 4);
  writeBytes("broken.mjpg", b);
  EXPECT_EQ(run("sp_ani", "1, \"broken.mjpg\", 0, 1, 1, 0, 0"), "");
  std::string said;
  for (int i = 0; i < 20; ++i) said += run("draw", "");
  EXPECT_THAT(said, HasSubstr("1 CHUNK READ ERROR 62773130 " + std::to_string(second)));
  EXPECT_EQ(sequenceState(1)->lastFrame, 0);
}

// A sprite replaced, deleted or whose game ends mid-play takes its sequence with it.
TEST_F(Sequences, ReplacedOrDeletedSpritesEndTheirSequences) {
  movie("m.mjpg", Container::Mjpg, 10, 10);
  ImagePtr red = makeImage(4, 4, 32);
  std::fill(red->pixels, red->pixels + 16, 0xFFFF0000u);
  writeBytes("red.png", *encodeImage(*red, kSavePng, {32, 6, 0}));
  run("sp_ani", "1, \"m.mjpg\", 0, 0, 1, 0, 0");
  run("sp_ani", "2, \"m.mjpg\", 0, 0, 0, 0, 0");
  run("sp_ani", "3, \"m.mjpg\", 0, 0, 2, 0, 0");
  present();
  EXPECT_EQ(sequenceCount(), 3);
  run("sp", "1, \"red.png\", 0, 0");
  run("sp_d", "2");
  present();
  present();
  EXPECT_EQ(sequenceCount(), 1);
  EXPECT_FALSE(sequenceState(1));
  // sp_ani on a playing sprite starts it anew.
  run("sp_ani", "3, \"m.mjpg\", 0, 0, 0, 0, 0");
  EXPECT_EQ(sequenceCount(), 1);
  resetLayers();
  EXPECT_EQ(sequenceCount(), 0);
}

// The snapshot line of a sequence, and a restore that starts it again from its file.
TEST_F(Sequences, SnapshotLineAndRestore) {
  movie("m.mjpg", Container::Mjpg, 6, 12);
  run("sp_ani", "7, \"m.mjpg\", 0, 3, 1, 0, 0");
  run("sp_xy", "7, 10, 20");
  present();
  core::SnapshotWriter out;
  graphics::writeSprites(out);
  writeSequences(out);
  const std::string saved = out.finish();
  EXPECT_THAT(saved, HasSubstr("\nImageF7=3,1,6,500,0,0\n"));
  EXPECT_THAT(saved, HasSubstr("Image7=m.mjpg,,\x02,"));
  run("sp_dx", "0, 999");
  present();
  EXPECT_EQ(sequenceCount(), 0);
  auto snapshot = core::Snapshot::parse(saved);
  ASSERT_TRUE(snapshot.ok());
  core::RestoreContext context;
  graphics::restoreSprites(*snapshot, context);
  EXPECT_TRUE(context.problems.empty()) << context.problems.front();
  ASSERT_TRUE(sequenceState(7));
  EXPECT_EQ(sequenceState(7)->loops, 3);
  EXPECT_EQ(graphics::spriteImageOf(7)->p.x, 10.0f);
  for (int i = 0; i < 10; ++i) present();
  EXPECT_GT(sequenceState(7)->lastFrame, 0);
}

// While fast-forwarding, sp_ani reads nothing and leaves a placeholder; the sequence starts when
// the saved line is reached.
TEST_F(Sequences, FastForwardLeavesAPlaceholderThatStartsAtTheEnd) {
  movie("m.mjpg", Container::Mjpg, 6, 12);
  script::setFastForwardTarget(script::SavedPosition{1, 1});
  EXPECT_EQ(run("sp_ani", "4, \"m.mjpg\", 0, 0, 1, 0, 0"), "");
  EXPECT_FALSE(sequenceState(4));
  EXPECT_TRUE(hasFrameSequence(4));
  script::setFastForwardTarget(std::nullopt);
  graphics::reloadPlaceholders();
  startWaitingSequences();
  ASSERT_TRUE(sequenceState(4));
  for (int i = 0; i < 10; ++i) present();
  EXPECT_EQ(exists(4), 2);
  EXPECT_EQ(graphics::spriteImageOf(4)->image.width, 32);
  EXPECT_GT(sequenceState(4)->lastFrame, 0);
}

// The embedded sound plays on the movie channel from the moment the pictures start.
TEST_F(Sequences, EmbeddedSoundStartsWithThePictures) {
  sound::setEngineAudioOptions(folder_ / "capture.wav", false);
  ASSERT_EQ(run("sd_create", ""), "");
  sound::ToneRecipe tone;
  tone.milliseconds = 300;
  tone.amplitude = 0.8;
  const Bytes wav = sound::encodeWave(sound::toneSamples(tone), tone.rate, tone.channels);
  movie("m.mjpg", Container::Mjpg, 6, 20, wav);
  const uint32_t t0 = platform::timeGetTime();
  run("sp_ani", "1, \"m.mjpg\", 0, 1, 1, 0, 200");
  const uint32_t start = sequenceState(1)->start;
  while (platform::timeGetTime() - t0 < 800) present();
  sound::resetSound();
  auto capture = platform::readWholeFile(folder_ / "capture.wav");
  ASSERT_TRUE(capture.ok());
  // 16-bit stereo at 44.1 kHz after a 44-byte header, from sd_create on.
  const size_t frames = (capture->size() - 44) / 4;
  auto level = [&](size_t frame) {
    int16_t left;
    std::memcpy(&left, capture->data() + 44 + frame * 4, 2);
    return std::abs(int(left));
  };
  size_t onset = frames;
  for (size_t f = 0; f < frames; ++f) {
    if (level(f) > 1000) {
      onset = f;
      break;
    }
  }
  const double onsetMs = onset * 1000.0 / 44100;
  EXPECT_NEAR(onsetMs, double(start - t0), 20.0) << "the sound starts with the first frame";
  size_t last = 0;
  for (size_t f = onset; f < frames; ++f) {
    if (level(f) > 1000) last = f;
  }
  EXPECT_NEAR((last - onset) * 1000.0 / 44100, 300.0, 20.0);
}

// Under the real clock the decode threads run; deleting, replacing and resetting join them and
// free their buffers (the sanitizer builds check that nothing is left).
TEST_F(Sequences, DecodeThreadsAreJoinedWhateverEndsThem) {
  movie("m.mjpg", Container::Mjpg, 20, 40);
  movie("m.thor", Container::Thor, 20, 40);
  platform::useRealClock();
  for (int round = 0; round < 3; ++round) {
    run("sp_ani", "1, \"m.mjpg\", 0, 0, 0, 0, 0");
    run("sp_ani", "2, \"m.mjpg\", 0, 0, 1, 0, 0");
    run("sp_ani", "3, \"m.mjpg\", 0, 0, 2, 0, 0");
    run("sp_ani", "4, \"m.thor\", 0, 0, 4, 0, 0");
    run("sp_ani", "5, \"m.mjpg\", 0, 1, 1, 0, 0");
    for (int i = 0; i < 10; ++i) {
      present();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (round == 0) {
      run("sp_dx", "1, 4");
    } else if (round == 1) {
      run("sp_ani", "1, \"m.thor\", 0, 0, 1, 0, 0");
    }
    present();
    if (round == 2) resetLayers();
  }
  resetLayers();
  EXPECT_EQ(sequenceCount(), 0);
  platform::useFixedClock(1000);
}

}  // namespace
}  // namespace tsumugi::movie
