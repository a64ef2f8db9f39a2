// tsumugi-tool movie and info on movies end to end: every container written from pictures and
// described back, an embedded sound, and command-line and input failures.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "image/codecs.h"
#include "platform/files.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the tool binary with these arguments and returns its exit code and output.
RunResult tool(const std::vector<std::string>& args) {
  return runProgram(toolBinary(), args);
}

// Writes `count` PNG frames of w x h (PREFIX0.png, ...) into the folder and returns their paths.
std::vector<std::string> writeFrames(const ScratchDir& dir, int count, int w = 32, int h = 24,
                                     const std::string& prefix = "f") {
  // Each frame is one colour with red i * 40 and blue 0x80, so the frames differ; frame 2, for
  // example, is 0xFF500080.
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    ImagePtr f = makeImage(w, h, 24);
    for (int p = 0; p < w * h; ++p) f->pixels[p] = 0xFF000000u | uint32_t(i * 40) << 16 | 0x80;
    auto bytes = encodeImage(*f, kSavePng, {24, 6, 0});
    const std::string path = (dir / (prefix + std::to_string(i) + ".png")).string();
    // A failed encode or write fails the test, yet the path is still returned.
    EXPECT_TRUE(bytes && platform::writeFileAtomic(path, *bytes));
    paths.push_back(path);
  }
  return paths;
}

TEST(MovieTool, WritesEachContainerAndDescribesIt) {
  ScratchDir dir;
  const auto frames = writeFrames(dir, 3);
  // Sixteen bytes of text with a WAVE header start; the first case expects info to report exactly
  // that length as "16 bytes (WAVE)".
  writeText(dir / "s.wav", "RIFF....WAVEfmt ");
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {{"--format", "mjpg", "--fps", "15", "--sound", (dir / "s.wav").string()},
       "format: MJPG (Motion-JPEG)\nsize: 32x24\nframes: 3\nrate: 15.000 fps (from the "
       "duration)\nduration: 200 ms\nsound: 16 bytes (WAVE)\nstream: 3 frame chunks (0 repeating "
       "the previous frame)\n"},
      {{"--format", "mjpg", "--frames", "png", "--duration", "1000"},
       "format: MJPG (Motion-JPEG)\nsize: 32x24\nframes: 3\nrate: 3.000 fps (from the "
       "duration)\nduration: 1000 ms\nsound: none\nstream: 3 frame chunks (0 repeating the "
       "previous frame)\n"},
      {{"--format", "avi", "--fps", "30"},
       "format: AVI (Motion-JPEG)\nsize: 32x24\nframes: 3\nrate: 30 fps\nduration: 100 "
       "ms\nsound: none\nstream: 3 frame chunks (0 repeating the previous frame)\n"},
      {{"--format", "thor", "--fps", "10"},
       "format: THOR (Theora)\nsize: 32x24\nframes: 3\nrate: 10.000 fps (from the "
       "duration)\nduration: 300 ms\nsound: none\nstream: Theora, 3 frames decoded\n"},
  };
  // Every case writes the same out.mov from the three frames and then describes it; the expected
  // durations and rates follow from the frame count, e.g. 3 frames at 15 fps last 200 ms and 3
  // frames over 1000 ms give 3.000 fps.
  for (const Case& k : cases) {
    std::vector<std::string> args = {"movie"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    args.insert(args.end(), {"-o", (dir / "out.mov").string()});
    args.insert(args.end(), frames.begin(), frames.end());
    const RunResult made = tool(args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const RunResult info = tool({"info", (dir / "out.mov").string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, k.expected);
  }
}

TEST(MovieTool, RefusesBadArgumentsAndInputs) {
  ScratchDir dir;
  const auto frames = writeFrames(dir, 2);
  const std::string out = (dir / "out.mov").string();
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"movie", "--format", "mkv", "--fps", "10", "-o", out, frames[0]}, 2},
      {{"movie", "--format", "mjpg", "-o", out, frames[0]}, 2},
      {{"movie", "--format", "mjpg", "--fps", "10", "--duration", "5", "-o", out, frames[0]}, 2},
      {{"movie", "--format", "mjpg", "--fps", "0", "-o", out, frames[0]}, 2},
      {{"movie", "--format", "mjpg", "--fps", "10", frames[0]}, 2},
      {{"movie", "--format", "avi", "--fps", "10", "--sound", frames[0], "-o", out, frames[0]}, 1},
      {{"movie", "--format", "mjpg", "--fps", "10", "-o", out, (dir / "missing.png").string()}, 1},
  };
  // Exit code 2 marks a bad command line (unknown format, no rate, both rate and duration, a zero
  // rate, no output); 1 marks a bad input (a picture given as sound, a missing frame).
  for (const Case& k : cases) {
    const RunResult run = tool(k.args);
    EXPECT_EQ(run.exitCode, k.code) << k.args[2] << run.err;
    // No case may leave out.mov behind, whether it is refused at the command line or fails on its
    // input.
    EXPECT_FALSE(fs::exists(out));
  }
  // Frames of different sizes.
  const auto big = writeFrames(dir, 1, 40, 24, "big");
  // A 32 x 24 frame followed by a 40 x 24 one is refused with exit code 1 and an error that
  // mentions the size.
  const RunResult mixed =
      tool({"movie", "--format", "thor", "--fps", "10", "-o", out, frames[0], big[0]});
  EXPECT_EQ(mixed.exitCode, 1);
  EXPECT_NE(mixed.err.find("size"), std::string::npos) << mixed.err;
  // A damaged movie is described as far as it can be read.
  ASSERT_EQ(
      tool({"movie", "--format", "mjpg", "--fps", "10", "-o", out, frames[0], frames[1]}).exitCode,
      0);
  // The two-frame movie written just above is read back so that one byte of it can be damaged.
  auto bytes = platform::readWholeFile(out);
  ASSERT_TRUE(bytes);
  (*bytes)[24] = 0;  // frame count 0
  // The damaged copy goes to its own file; info must fail with exit code 1 and say that the frame
  // count is 0.
  writeText(dir / "zero.mov", std::string(bytes->begin(), bytes->end()));
  const RunResult zero = tool({"info", (dir / "zero.mov").string()});
  EXPECT_EQ(zero.exitCode, 1);
  EXPECT_NE(zero.err.find("frame count is 0"), std::string::npos) << zero.err;
}

}  // namespace
}  // namespace tsumugi::e2e
