/*
 * These tests cover command-line parsing and game-folder lookup. A parameterized table of argument
 * vectors checks the language flag, the game folder and the arguments that are passed on. Separate
 * tests check the options and their errors. A scratch folder tree checks how a file or folder
 * given from outside resolves to the folder of the game it lies in.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_folder.h"

namespace tsumugi::app {
namespace {

// The expected arguments keep the program name and the language flag, and drop the game folder and
// the options, as the cases below show.
struct LineCase {
  std::vector<std::string> argv;
  bool english;
  std::string gameDir;
  std::vector<std::string> arguments;
};

// Lets gtest name a failing parameter by its argv, printed as bracketed items such as
// [tsumugi][game].
void PrintTo(const LineCase& c, std::ostream* os) {
  for (const std::string& a : c.argv) *os << '[' << a << ']';
}

class CommandLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineCases, Parses) {
  const LineCase& c = GetParam();
  auto r = parseCommandLine(c.argv);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->english, c.english);
  EXPECT_EQ(r->gameDir.string(), c.gameDir);
  EXPECT_EQ(r->arguments, c.arguments);
}

// Only the exact text "LC=0" sets English: lowercase, extra characters or a leading space do not.
// It is matched in any position, argv[0] included. Once the flag has appeared, a later argument is
// no longer taken as the folder, so the folder stays ".". A "--" lets a dash-led name be the
// folder.
INSTANTIATE_TEST_SUITE_P(
    LanguageFlag, CommandLineCases,
    ::testing::Values(
        LineCase{{"tsumugi"}, false, ".", {"tsumugi"}},
        LineCase{{"tsumugi", "game"}, false, "game", {"tsumugi"}},
        LineCase{{"tsumugi", "game", "LC=0"}, true, "game", {"tsumugi", "LC=0"}},
        // The flag before the game folder is never taken for the folder.
        LineCase{{"tsumugi", "LC=0", "game"}, true, ".", {"tsumugi", "LC=0", "game"}},
        LineCase{{"LC=0"}, true, ".", {"LC=0"}},  // the program name counts too
        LineCase{{"tsumugi", "game", "lc=0"}, false, "game", {"tsumugi", "lc=0"}},
        LineCase{{"tsumugi", "game", "LC=00"}, false, "game", {"tsumugi", "LC=00"}},
        LineCase{{"tsumugi", "game", " LC=0"}, false, "game", {"tsumugi", " LC=0"}},
        LineCase{{"tsumugi", "game", "LC=0x"}, false, "game", {"tsumugi", "LC=0x"}},
        LineCase{{"tsumugi", "--headless", "g", "a", "--b"}, false, "g", {"tsumugi", "a", "--b"}},
        LineCase{{"tsumugi", "--", "--odd-folder"}, false, "--odd-folder", {"tsumugi"}}));

TEST(CommandLine, Options) {
  auto r =
      parseCommandLine({"tsumugi", "--headless", "--fixed-clock", "--title", "My Game", "dir"});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->headless);
  EXPECT_TRUE(r->fixedClock);
  EXPECT_TRUE(r->titleGiven);
  EXPECT_EQ(r->title, "My Game");
  EXPECT_EQ(r->gameDir, "dir");

  // The "--title=value" form gives the same result as a separate value argument.
  auto eq = parseCommandLine({"tsumugi", "--title=x"});
  ASSERT_TRUE(eq.ok());
  EXPECT_EQ(eq->title, "x");
}

TEST(CommandLine, BadOptionsAreErrors) {
  auto unknown = parseCommandLine({"tsumugi", "--frobnicate"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find("--frobnicate"), std::string::npos);
  // A value option with nothing after it is an error, not an empty title.
  EXPECT_FALSE(parseCommandLine({"tsumugi", "--title"}).ok());
}

// A file or folder handed over by a file manager runs the game it lies in.
TEST(CommandLine, FindsTheGameFolderAboveAFileOrFolderInsideIt) {
  namespace fs = std::filesystem;
  test_support::ScratchFolder scratch("app");
  const fs::path game = scratch.path() / "game";
  fs::create_directories(game / "image" / "shots");
  fs::create_directories(scratch.path() / "loose");
  for (const fs::path& file :
       {game / "scripC.dat", game / "arc0.dat", game / "image" / "shots" / "a.png",
        scratch.path() / "loose" / "x"}) {
    std::ofstream(file) << "x";
  }
  struct Case {
    fs::path given;
    fs::path expected;
  };
  // Any path inside the folder holding the files written above climbs up to that folder. A file
  // with no game above it gives its own folder. A folder gives itself, and so does a path that
  // does not exist.
  const Case cases[] = {
      {game, game},
      {game / "arc0.dat", game},
      {game / "scripC.dat", game},
      {game / "image", game},
      {game / "image" / "shots" / "a.png", game},
      {scratch.path() / "loose" / "x", scratch.path() / "loose"},  // no game above: its folder
      {scratch.path() / "loose", scratch.path() / "loose"},
      {scratch.path() / "missing", scratch.path() / "missing"},  // reported as missing later
  };
  for (const Case& c : cases) EXPECT_EQ(findGameFolder(c.given), c.expected) << c.given;
}

}  // namespace
}  // namespace tsumugi::app
