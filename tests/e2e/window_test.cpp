// The visible engine end to end: a headless fixture game opens its window, and a scripted
// input file drives the event poll through the same path as real input.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/golden.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

fs::path fixtureGame(const std::string& name) {
  return fs::path(TSUMUGI_BINARY_DIR) / "fixtures" / name;
}

fs::path fixtureSource(const std::string& name) {
  return fs::path(TSUMUGI_SOURCE_DIR) / "tests" / "fixtures" / name;
}

RunResult runFixture(const ScratchDir& scratch, const std::string& name,
                     std::vector<std::string> extra) {
  std::vector<std::string> args = {"--headless", "--fixed-clock"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(fixtureGame(name).string());
  return runProgram(
      engineBinary(), args,
      {"XDG_DATA_HOME=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string()});
}

std::string findInformation(const fs::path& root) {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (entry.path().filename() == "Information.txt") return readText(entry.path());
  }
  return {};
}

// Pointer enter, press, release and leave on rectangle buttons, the right button, the wheel
// both ways past its threshold, keys, Enter with and without a button, arrow navigation, a
// dropped file, Alt+Enter, the aspect menu item and the close box, in the poll's order.
TEST(WindowEvents, ScriptedInputGivesTheEventTrace) {
  ScratchDir scratch;
  RunResult r = runFixture(scratch, "window_events",
                           {"--input", (fixtureSource("window_events") / "events.txt").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "0,0,1;0,1,2;0,1,3;0,0,1;0,0,0;1,0,1;1,0,0;"  // over, click, re-enter, across, away
            "-1,2,2;-1,2,3;-1,0,5;-1,0,4;"                // right button, wheel up and down
            "-1,65,2;-1,65,3;-1,13,2;-1,13,3;"            // A, Enter without a button
            "0,0,1;0,1,2;0,1,3;0,0,1;"                    // Enter on button 0
            "0,39,0;0,39,3;0,0,0;1,0,1;"                  // Right arrow moves to button 1
            "259,259,259,/tmp/dropped file.txt;"          // drop
            "258,258,1;1,0,0;"                            // Alt+Enter, the picture moved
            "262,262,1;261,261,0;")                       // 4:3 menu item, close
      << r.err;
  std::string log = findInformation(scratch.path());
  for (const char* line :
       {"\nCPU : ", "\nMemoy : ", "\nGPU : ", "\nSrc0    0,    0,    0,    0\tDest0",
        "\nSrc3    0,    0,  640,  360\tDest3 ", "\nSrc4 ", "GetAdapterIdentifier\n",
        "\tDescription ", "\nFullScreen0 FullMode3 WindowWidth640 VSyncWait1\n",
        "\nResolution640 ScreenAspect0 "}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// A pad plays the same buttons: A clicks the one under the pointer, the d-pad moves on to the
// next as the Right arrow does, B is the right button, Y the wheel, the right stick carries the
// pointer off the button, Start is Escape.
TEST(WindowEvents, ScriptedPadGivesTheEventsOfMouseAndKeys) {
  ScratchDir scratch;
  writeText(scratch / "pad.txt",
            "0 dialog Yes\n0 dialog Yes\n0 dialog Start\n"
            "100 move 150 125\n110 pad down a\n120 pad up a\n"
            "130 pad down dpright\n140 pad up dpright\n"
            "300 pad down b\n310 pad up b\n320 pad down y\n330 pad up y\n"
            "340 pad axis rightx 32767\n600 pad axis rightx 0\n"
            "610 pad down start\n620 pad up start\n700 close\n");
  RunResult r = runFixture(scratch, "window_events", {"--input", (scratch / "pad.txt").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "0,0,1;0,1,2;0,1,3;0,0,1;"     // over button 0, A clicks it
            "0,39,0;0,39,3;0,0,0;1,0,1;"   // the d-pad moves to button 1
            "-1,2,2;-1,2,3;1,0,5;"         // B, Y
            "1,0,0;"                       // the right stick carries the pointer away
            "-1,27,2;-1,27,3;261,261,0;")  // Start, close
      << r.err;
}

// draw2 presents nothing on an unchanged screen (1 ms of sleep each), and after one fresh
// exactly the next one draws (a frame: 16 or 17 ms of the fixed clock).
TEST(WindowEvents, Draw2DrawsOnlyAfterFresh) {
  ScratchDir scratch;
  RunResult r = runFixture(scratch, "draw_idle", {});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out == "3;17;1;" || r.out == "3;16;1;") << r.out << r.err;
}

// A game whose aspect is fixed still sets it from the script: getScreenAspect reads the 4:3
// choice back and the poll raises the aspect event, as for a game that may switch.
TEST(WindowEvents, FixedAspectGameSetsTheAspect) {
  ScratchDir scratch;
  RunResult r = runFixture(scratch, "aspect_fixed", {});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "0,1;262,262,1;0;") << r.err;
}

// A snapshot writes exactly what the window shows, window-sized.
TEST(WindowEvents, SnapWritesTheWindow) {
  ScratchDir scratch;
  fs::path shot = scratch / "shot.png";
  writeText(scratch / "in.txt", "0 dialog Yes\n0 dialog Yes\n0 dialog Start\n50 snap " +
                                    shot.string() + "\n60 close\n");
  RunResult r = runFixture(scratch, "window_events", {"--input", (scratch / "in.txt").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto picture = testing::readPng(shot);
  ASSERT_TRUE(picture.ok()) << picture.error() << r.err;
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 360);
}

// A malformed input file stops the start with its line number.
TEST(WindowEvents, MalformedInputStopsTheStart) {
  ScratchDir scratch;
  writeText(scratch / "in.txt", "0 move 1 2\n5 jump\n");
  RunResult r = runFixture(scratch, "window_events", {"--input", (scratch / "in.txt").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("line 2: unknown verb \"jump\""), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tsumugi::e2e
