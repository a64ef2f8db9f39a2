// The embedded external player end to end: the engine runs a fixture game under Xvfb (a real
// X11 display, no window manager) and starts a stand-in player (tests/plugins/stand_in_player.c)
// that records the arguments it got and its X11 parent and size. Headless, the player is run and
// tracked but not embedded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "e2e/e2e_support.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kGames = fs::path(TSUMUGI_SOURCE_DIR) / "tests" / "plugins" / "games";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class ExternalPlayer : public ::testing::Test {
 protected:
  // One X server for the whole suite; it chooses its own free display number.
  static void SetUpTestSuite() {
    if (!fs::exists("/usr/bin/Xvfb")) return;
    xvfb_ = new BackgroundProgram(
        "/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!xvfb_->waitUntil([] { return xvfb_->out().find('\n') != std::string::npos; }, 20000)) {
      return;
    }
    display_ = ":" + xvfb_->out().substr(0, xvfb_->out().find('\n'));
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
    display_.clear();
  }

  fs::path makeGame(const std::string& name) {
    const fs::path game = scratch_ / "game";
    fs::create_directories(game);
    RunResult packed = runProgram(toolBinary(), {"pack-scripts", "--title", "Test", "-o",
                                                 game.string(), (kGames / name).string()});
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    fs::copy_file(TSUMUGI_STAND_IN_PLAYER, game / "player");
    return game;
  }

  // Runs the game on the X server (or headless), with the player's settings; a run that does
  // not end within the bound is killed.
  RunResult runGame(const fs::path& game, std::vector<std::string> env, bool headless = false,
                    const std::string& input = "") {
    std::vector<std::string> args = {"--title", "Test"};
    if (headless) args.insert(args.begin(), "--headless");
    if (!input.empty()) {
      writeText(scratch_ / "in.txt", input);
      args.insert(args.end(), {"--input", (scratch_ / "in.txt").string()});
    }
    args.push_back(game.string());
    env.insert(env.end(), {"PLAYER_RECORD=" + record().string(),
                           "XDG_DATA_HOME=" + (scratch_ / "data").string(),
                           "HOME=" + (scratch_ / "home").string(), "SDL_AUDIODRIVER=dummy"});
    if (!headless) env.insert(env.end(), {"DISPLAY=" + display_, "SDL_VIDEODRIVER=x11"});
    BackgroundProgram engine(engineBinary(), args, env);
    return engine.finish(60000);
  }
  fs::path record() const { return scratch_ / "player.txt"; }
  std::vector<std::string> recorded() const { return lines(readText(record())); }

  bool haveDisplay() const { return !display_.empty(); }

  static BackgroundProgram* xvfb_;
  static std::string display_;
  ScratchDir scratch_;
};

BackgroundProgram* ExternalPlayer::xvfb_ = nullptr;
std::string ExternalPlayer::display_;

TEST_F(ExternalPlayer, ThePlayerIsEmbeddedAtTheClientSize) {
  if (!haveDisplay()) GTEST_SKIP() << "no Xvfb";
  RunResult r = runGame(makeGame("player_embed"), {});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Asked to end, the player ends with its own code.
  EXPECT_EQ(r.out, "execute 1;live 1;release 5;") << r.err;
  const std::vector<std::string> got = recorded();
  ASSERT_GE(got.size(), 9u) << readText(record());
  // The parameter text, split into words: the size, the game window's id, the script's words.
  // The window's size: the game's width at the window's aspect.
  EXPECT_EQ(got[0], "arg -screen-width");
  EXPECT_EQ(got[1], "arg 320");
  EXPECT_EQ(got[2], "arg -screen-height");
  const std::string height = got[3].substr(4);
  EXPECT_EQ(got[4], "arg -parentHWND");
  const std::string id = got[5].substr(4);
  EXPECT_NE(id, "0");
  EXPECT_EQ(got[6], "arg -extra");
  EXPECT_EQ(got[7], "arg a b");
  EXPECT_EQ(got[8], "arg end");
  // Re-parented into the game window, at its client size, then at the full screen's.
  EXPECT_TRUE(contains(got, "parent " + id)) << readText(record());
  EXPECT_TRUE(contains(got, "size 320x" + height)) << readText(record());
  EXPECT_TRUE(contains(got, "size 1024x768")) << readText(record());
}

TEST_F(ExternalPlayer, ASecondPlayerReplacesTheFirstAndLiveUnityFollowsItsEnd) {
  if (!haveDisplay()) GTEST_SKIP() << "no Xvfb";
  RunResult r =
      runGame(makeGame("player_exit"), {"PLAYER_EXIT_AFTER_MS=1500", "PLAYER_EXIT_CODE=3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The second ends by itself with 3; liveUnity then answers 0 while the player is still held;
  // releasing nothing gives 1.
  EXPECT_EQ(r.out, "execute 1;live 1;live 0;live 0;release 3;release 1;") << r.err;
  const std::vector<std::string> got = recorded();
  EXPECT_TRUE(contains(got, "arg first")) << readText(record());
  EXPECT_TRUE(contains(got, "arg second")) << readText(record());
}

TEST_F(ExternalPlayer, APlayerIgnoringTheRequestToEndIsEnded) {
  if (!haveDisplay()) GTEST_SKIP() << "no Xvfb";
  RunResult r = runGame(makeGame("player_ignore_term"), {"PLAYER_IGNORE_TERM=1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "execute 1;release 0;live 0;") << r.err;
}

TEST_F(ExternalPlayer, ClosingTheGameWindowClosesThePlayer) {
  if (!haveDisplay()) GTEST_SKIP() << "no Xvfb";
  RunResult r = runGame(makeGame("player_close"), {"PLAYER_CLOSE_CODE=7"}, false, "1500 close\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "execute 1;release 7;") << r.err;
  EXPECT_TRUE(contains(recorded(), "closed")) << readText(record());
}

TEST_F(ExternalPlayer, WithoutX11ThePlayerRunsUnembedded) {
  RunResult r = runGame(makeGame("player_headless"), {}, true);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The long text is refused before anything starts.
  EXPECT_EQ(r.out, "execute 0;live 1;release 5;long 0;live 0;release 1;") << r.err;
  EXPECT_NE(r.err.find("Unity HANDLE"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("> 255"), std::string::npos) << r.err;
  const std::vector<std::string> got = recorded();
  EXPECT_TRUE(contains(got, "arg 0")) << readText(record());  // no window to name
}

}  // namespace
}  // namespace tsumugi::e2e
