// Starting a game as a desktop does: a double click hands the engine a file inside the game
// (perhaps in a subfolder), and the window is titled from title.txt before the game names it.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

TEST(DesktopStart, AFileInsideTheGameRunsItUnderItsTitle) {
  ScratchDir scratch;
  const fs::path game = scratch / "game";
  fs::copy(fs::path(TSUMUGI_BINARY_DIR) / "fixtures" / "desktop_start", game,
           fs::copy_options::recursive);
  fs::create_directories(game / "image");
  writeText(game / "image" / "note.txt", "a file inside the game\n");
  RunResult r = runProgram(
      engineBinary(), {"--headless", "--fixed-clock", (game / "image" / "note.txt").string()},
      {"XDG_DATA_HOME=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ran") << r.err;
  // The window's title heads the display lines of the log.
  std::string log = readText(game / "Information.txt");
  EXPECT_NE(log.find("Desktop Start\nSrc0 "), std::string::npos) << log;
}

}  // namespace
}  // namespace tsumugi::e2e
