/*
 * Starts, embeds, watches and ends a single external player process for the script commands
 * executeUnity, liveUnity and releaseUnity, all through the one file-level Player record.
 * executeUnity first releases any held player. It then builds a parameter line carrying the screen
 * size and the game window's X11 id, spawns the program and waits for its window. Finally it
 * embeds that window and registers a device listener that refits it at each device reset.
 * stillRunning polls the child without blocking and records its exit status once. releasePlayer
 * stops a live child and restores the record to its defaults.
 */
#include "plugin/external_player.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/errors.h"
#include "core/process_state.h"
#include "graphics/renderer.h"
#include "host/display_layout.h"
#include "host/window.h"
#include "platform/shell_open.h"
#include "platform/text_edge.h"
#include "platform/x11_embed.h"
#include "script/command_binder.h"
#include "settings/game_settings.h"

namespace tsumugi::plugin {
namespace {

// pid is -1 while no process is held. exitCode is meaningful once ended is set. listener is the id
// from addDeviceListener, or -1 while none is registered.
struct Player {
  pid_t pid = -1;
  unsigned long window = 0;  // the embedded X11 window, 0 when none
  bool ended = false;
  int exitCode = 0;
  int listener = -1;  // keeps the window at the client size
};
Player player;

// Returns null before the host window is created, and the embedding calls are given that null.
SDL_Window* gameWindow() {
  const host::WindowState& w = host::window();
  return w.created ? w.gl.window : nullptr;
}

// A normal exit gives its status; a player ended by a signal counts as terminated, code 0.
void noteEnd(int status) {
  player.ended = true;
  player.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

// WNOHANG makes waitpid return 0 while the child runs, or its pid once it has ended, and then the
// status is recorded. A negative result marks the player ended without touching exitCode. Once
// ended is set, later calls return false without waiting again, so the child is reaped only once.
bool stillRunning() {
  if (player.pid < 0 || player.ended) return false;
  int status = 0;
  const pid_t r = ::waitpid(player.pid, &status, WNOHANG);
  if (r == player.pid) {
    noteEnd(status);
  } else if (r < 0) {
    player.ended = true;
  }
  return !player.ended;
}

void fitToClient() {
  if (player.window == 0) return;
  int width = 0, height = 0;
  platform::windowClientSize(host::window().gl, width, height);
  platform::resizeEmbeddedWindow(gameWindow(), player.window, width, height);
}

// The size the player is told: the window, or the full-screen display.
void playerSize(int& width, int& height) {
  const settings::GameSettings& s = settings::gameSettings();
  // Windowed play reports the configured window size. Full screen with FullMode set reports the
  // monitor's size. Otherwise it reports the display mode chosen for ScreenAspect.
  if (s.FullScreen == 0) {
    width = s.WindowWidth, height = s.WindowHeight;
  } else if (s.FullMode != 0) {
    width = host::window().monitor.width, height = host::window().monitor.height;
  } else {
    const host::Size mode = host::displayModeSize(s.ScreenAspect);
    width = mode.width, height = mode.height;
  }
}

// Returns 1 when no process is held, otherwise the recorded exit code. The listener is removed
// first, so no later device reset refits a window being dropped. A live child gets SIGTERM and is
// polled every 10 ms for up to one second. If it is still running after that, SIGKILL and a
// blocking waitpid reap it, and its code is set to 0.
int32_t releasePlayer() {
  if (player.listener >= 0) graphics::removeDeviceListener(player.listener);
  player.listener = -1;
  player.window = 0;
  if (player.pid < 0) return 1;
  if (stillRunning()) {
    ::kill(player.pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (stillRunning() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!player.ended) {
      ::kill(player.pid, SIGKILL);
      int status = 0;
      if (::waitpid(player.pid, &status, 0) == player.pid) noteEnd(status);
      player.exitCode = 0;
    }
  }
  const int32_t code = player.exitCode;
  player = Player{};
  return code;
}

// For a 1280x720 window and arguments "a", parameters is " -screen-width 1280 -screen-height 720
// -parentHWND <id> a". Over kPlayerParameterLimit bytes, an error is reported and 0 is returned
// before any process is started.
int32_t executeUnity(std::string_view file, std::string_view arguments) {
  releasePlayer();
  int width = 0, height = 0;
  playerSize(width, height);
  SDL_Window* game = gameWindow();
  const std::string parameters =
      " -screen-width " + std::to_string(width) + " -screen-height " + std::to_string(height) +
      " -parentHWND " + std::to_string(platform::x11WindowOf(game)) + " " + std::string(arguments);
  if (parameters.size() > kPlayerParameterLimit) {
    core::errorc(platform::engineText(u8"executeUnity の引数が長すぎます（") +
                     std::to_string(parameters.size()) + " > " +
                     std::to_string(kPlayerParameterLimit) + ")",
                 1);
    return 0;
  }
  // A relative program path is joined to programFolder. The parameter text is converted to UTF-8
  // before it is split into argv words.
  std::filesystem::path program(platform::engineToUtf8(file));
  if (program.is_relative()) program = core::programFolder / program;
  std::vector<std::string> argv{program.string()};
  for (std::string& w : platform::splitParameterWords(platform::engineToUtf8(parameters))) {
    argv.push_back(std::move(w));
  }
  if (Result<pid_t> pid = platform::spawnProcess(program.string(), argv, false); pid) {
    player.pid = *pid;
    player.window =
        platform::findWindowOfProcess(game, player.pid, kPlayerWindowWaitMs, stillRunning);
  }
  // Both a failed spawn and a window not found land here. In the second case pid stays set, so a
  // later release still ends the process.
  if (player.window == 0) {
    core::errorc("Unity HANDLE", 1);
    return 0;
  }
  int clientWidth = 0, clientHeight = 0;
  platform::windowClientSize(host::window().gl, clientWidth, clientHeight);
  platform::embedWindow(game, player.window, clientWidth, clientHeight);
  // A new window size or full-screen state reaches the renderer as a device reset.
  graphics::DeviceListener listener;
  listener.reset = fitToClient;
  player.listener = graphics::addDeviceListener(std::move(listener));
  return 1;
}

int32_t liveUnity() {
  return stillRunning() ? 1 : 0;
}

int32_t releaseUnity() {
  return releasePlayer();
}

constexpr script::CommandRow kRows[] = {
    script::command<executeUnity>("executeUnity"),
    script::command<liveUnity>("liveUnity"),
    script::command<releaseUnity>("releaseUnity"),
};

}  // namespace

std::span<const script::CommandRow> externalPlayerCommands() {
  return kRows;
}

void gameWindowClosing() {
  if (player.window != 0) platform::askWindowToClose(gameWindow(), player.window);
}

void resetExternalPlayer() {
  gameWindowClosing();
  releasePlayer();
}

}  // namespace tsumugi::plugin
