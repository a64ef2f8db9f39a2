// SIGTERM and SIGINT end a running game the normal way, whatever it is waiting in: the engine
// exits with code 0 and the settings file of the run is written. Games are packed from script
// text by the tool; each is a first start, so the settings file exists only when this run wrote
// it.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "e2e/e2e_support.h"
#include "platform/termination.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kStartLimitMs = 60000;  // generous: the machine may be busy with other builds
constexpr int kEndLimitMs = 30000;

constexpr const char* kHead =
    "console 1\n"
    "loadSetting \"Brand\", \"Game\", 0\n"
    "int s_runs, b, c, s\n"
    "cal %s_runs += 1\n";

class Termination : public ::testing::Test {
 protected:
  // Packs the script, and the data files (name, text) into the game's first archive.
  void pack(const std::string& script,
            const std::vector<std::pair<std::string, std::string>>& files = {}) {
    fs::remove_all(scratch_ / "source");
    fs::remove_all(game());
    writeText(scratch_ / "source" / "script" / "0.txt", std::string(kHead) + script);
    RunResult packed = runProgram(toolBinary(), {"pack-scripts", "--title", "Test", "-o",
                                                 game().string(), (scratch_ / "source").string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    if (files.empty()) return;
    for (const auto& [name, text] : files) writeText(scratch_ / "data_files" / name, text);
    packed = runProgram(toolBinary(), {"pack", "-o", (game() / "arc0.dat").string(),
                                       (scratch_ / "data_files").string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
  }
  std::vector<std::string> environment() const {
    return {"XDG_DATA_HOME=" + (scratch_ / "data").string(), "HOME=" + (scratch_ / "home").string(),
            "SDL_AUDIODRIVER=dummy"};
  }
  fs::path game() const { return scratch_ / "game"; }
  fs::path settingsFile() const {
    return scratch_ / "data" / "Brand" / "Game" / "save" / "settinC.dat";
  }

  ScratchDir scratch_;
};

TEST_F(Termination, ASignalEndsEveryKindOfWaitAndTheSettingsAreWritten) {
  struct Case {
    const char* what;
    const char* script;
    int signal;
    std::vector<std::pair<std::string, std::string>> files = {};
  };
  const Case cases[] = {
      {"a long sleep", "print \"waiting;\"\nsleep 600000\n", SIGTERM},
      {"an event wait loop",
       "print \"waiting;\"\n*wait\neventWait %b, %c, %s\nif(%b == 256) sleep 5\ngoto *wait\n",
       SIGINT},
      {"a loop that never waits", "print \"waiting;\"\n*spin\ngoto *spin\n", SIGTERM},
      // Foreign loops that never return to the engine, and catch the errors raised in them.
      {"a Lua loop",
       "loadLua \"spin.lua\"\n",
       SIGTERM,
       {{"spin.lua",
         "print(\"waiting;\")\n"
         "while true do pcall(function() while true do end end) end\n"}}},
      {"a Squirrel loop",
       "loadSqu \"spin.nut\"\n",
       SIGINT,
       {{"spin.nut",
         "print(\"waiting;\");\n"
         "while (true) { try { while (true) {} } catch (e) {} }\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(scratch_ / "data");
    pack(c.script, c.files);
    BackgroundProgram engine(engineBinary(), {"--headless", "--title", "Test", game().string()},
                             [&] {
                               std::vector<std::string> env = environment();
                               env.push_back("TSUMUGI_ANSWERS=yes,yes");
                               return env;
                             }());
    ASSERT_TRUE(engine.waitUntil([&] { return engine.out() == "waiting;"; }, kStartLimitMs))
        << engine.finish(0).err;
    kill(engine.pid(), c.signal);
    RunResult r = engine.finish(kEndLimitMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(settingsFile())) << r.err;
  }
}

// A real box, under a virtual X server: SDL shows it in a process of its own, which the
// signal closes as well.
TEST_F(Termination, ASignalClosesAModalBox) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is missing";
  // The server picks a free display and names it on its output; it is ended with SIGTERM, so
  // that it removes its lock file and socket.
  BackgroundProgram server("/bin/sh", {"-c", "exec Xvfb -displayfd 1 -nolisten tcp"});
  struct EndServer {
    BackgroundProgram& server;
    ~EndServer() {
      kill(server.pid(), SIGTERM);
      server.finish(kEndLimitMs);
    }
  } endServer{server};
  ASSERT_TRUE(server.waitUntil([&] { return server.out().find('\n') != std::string::npos; },
                               kStartLimitMs));
  std::string display = ":" + server.out().substr(0, server.out().find('\n'));

  pack("print \"box;\"\nerror \"The box is up\", 1\nprint \"answered;\"\n");
  // The save-location questions are answered by scripted presses; the error box stays up.
  writeText(scratch_ / "answers.txt", "0 dialog Yes\n0 dialog Yes\n");
  std::vector<std::string> env = environment();
  env.push_back("DISPLAY=" + display);
  env.push_back("WAYLAND_DISPLAY=");
  BackgroundProgram engine(
      engineBinary(),
      {"--input", (scratch_ / "answers.txt").string(), "--title", "Test", game().string()}, env);
  std::vector<int> boxes;
  ASSERT_TRUE(engine.waitUntil(
      [&] {
        boxes = platform::childProcesses(engine.pid());
        return engine.out() == "box;" && !boxes.empty();
      },
      kStartLimitMs))
      << "no box appeared (are the X fonts installed?)\n"
      << engine.finish(0).err;
  kill(engine.pid(), SIGTERM);
  RunResult r = engine.finish(kEndLimitMs);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "box;");
  EXPECT_TRUE(fs::is_regular_file(settingsFile())) << r.err;
  for (int box : boxes) EXPECT_NE(kill(box, 0), 0) << "box process " << box << " still runs";
}

}  // namespace
}  // namespace tsumugi::e2e
