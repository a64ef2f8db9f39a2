// Text sprites end to end, as a player sees them: sprites made of text in IPAGothic (a
// gradient with edge and shadow), in a face of a font collection and in the default face for
// a family that is not installed, and text drawn onto a canvas picture; the font commands'
// answers on the console.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/golden.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

TEST(TextSpriteRun, TextSpritesMatchTheirGolden) {
  ScratchDir scratch;
  const fs::path shot = scratch / "shot.png";
  writeText(scratch / "in.txt", "100 snap " + shot.string() + "\n200 quit\n");
  RunResult r = runProgram(
      engineBinary(),
      {"--headless", "--fixed-clock", "--input", (scratch / "in.txt").string(),
       (fs::path(TSUMUGI_BINARY_DIR) / "fixtures" / "text_sprites").string()},
      {"XDG_DATA_HOME=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // IPAGothic is listed under its Japanese name; the style setting is kept by a negative
  // setting value; an empty font name with a setting name sets the FontFile setting.
  EXPECT_EQ(r.out, "listed;30;IPAPGothic") << r.err;
  auto picture = testing::readPng(shot);
  ASSERT_TRUE(picture.ok()) << picture.error() << r.err;
  EXPECT_TRUE(testing::matchesGolden(*picture, "text/text_sprites", {2, 20}));
}

}  // namespace
}  // namespace tsumugi::e2e
