// A game made by `tsumugi-tool new` builds with its own Makefile and plays to its end: the
// title screen, the scene with its character, the choice and an ending, clicked through by
// scripted input, with frames checked against the pictures the tool generated.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/golden.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

// The frame shows the picture's pixel (px, py) at (x, y), within rounding.
void expectShows(const graphics::Rgba8Image& frame, int x, int y,
                 const graphics::Rgba8Image& picture, int px, int py, const char* what) {
  const uint8_t* got = frame.at(x, y);
  const uint8_t* want = picture.at(px, py);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(got[c], want[c], 2) << what << " at " << x << "," << y << " channel " << c;
  }
}

TEST(NewGame, MadeBuiltAndPlayedToItsEnd) {
  ScratchDir scratch;
  const fs::path game = scratch / "my game";
  RunResult made = runProgram(toolBinary(), {"new", game.string(), "--title", "My \"New\" Game"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(readText(game / "title.txt"), "My \"New\" Game\n");
  RunResult built =
      runProgram("/usr/bin/make", {"-C", game.string(), "TOOL=" + toolBinary().string()});
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  EXPECT_NE(built.out.find("0 errors, 0 warnings"), std::string::npos) << built.out;

  // The start button, the click through the scene's lines, the lower choice, the last click.
  const std::string in =
      "0    move 320 270\n"
      "300  snap " +
      (scratch / "title.png").string() +
      "\n"
      "400  down left\n420  up left\n"
      "1000 snap " +
      (scratch / "scene.png").string() +
      "\n"
      "1100 down left\n1120 up left\n"
      "1500 move 320 310\n1800 down left\n1820 up left\n"
      "2200 snap " +
      (scratch / "ending.png").string() +
      "\n"
      "2400 down left\n2420 up left\n";
  writeText(scratch / "in.txt", in);
  RunResult r = runProgram(
      engineBinary(),
      {"--headless", "--fixed-clock", "--input", (scratch / "in.txt").string(),
       (game / "game").string()},
      {"XDG_DATA_HOME=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The console prints each page as one line, its speaker's name first.
  EXPECT_NE(r.out.find("Girl: Oh, you came!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Will you stay a while, or go out for a walk?"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The night is clear"), std::string::npos) << r.out;  // the lower choice
  EXPECT_EQ(r.out.find("have some tea"), std::string::npos) << r.out;

  auto picture = [&](const fs::path& path) {
    auto read = testing::readPng(path);
    EXPECT_TRUE(read.ok()) << path << ": " << read.error() << r.err;
    return read.ok() ? *read : graphics::Rgba8Image{};
  };
  const auto title = picture(scratch / "title.png"), scene = picture(scratch / "scene.png"),
             ending = picture(scratch / "ending.png");
  const auto sky = picture(game / "assets" / "bg" / "title.png"),
             room = picture(game / "assets" / "bg" / "room.png"),
             girl = picture(game / "assets" / "chara" / "girl.png");
  ASSERT_EQ(title.width, 640);
  ASSERT_EQ(scene.width, 640);
  ASSERT_EQ(ending.width, 640);
  expectShows(title, 20, 340, sky, 20, 340, "the title's background");
  expectShows(scene, 20, 20, room, 20, 20, "the scene's room");
  // The character is centred at (320, 210): its picture's (100, 190) lies at (320, 250).
  expectShows(scene, 320, 250, girl, 100, 190, "the character");
  expectShows(ending, 320, 250, sky, 320, 250, "the night sky of the ending");
}

TEST(NewGame, NeverWritesIntoAFolderThatHoldsSomething) {
  ScratchDir scratch;
  writeText(scratch / "taken" / "story.txt", "mine\n");
  RunResult r = runProgram(toolBinary(), {"new", (scratch / "taken").string(), "--title", "X"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("not an empty folder"), std::string::npos) << r.err;
  EXPECT_EQ(readText(scratch / "taken" / "story.txt"), "mine\n");
  EXPECT_EQ(runProgram(toolBinary(), {"new", (scratch / "b").string()}).exitCode, 2);
}

}  // namespace
}  // namespace tsumugi::e2e
