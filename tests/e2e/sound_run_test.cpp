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

TEST(SoundRun, TheDemoPlaysItsTuneAndClickIntoTheCapture) {
  ScratchDir scratch;
  const fs::path demo = fs::path(TSUMUGI_BINARY_DIR) / "games" / "demo";
  const fs::path out = scratch / "demo.wav";
  RunResult r = runProgram(engineBinary(), {"--headless", "--fixed-clock", "--audio-capture",
                                            out.string(), demo.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto wav = platform::readWholeFile(out, 1 << 26);
  ASSERT_TRUE(wav.ok());
  // Three seconds of the tune, then a one-second fade-out: 4 s at 44.1 kHz, 16-bit stereo.
  EXPECT_EQ(wav->size(), 44u + 4000 * 441 / 10 * 4);
  const double click = rms(*wav, 0, 40);
  const double tune = rms(*wav, 1000, 3000);
  const double fading = rms(*wav, 3700, 4000);
  EXPECT_GT(click, 1000);
  EXPECT_GT(tune, 200);
  EXPECT_LT(fading, tune / 3);
  // The tune loops: two seconds later the same notes come back.
  EXPECT_NEAR(rms(*wav, 600, 800), rms(*wav, 2600, 2800), 30);
}

// A delayed play in a script that only draws frames: the frame commit starts it at its time.
TEST(SoundRun, ADelayedPlayStartsAtItsTimeWhenTheScriptOnlyDraws) {
  ScratchDir scratch;
  const fs::path source = scratch / "src", game = scratch / "game";
  fs::create_directories(source / "script");
  fs::create_directories(game);
  writeText(game / "title.txt", "Test\n");
  writeText(source / "script" / "0.txt",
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
  RunResult packed = runProgram(
      toolBinary(), {"pack-scripts", "--title", "Test", "-o", game.string(), source.string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  // The click comes from the demo game's generated sounds.
  fs::copy_file(fs::path(TSUMUGI_BINARY_DIR) / "games" / "demo" / "arc0.dat", game / "arc0.dat");
  const fs::path out = scratch / "delayed.wav";
  RunResult r = runProgram(
      engineBinary(),
      {"--headless", "--fixed-clock", "--audio-capture", out.string(), game.string()},
      {"XDG_DATA_HOME=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "0") << "a pending play reads as status 0";
  auto wav = platform::readWholeFile(out, 1 << 26);
  ASSERT_TRUE(wav.ok());
  // Thirty frames are exactly 500 ms: the commit of the 31st frame starts the click.
  EXPECT_LT(rms(*wav, 0, 490), 1);
  EXPECT_GT(rms(*wav, 510, 540), 1000);
}

}  // namespace
}  // namespace tsumugi::e2e
