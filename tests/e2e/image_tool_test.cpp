// tsumugi-tool convert and info end to end: every writable format through the engine's codecs,
// and failures that name the file and leave no output behind.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "image/codecs.h"
#include "platform/files.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the tool binary with these arguments; the tests read its exit code, standard output and
// error text from the result.
RunResult tool(const std::vector<std::string>& args) {
  return runProgram(toolBinary(), args);
}

// Reads and decodes a file with the engine's own codecs; a file that cannot be read or decoded
// gives nullptr, which the callers then assert against.
ImagePtr readBack(const fs::path& path) {
  auto bytes = platform::readWholeFile(path);
  if (!bytes) return nullptr;
  auto image = decodeImage(*bytes);
  return image ? std::move(image.value()) : nullptr;
}

TEST(ImageTool, ConvertsThroughEveryFormatWithoutLoss) {
  ScratchDir dir;
  const std::string source = std::string(TSUMUGI_TESTDATA_DIR) + "/tlg/stmkza-6.tlg";
  ImagePtr original = readBack(source);
  ASSERT_TRUE(original);
  // Each step converts the previous step's output, so a loss in any format would show in every
  // later comparison with the original.
  std::string previous = source;
  for (const char* name : {"a.png", "b.bmp", "c.tga", "d.tlg", "e.png"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"convert", previous, (dir / name).string()};
    // Options go right after convert, before the paths; the TGA is written with --rle and the TLG
    // with --tlg5, which info reports at the end.
    if (std::string(name) == "c.tga") args.insert(args.begin() + 1, "--rle");
    if (std::string(name) == "d.tlg") args.insert(args.begin() + 1, "--tlg5");
    const RunResult run = tool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ImagePtr image = readBack(dir / name);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelCount, original->pixelCount);
    for (int i = 0; i < image->pixelCount; ++i) {
      // Setting the top byte on both sides compares only the low 24 bits, so 0x00123456 and
      // 0xFF123456 count as equal.
      ASSERT_EQ(image->pixels[i] | 0xFF000000, original->pixels[i] | 0xFF000000) << i;
    }
    previous = (dir / name).string();
  }
  // JPEG is lossy, so this step, made from e.png, is checked by its exit code alone.
  const RunResult jpeg = tool({"convert", "--quality", "80", previous, (dir / "f.jpg").string()});
  EXPECT_EQ(jpeg.exitCode, 0) << jpeg.err;
  const RunResult info = tool({"info", (dir / "d.tlg").string()});
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_EQ(info.out, "format: TLG (TLG5)\nsize: 460x460\nbits: 24\ndepth: 24 (opaque)\n");
}

TEST(ImageTool, FailuresNameTheFileAndWriteNothing) {
  ScratchDir dir;
  // The file is the PNG signature followed by text, so the convert is expected to fail with exit
  // code 1, name the file and write no out.png.
  writeText(dir / "broken.png", "\x89PNG\r\n\x1a\n but nothing else");
  const RunResult broken =
      tool({"convert", (dir / "broken.png").string(), (dir / "out.png").string()});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.err.find("broken.png"), std::string::npos) << broken.err;
  EXPECT_FALSE(fs::exists(dir / "out.png"));
  const RunResult unknown =
      tool({"convert", (dir / "broken.png").string(), (dir / "out.gif").string()});
  EXPECT_EQ(unknown.exitCode, 2);
  const RunResult info = tool({"info", (dir / "broken.png").string()});
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_NE(info.err.find("broken.png"), std::string::npos);
}

}  // namespace
}  // namespace tsumugi::e2e
