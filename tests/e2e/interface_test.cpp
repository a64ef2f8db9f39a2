// The interface layer end to end: menus, the launch dialog, tool tips, cursors and the Find
// window of a headless fixture game, driven by scripted input through the same messages as
// real input and checked by the events the script sees, the files and programs the engine
// reaches for, and snapshots of the window.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/golden.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

fs::path fixtureGame(const std::string& name) {
  return fs::path(TSUMUGI_BINARY_DIR) / "fixtures" / name;
}

// Runs a fixture game headless with an input script; `extra` goes before the game folder and
// `gameArgs` after it.
RunResult runWithInput(const ScratchDir& scratch, const std::string& game, const std::string& input,
                       std::vector<std::string> gameArgs = {}) {
  writeText(scratch / "in.txt", "0 dialog Yes\n0 dialog Yes\n" + input);
  std::vector<std::string> args = {"--headless", "--fixed-clock", "--input",
                                   (scratch / "in.txt").string(), fixtureGame(game).string()};
  args.insert(args.end(), gameArgs.begin(), gameArgs.end());
  return runProgram(
      engineBinary(), args,
      {"XDG_DATA_HOME=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string()});
}

graphics::Rgba8Image snap(const fs::path& path) {
  auto picture = testing::readPng(path);
  EXPECT_TRUE(picture.ok()) << (picture.ok() ? "" : picture.error());
  return picture.ok() ? *picture : graphics::Rgba8Image{};
}

uint32_t pixel(const graphics::Rgba8Image& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// The pointer brings the bar down, opens Screen and Screen Mode (the picture is
// kept as a golden), and choosing "Aspect ratio  4:3" raises the aspect event; clicks on the
// menus never reach the script.
TEST(Menus, PointerChoosesAnItem) {
  ScratchDir scratch;
  fs::path shot = scratch / "menu.png";
  RunResult r = runWithInput(scratch, "menus",
                             "100 move 30 10\n200 down left\n210 up left\n300 move 60 30\n"
                             "400 move 200 30\n500 snap " +
                                 shot.string() +
                                 "\n600 move 190 89\n700 down left\n710 up left\n800 close\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "262,262,1;261,261,0;") << r.err;
  EXPECT_TRUE(testing::matchesGolden(snap(shot), "interface/menu_screen_mode", {8, 400}));
}

// Item 80 opens the screenshot folder with the desktop's handler (headless runs say what they
// would start); the bar pops down near the top edge or on the Alt key alone, and goes again
// when the pointer leaves or Alt is pressed again.
TEST(Menus, PopDownBarAndStorageLocation) {
  ScratchDir scratch;
  std::string in = "100 menu 80\n300 move 300 200\n400 snap " + (scratch / "a.png").string() +
                   "\n500 move 300 5\n600 snap " + (scratch / "b.png").string() +
                   "\n700 move 300 200\n800 snap " + (scratch / "c.png").string() +
                   "\n900 key down Alt\n910 key up Alt\n1000 snap " + (scratch / "d.png").string() +
                   "\n1100 key down Alt\n1110 key up Alt\n1200 snap " +
                   (scratch / "e.png").string() + "\n1300 close\n";
  RunResult r = runWithInput(scratch, "menus", in);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("[start] xdg-open " + (scratch / "data").string()), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("/image\n"), std::string::npos) << r.err;
  const uint32_t black = 0x000000;
  EXPECT_EQ(pixel(snap(scratch / "a.png"), 300, 5), black);
  EXPECT_NE(pixel(snap(scratch / "b.png"), 300, 5), black);
  EXPECT_EQ(pixel(snap(scratch / "c.png"), 300, 5), black);
  EXPECT_NE(pixel(snap(scratch / "d.png"), 300, 5), black);
  EXPECT_EQ(pixel(snap(scratch / "e.png"), 300, 5), black);
}

// "Reduce motion" is the player's, not the game's: the item toggles it in the preferences file
// of the configuration folder and writes nothing into the game's settings.
TEST(Menus, ReduceMotionIsAPlayerPreference) {
  ScratchDir scratch;
  writeText(scratch / "in.txt", "0 dialog Yes\n0 dialog Yes\n100 menu 90\n200 close\n");
  fs::path config = scratch / "config";
  std::vector<std::string> args = {"--headless", "--fixed-clock", "--input",
                                   (scratch / "in.txt").string(), fixtureGame("menus").string()};
  std::vector<std::string> env = {"XDG_DATA_HOME=" + (scratch / "data").string(),
                                  "HOME=" + (scratch / "home").string(),
                                  "XDG_CONFIG_HOME=" + config.string()};
  RunResult r = runProgram(engineBinary(), args, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readText(config / "tsumugi" / "preferences"), "ReduceMotion=1\n");
  r = runProgram(engineBinary(), args, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readText(config / "tsumugi" / "preferences"), "ReduceMotion=0\n");
}

// The popped-down bar takes only a left press on itself: right and middle clicks, wheel turns
// and keys in the top strip reach the script, and so does the release of a press the script got
// before the bar came down. Once a menu is open, the interface has all the input until it shuts
// (here by Escape, whose release then is the game's, as after the Find window).
TEST(Menus, PopDownBarLeavesOtherInputToTheGame) {
  ScratchDir scratch;
  RunResult r = runWithInput(scratch, "menus",
                             "100 move 300 5\n"
                             "200 down right\n210 up right\n300 wheel 1\n310 wheel -1\n"
                             "400 down middle\n410 up middle\n500 key down E\n510 key up E\n"
                             "600 move 300 200\n700 down left\n800 move 300 5\n900 up left\n"
                             "1000 move 30 10\n1100 down left\n1110 up left\n"
                             "1200 down right\n1210 up right\n1300 wheel 1\n"
                             "1400 key down E\n1410 key up E\n"
                             "1500 key down Escape\n1510 key up Escape\n"
                             "1700 down right\n1710 up right\n1800 close\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "-1,2,2;-1,2,3;-1,0,5;-1,0,4;-1,4,2;-1,4,3;-1,69,2;-1,69,3;"
            "-1,1,2;-1,1,3;"
            "-1,27,3;-1,2,2;-1,2,3;261,261,0;")
      << r.err;
}

bool allBlack(const graphics::Rgba8Image& image) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (pixel(image, x, y) != 0) return false;
    }
  }
  return !image.pixels.empty();
}

// Button tips: the tip shows once the pointer has rested on the entered button (Japanese text
// that the font, built before for the menu bar, gains on demand; kept as a golden), stays put
// while the pointer moves on the button, goes at a press, shows the other button's text there,
// and goes with clearBtn. setBtnTool on a button that was never made
// or outside the table is reported; the events are those of buttons without tips.
TEST(ButtonTips, RestPressLeaveAndClear) {
  ScratchDir scratch;
  auto shot = [&](const char* name) { return (scratch / name).string(); };
  RunResult r = runWithInput(scratch, "button_tips",
                             "50 move 300 5\n100 move 150 120\n800 snap " + shot("rest.png") +
                                 "\n900 move 160 125\n1000 snap " + shot("moved.png") +
                                 "\n1100 down left\n1110 up left\n1300 snap " +
                                 shot("pressed.png") + "\n2000 move 350 120\n2300 snap " +
                                 shot("early.png") + "\n2700 snap " + shot("other.png") +
                                 "\n2800 down left\n2810 up left\n3000 move 150 120\n3800 snap " +
                                 shot("cleared.png") + "\n3900 close\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "0,0,1;0,1,2;0,1,3;0,0,1;0,0,0;1,0,1;1,1,2;1,1,3;261,261,0;") << r.err;
  EXPECT_NE(r.err.find(reinterpret_cast<const char*>(u8"ボタン番号が不正です")), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("script/0.txt[8] setBtnTool"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("script/0.txt[9] setBtnTool"), std::string::npos) << r.err;
  graphics::Rgba8Image rest = snap(scratch / "rest.png");
  EXPECT_TRUE(testing::matchesGolden(rest, "interface/button_tip", {8, 200}));
  EXPECT_EQ(snap(scratch / "moved.png").pixels, rest.pixels);
  EXPECT_TRUE(allBlack(snap(scratch / "pressed.png")));
  EXPECT_TRUE(allBlack(snap(scratch / "early.png")));
  graphics::Rgba8Image other = snap(scratch / "other.png");
  EXPECT_FALSE(allBlack(other));
  EXPECT_EQ(pixel(other, 150, 150), 0u);  // the first button's tip is gone
  EXPECT_NE(pixel(other, 352, 142), 0u);
  EXPECT_TRUE(allBlack(snap(scratch / "cleared.png")));
}

// The Find window: typed keys fill its field and never reach the script, Enter and Find Next
// ask for the next match and Escape closes it, each as a Find event (263) with its flags and
// the text; the picture is kept as a golden. A click on the game takes the keyboard back to
// the game; a click on the field gives it to the window again. Escape's release, after the
// window has gone, is the game's.
TEST(FindWindow, RequestsReachTheScriptAsFindEvents) {
  ScratchDir scratch;
  fs::path shot = scratch / "find.png";
  RunResult r = runWithInput(
      scratch, "find",
      "200 key down A\n210 key up A\n220 key down B\n230 key up B\n"
      "300 key down Return\n310 key up Return\n400 snap " +
          shot.string() +
          "\n500 move 600 340\n510 down left\n520 up left\n"
          "600 key down C\n610 key up C\n700 move 300 108\n710 down left\n720 up left\n"
          "800 key down D\n810 key up D\n900 dialog Find Next\n1000 key down Escape\n"
          "1010 key up Escape\n1100 key down E\n1110 key up E\n1200 close\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "263,65545,0,ab;-1,1,2;-1,1,3;-1,67,2;-1,67,3;263,65545,0,abd;263,65601,0,abd;"
            "-1,27,3;-1,69,2;-1,69,3;261,261,0;")
      << r.err;
  EXPECT_TRUE(testing::matchesGolden(snap(shot), "interface/find_window", {8, 300}));
}

// The wallpaper of full-screen modes 2 and 3: the WallPaper picture tiled from the top-left
// corner of the display around the game picture, black without one and in the other modes.
// setWallPaper takes effect at once; a picture that cannot be read is reported once, not again
// when the window becomes active again.
TEST(Wallpaper, TiledAroundTheGameInModesTwoAndThree) {
  ScratchDir scratch;
  auto shot = [&](const char* name) { return (scratch / name).string(); };
  RunResult r = runWithInput(
      scratch, "wallpaper",
      "100 menu 42\n200 menu 2\n300 snap " + shot("black.png") +
          "\n400 key down W\n410 key up W\n500 snap " + shot("mode2.png") +
          "\n600 menu 43\n700 snap " + shot("mode3.png") + "\n800 menu 44\n900 snap " +
          shot("mode4.png") + "\n1000 menu 43\n1100 key down E\n1110 key up E\n1200 snap " +
          shot("cleared.png") + "\n1300 key down M\n1310 key up M\n1400 focus lost\n" +
          "1500 focus gained\n1600 menu 1\n1700 close\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "258,258,1;-1,87,2;-1,87,3;-1,69,2;-1,69,3;-1,77,2;-1,77,3;258,258,0;261,261,0;")
      << r.err;
  const std::string missing = "missing.png No such file or directory(loadFile1)";
  size_t reported = r.err.find(missing);
  EXPECT_NE(reported, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(missing, reported + 1), std::string::npos) << r.err;

  // The pattern: 6 x 4 pixels, colour (x + 2y) mod 8 of a table.
  const uint32_t colours[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                               0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x804020};
  auto wall = [&](int x, int y) { return colours[(x % 6 + 2 * (y % 4)) % 8]; };
  graphics::Rgba8Image black = snap(scratch / "black.png");
  ASSERT_EQ(black.width, 1024);  // the headless display
  EXPECT_TRUE(allBlack(black));
  graphics::Rgba8Image mode2 = snap(scratch / "mode2.png");
  EXPECT_TRUE(testing::matchesGolden(mode2, "interface/wallpaper_mode2", {2, 0}));
  // Mode 2: the game dot by dot at (192, 204)..(832, 564); the rest is the pattern.
  for (auto [x, y] : {std::pair{0, 0}, {5, 3}, {191, 300}, {832, 300}, {500, 203}, {1023, 767}}) {
    EXPECT_EQ(pixel(mode2, x, y), wall(x, y)) << x << "," << y;
  }
  EXPECT_EQ(pixel(mode2, 192, 204), 0u);
  EXPECT_EQ(pixel(mode2, 831, 563), 0u);
  // Mode 3: fitted to 1024 x 576 at y 96.
  graphics::Rgba8Image mode3 = snap(scratch / "mode3.png");
  EXPECT_EQ(pixel(mode3, 7, 95), wall(7, 95));
  EXPECT_EQ(pixel(mode3, 700, 672), wall(700, 672));
  EXPECT_EQ(pixel(mode3, 0, 96), 0u);
  EXPECT_EQ(pixel(mode3, 1023, 671), 0u);
  EXPECT_TRUE(allBlack(snap(scratch / "mode4.png")));
  EXPECT_TRUE(allBlack(snap(scratch / "cleared.png")));
}

std::string information(const fs::path& root) {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (entry.path().filename() == "Information.txt") return readText(entry.path());
  }
  return {};
}

// The launch dialog of a 1280 x 720 game on the 1024 x 768 headless display: "4:3 rate" swaps
// in the four-by-three sizes and re-maps the resolution to 960 (whichever size the first start
// chose: 960 stays, 1280 no longer fits); the picture is kept as a golden. Choosing 800 x 600
// and Start starts the game with those settings.
TEST(LaunchDialog, ChoicesReachTheGame) {
  ScratchDir scratch;
  fs::path shot = scratch / "dialog.png";
  RunResult r =
      runWithInput(scratch, "launch",
                   "100 move 430 40\n110 down left\n120 up left\n200 snap " + shot.string() +
                       "\n300 move 232 88\n310 down left\n320 up left\n"
                       "400 dialog Start\n500 close\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "started;261,261,0;") << r.err;
  EXPECT_TRUE(testing::matchesGolden(snap(shot), "interface/launch_dialog", {8, 300}));
  std::string log = information(scratch.path());
  EXPECT_NE(log.find("\nFullScreen0 FullMode3 WindowWidth800 "), std::string::npos) << log;
  EXPECT_NE(log.find("\nResolution800 ScreenAspect1 "), std::string::npos) << log;
}

// A change of the display configuration while the dialog is open evaluates the size list
// again, re-map table and all, even though the aspect stays: for a game whose aspect is fixed,
// the table turns the chosen 480 into 400.
TEST(LaunchDialog, DisplayChangeRemapsTheResolution) {
  for (bool changed : {false, true}) {
    ScratchDir scratch;
    RunResult r = runWithInput(scratch, "launch_fixed",
                               "100 move 32 88\n110 down left\n120 up left\n" +
                                   std::string(changed ? "200 display\n" : "") +
                                   "400 dialog Start\n500 close\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "started;261,261,0;") << r.err;
    std::string log = information(scratch.path());
    EXPECT_NE(log.find(changed ? "\nResolution400 " : "\nResolution480 "), std::string::npos)
        << changed << log;
  }
}

// End, the close box and a quit from the system each end the game from the dialog; the choices
// made so far are kept and logged in place of the renderer's lines.
TEST(LaunchDialog, EndCloseAndQuitStopTheGame) {
  for (const char* ending : {"dialog End", "close", "quit"}) {
    ScratchDir scratch;
    RunResult r = runWithInput(scratch, "launch",
                               std::string("100 move 430 40\n110 down left\n120 up left\n200 ") +
                                   ending + "\n900 dialog Start\n");
    EXPECT_EQ(r.exitCode, 0) << ending << r.err;
    EXPECT_EQ(r.out, "") << ending;
    std::string log = information(scratch.path());
    EXPECT_NE(log.find("\nResolution960 ScreenAspect1 "), std::string::npos) << ending << log;
    EXPECT_EQ(log.find("GetAdapterIdentifier"), std::string::npos) << ending;
  }
}

}  // namespace
}  // namespace tsumugi::e2e
