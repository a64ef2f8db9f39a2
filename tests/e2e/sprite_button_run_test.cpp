// A headless fixture game of sprite buttons: a title screen with a bar button and a round one
// whose hot area is its disc, then a scene with a character button that walks away. Scripted
// input gives the enter/leave/press/release trace, an arrow key moves between the buttons, and
// each step's frame is compared with its golden.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/golden.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

TEST(SpriteButtonRun, TraceAndFramesOfEachStep) {
  ScratchDir scratch;
  const char* const steps[] = {"hover", "moon", "back", "scene", "walk"};
  auto shot = [&](const char* step) { return (scratch / (std::string(step) + ".png")).string(); };
  writeText(scratch / "in.txt",
            "0 dialog Yes\n0 dialog Yes\n"
            "100 move 200 260\n"  // onto the bar button
            "200 snap " +
                shot("hover") +
                "\n"
                "300 move 395 215\n"  // a transparent corner of the round button's cell
                "400 move 440 260\n"  // its disc
                "500 snap " +
                shot("moon") +
                "\n"
                "600 key down Left\n620 key up Left\n"  // back to the bar button by keyboard
                "900 snap " +
                shot("back") +
                "\n"
                "1000 down left\n1020 up left\n"  // a click starts the scene
                "1100 snap " +
                shot("scene") +
                "\n"
                "1200 move 320 210\n1300 down left\n1320 up left\n"  // the character walks away
                "1400 move 330 220\n"  // where it stood: its picture is no longer there
                "1500 snap " +
                shot("walk") +
                "\n"
                "1600 move 520 210\n"  // where it stands now, outside its button's rectangle
                "1700 close\n");
  RunResult r = runProgram(
      engineBinary(),
      {"--headless", "--fixed-clock", "--input", (scratch / "in.txt").string(),
       (fs::path(TSUMUGI_BINARY_DIR) / "fixtures" / "sprite_buttons").string()},
      {"XDG_DATA_HOME=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            // Enter and leave the bar; the round button's transparent corner is not hot, its disc
            // is.
            "0,0,1;0,0,0;1,0,1;"
            // Left arrow: the key leaves the round button, the pointer glides to the bar.
            "1,37,0;1,37,3;1,0,0;0,0,1;"
            // The click; the erased buttons are gone.
            "0,1,2;0,1,3;scene;-1;20;"
            // The character's button: enter, click; after the walk neither its old place nor its
            // new one is hot.
            "2,0,1;2,1,2;2,1,3;walk;261,261,0;")
      << r.err;
  for (const char* step : steps) {
    auto picture = testing::readPng(shot(step));
    ASSERT_TRUE(picture.ok()) << picture.error() << r.err;
    EXPECT_TRUE(testing::matchesGolden(*picture, std::string("sprite_buttons/") + step, {2, 40}))
        << step;
  }
}

}  // namespace
}  // namespace tsumugi::e2e
