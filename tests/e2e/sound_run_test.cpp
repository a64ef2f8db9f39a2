// The demo game's sound, heard through the capture file: the looping tune and the click.
#include <gtest/gtest.h>

#include <cmath>

#include "e2e/e2e_support.h"
#include "platform/files.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

// Root mean square of the left channel over [fromMs, toMs) of a 44.1 kHz stereo capture.
double rms(const std::vector<uint8_t>& wav, int fromMs, int toMs) {
  double sum = 0;
  int n = 0;
  for (size_t f = size_t(fromMs) * 441 / 10; f < size_t(toMs) * 441 / 10; ++f) {
    const size_t at = 44 + f * 4;
    if (at + 1 >= wav.size()) break;
    const double v = static_cast<int16_t>(wav[at] | wav[at + 1] << 8);
    sum += v * v;
    ++n;
  }
  return n ? std::sqrt(sum / n) : 0;
}

TEST(SoundRun, TheDemoPlaysItsMovieSoundThenItsTuneIntoTheCapture) {
  ScratchDir scratch;
  const fs::path demo = fs::path(TSUMUGI_BINARY_DIR) / "games" / "demo";
  const fs::path out = scratch / "demo.wav";
  RunResult r = runProgram(engineBinary(), {"--headless", "--fixed-clock", "--audio-capture",
                                            out.string(), demo.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto wav = platform::readWholeFile(out, 1 << 26);
  ASSERT_TRUE(wav.ok());
  // The title's movie plays its own sound until the unattended title moves on; then three
  // seconds of the tune and a one-second fade-out end the capture (16-bit stereo, 44.1 kHz).
  const int endMs = int((wav->size() - 44) / (441 * 4 / 10));
  ASSERT_GT(endMs, 4000);
  ASSERT_LT(endMs, 15000);
  const double movie = rms(*wav, 0, 1000);
  const double tune = rms(*wav, endMs - 4000, endMs - 1000);
  const double fading = rms(*wav, endMs - 300, endMs);
  EXPECT_GT(movie, 1000);
  EXPECT_GT(tune, 200);
  EXPECT_LT(fading, tune / 3);
  // The tune loops: two seconds later the same notes come back.
  EXPECT_NEAR(rms(*wav, endMs - 3400, endMs - 3200), rms(*wav, endMs - 1400, endMs - 1200), 30);
}

// A game of one script beside the demo game's sounds (its arc0.dat), built into scratch/game.
fs::path makeSoundGame(const ScratchDir& scratch, const std::string& script) {
  const fs::path source = scratch / "src", game = scratch / "game";
  fs::create_directories(source / "script");
  fs::create_directories(game);
  writeText(game / "title.txt", "Test\n");
  writeText(source / "script" / "0.txt", script);
  RunResult packed = runProgram(
      toolBinary(), {"pack-scripts", "--title", "Test", "-o", game.string(), source.string()});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  fs::copy_file(fs::path(TSUMUGI_BINARY_DIR) / "games" / "demo" / "arc0.dat", game / "arc0.dat");
  return game;
}

std::vector<std::string> scratchHome(const ScratchDir& scratch) {
  return {"XDG_DATA_HOME=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string()};
}

// A delayed play in a script that only draws frames: the frame commit starts it at its time.
TEST(SoundRun, ADelayedPlayStartsAtItsTimeWhenTheScriptOnlyDraws) {
  ScratchDir scratch;
  const fs::path game = makeSoundGame(scratch,
                                      "console 1\n"
                                      "screen 320, 180, 320, 6\n"
                                      "sd_create\n"
                                      "int k, s\n"
                                      "sd 3, \"se/click.ogg\", 0, 500, 100, 0, 1, 0\n"
                                      "sd_status 3, %s\n"
                                      "print %s\n"
                                      "for %k, 1, 45\n"
                                      "draw\n"
                                      "next\n"
                                      "end\n");
  const fs::path out = scratch / "delayed.wav";
  RunResult r =
      runProgram(engineBinary(),
                 {"--headless", "--fixed-clock", "--audio-capture", out.string(), game.string()},
                 scratchHome(scratch));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "0") << "a pending play reads as status 0";
  auto wav = platform::readWholeFile(out, 1 << 26);
  ASSERT_TRUE(wav.ok());
  // Thirty frames are exactly 500 ms: the commit of the 31st frame starts the click.
  EXPECT_LT(rms(*wav, 0, 490), 1);
  EXPECT_GT(rms(*wav, 510, 540), 1000);
}

// A damaged Ogg Vorbis file (a setup header whose codebook leaves codewords unused, which once
// stopped the engine inside libvorbis as soon as the channel streamed) is refused with the
// loader's message, and the other channels play on.
TEST(SoundRun, ADamagedVorbisHeaderIsRefusedAndTheOtherChannelsPlay) {
  ScratchDir scratch;
  const fs::path game = makeSoundGame(scratch,
                                      "sd_create\n"
                                      "int k\n"
                                      "sd 1, \"bgm/damaged.ogg\", 0, 0, 100, 0, 0, 0\n"
                                      "sd 3, \"se/click.ogg\", 0, 0, 100, 0, 1, 0\n"
                                      "for %k, 1, 30\n"
                                      "sleep 10\n"
                                      "next\n"
                                      "end\n");
  fs::create_directories(game / "bgm");
  fs::copy_file(fs::path(TSUMUGI_SOURCE_DIR) / "fuzz" / "sound_crashes" /
                    "stereo-residue-code-left-unfilled.ogg",
                game / "bgm" / "damaged.ogg");
  const fs::path out = scratch / "damaged.wav";
  RunResult r =
      runProgram(engineBinary(),
                 {"--headless", "--fixed-clock", "--audio-capture", out.string(), game.string()},
                 scratchHome(scratch));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string refused = "bgm/damaged.ogg 情報が取得出来ませんでした";
  EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
  EXPECT_NE(readText(game / "Information.txt").find(refused), std::string::npos);
  auto wav = platform::readWholeFile(out, 1 << 26);
  ASSERT_TRUE(wav.ok());
  EXPECT_GT(rms(*wav, 0, 40), 1000) << "the click plays";
}

// A machine without a sound card: the sound library's own complaints stay off the terminal and
// one line of the log says that the game goes on without sound. ALSA is made to fail the same
// way on any machine by naming a device it does not have.
TEST(SoundRun, NoSoundOutputIsOneLogLineAndNothingOnTheTerminal) {
  ScratchDir scratch;
  const fs::path game = makeSoundGame(scratch,
                                      "sd_create\n"
                                      "sd 3, \"se/click.ogg\", 0, 0, 100, 0, 1, 0\n"
                                      "end\n");
  std::vector<std::string> env = scratchHome(scratch);
  env.push_back("SDL_AUDIODRIVER=alsa");
  env.push_back("AUDIODEV=tsumugi_missing_device");
  RunResult r = runProgram(engineBinary(), {"--headless", game.string()}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string log = readText(game / "Information.txt");
  const std::string soundOff = "サウンド出力を開けないため音なしで続けます: ";
  const size_t first = log.find(soundOff);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(soundOff, first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace tsumugi::e2e
