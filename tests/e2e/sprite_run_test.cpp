// A headless fixture game of sprites end to end: backgrounds, a masked sprite, a coloured and
// scaled one, a cell of a sheet turned, a render target with a glowing sprite drawn into it and a
// canvas picture at partial alpha; then a change of cell, a deletion, a new order, a move, a new
// blend mode and an inverted mask. Each state is taken as a picture and compared with its golden.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/golden.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

TEST(SpriteRun, ScenesMatchTheirGoldens) {
  ScratchDir scratch;
  fs::path first = scratch / "first.png", second = scratch / "second.png";
  writeText(scratch / "in.txt",
            "100 snap " + first.string() + "\n300 snap " + second.string() + "\n");
  RunResult r = runProgram(
      engineBinary(),
      {"--headless", "--fixed-clock", "--input", (scratch / "in.txt").string(),
       (fs::path(TSUMUGI_BINARY_DIR) / "fixtures" / "sprites").string()},
      {"XDG_DATA_HOME=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The sheet's cell is 32 x 32; the canvas picture stands centred on the canvas's bottom edge;
  // the deleted sprite is gone.
  EXPECT_EQ(r.out, "32,32;20,10;0") << r.err;
  for (auto [path, name] :
       {std::pair{first, "sprites/scene"}, std::pair{second, "sprites/changed"}}) {
    auto picture = testing::readPng(path);
    ASSERT_TRUE(picture.ok()) << picture.error() << r.err;
    EXPECT_TRUE(testing::matchesGolden(*picture, name, {2, 40}));
  }
}

}  // namespace
}  // namespace tsumugi::e2e
