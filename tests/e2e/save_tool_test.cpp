// tsumugi-tool save: a slot's text, its summary, and a damaged slot refused as the engine
// refuses it.
#include <gtest/gtest.h>

#include <zlib.h>

#include "e2e/e2e_support.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

// The part before the backquote line is counted as one pushed snapshot in the summary, and the
// quoted sprite name holds a comma that must stay part of the name.
const std::string kSlotText =
    "Integer=g_a=1,\nComment=pushed\n`\n"
    "Image1=bg.png,,,0,0,0,0\nImage12=\"face, smiling.png\",,,0\n"
    "Sound1=bgm.ogg,0,80,0,1234,0\n"
    "msgBuffer0=\"one\"\nmsgBuffer1=\"two\"\n"
    "Integer=g_a=2,\nFile=0,12\nFilePos=AQ5K0TENBATCF,start,3,1A2B\nComment=Chapter 2\n";

// Builds a .dat slot as a 4-byte little-endian length of the plain text, followed by the zlib
// stream at level 9.
std::string compressed(const std::string& text) {
  // compressBound is the worst case, and compress2 lowers size to the bytes it wrote, which the
  // resize below keeps.
  uLongf size = compressBound(text.size());
  std::string out(4 + size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data() + 4), &size,
            reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
  // Byte i holds bits 8i to 8i+7 of the length, so a length of 300 becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(text.size() >> (8 * i));
  out.resize(4 + size);
  return out;
}

TEST(SaveTool, PrintsTheTextOrItsSummary) {
  ScratchDir scratch;
  writeText(scratch / "save001.txt", kSlotText);
  writeText(scratch / "save001.dat", compressed(kSlotText));
  // The plain and compressed slots must give the same text and the same summary.
  for (const char* name : {"save001.txt", "save001.dat"}) {
    RunResult text = runProgram(toolBinary(), {"save", (scratch / name).string()});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, kSlotText) << name;
    RunResult summary = runProgram(toolBinary(), {"save", (scratch / name).string(), "--summary"});
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    // The summary takes its comment from the last Comment line, not from the pushed snapshot's.
    EXPECT_EQ(summary.out,
              "Comment: Chapter 2\n"
              "Position: File=0,12\n"
              "Position: FilePos=AQ5K0TENBATCF,start,3,1A2B\n"
              "Sprites: 2\n  1: bg.png\n  12: face, smiling.png\n"
              "Backlog pages: 2\n"
              "Sounds: 1\n  1: bgm.ogg\n"
              "Pushed snapshots: 1\n")
        << name;
  }
}

TEST(SaveTool, ADamagedSlotGetsTheEnginesMessage) {
  ScratchDir scratch;
  const std::string good = compressed(kSlotText);
  // Keeping half the bytes leaves the length header whole but cuts the zlib stream short.
  writeText(scratch / "save002.dat", good.substr(0, good.size() / 2));
  RunResult r = runProgram(toolBinary(), {"save", (scratch / "save002.dat").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("save002.dat の読み込みに失敗しました"), std::string::npos) << r.err;
  // A missing slot also exits with 1 and names its path.
  r = runProgram(toolBinary(), {"save", (scratch / "save404.dat").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("save404.dat"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tsumugi::e2e
