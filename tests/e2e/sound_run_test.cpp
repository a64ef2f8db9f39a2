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

}  // namespace
}  // namespace tsumugi::e2e
