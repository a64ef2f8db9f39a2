#include "platform/video.h"

#include <SDL.h>

#include <string>

#include "platform/clock.h"
#include "platform/gamepad.h"
#include "platform/message_box.h"

namespace tsumugi::platform {
namespace {

bool started = false;
bool headlessMode = false;
SDL_Window* gameWindow = nullptr;  // the GL window made last

// What stopped a window from opening on a display, naming the variables that say where the
// display is and the way to run without one.
std::string noDisplayMessage(const std::string& detail) {
  auto describe = [](const char* name) {
    const char* value = SDL_getenv(name);
    return value != nullptr && *value != '\0'
               ? std::string(name) + "=" + value + " could not be opened"
               : std::string(name) + " is not set";
  };
  return "no display could be opened (" + describe("DISPLAY") + ", " + describe("WAYLAND_DISPLAY") +
         "; " + detail + "): start the game inside a desktop session, or run it with --headless";
}

// SDL falls back to video drivers that show nothing when no display answers; a player who
// did not ask for one of them (--headless or SDL_VIDEODRIVER) would wait for a window that
// never comes.
bool showsNothingUnasked(const char* driver) {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (driver == nullptr || (asked != nullptr && *asked != '\0')) return false;
  return SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0 ||
         SDL_strcasecmp(driver, "evdev") == 0;
}

}  // namespace

Result<void> initSdl(bool headless) {
  if (started) return success();
  headlessMode = headless;
  if (headless) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  }
  // The last window closing is a close request that the script answers, not a quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // SIGTERM and SIGINT are the engine's own (termination.h): they must also end a modal box.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    const std::string reason = SDL_GetError();
    return Error{headless ? "SDL_Init: " + reason : noDisplayMessage("SDL: " + reason)};
  }
  if (!headless && showsNothingUnasked(SDL_GetCurrentVideoDriver())) {
    const std::string driver = SDL_GetCurrentVideoDriver();
    SDL_Quit();
    return Error{noDisplayMessage("only SDL's " + driver + " driver started")};
  }
  // Sound starts later, with the first sound output (openAudioOutput). Pads are a player's:
  // a headless run is driven by scripted pad input alone.
  if (!headless) startGamepads();
  started = true;
  return success();
}

void shutdownSdl() {
  if (!started) return;
  stopGamepads();
  // A box that a termination left open inside SDL keeps SDL: the process ends around it.
  if (boxesShowing() == 0) SDL_Quit();
  started = false;
}

bool sdlStarted() {
  return started;
}
bool headlessVideo() {
  return headlessMode;
}

Result<GlWindow> createGlWindow(const std::string& title, int width, int height) {
  if (!started) return Error{"createGlWindow: SDL is not started"};
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  uint32_t flags = SDL_WINDOW_OPENGL | (headlessMode ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  GlWindow out;
  out.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                width, height, flags);
  if (out.window == nullptr) return Error{std::string("SDL_CreateWindow: ") + SDL_GetError()};
  out.context = SDL_GL_CreateContext(out.window);
  if (out.context == nullptr) {
    std::string message = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    SDL_DestroyWindow(out.window);
    return Error{message};
  }
  // The context's version is checked by the renderer when it opens its device on it.
  SDL_GL_MakeCurrent(out.window, out.context);
  gameWindow = out.window;
  return out;
}

void destroyGlWindow(GlWindow& w) {
  if (w.window == gameWindow) gameWindow = nullptr;
  if (w.context != nullptr) SDL_GL_DeleteContext(w.context);
  if (w.window != nullptr) SDL_DestroyWindow(w.window);
  w = GlWindow{};
}

void presentGlWindow(const GlWindow& w) {
  SDL_GL_SwapWindow(w.window);
  clockFramePresented();
}

void setSwapInterval(int interval) {
  // Adaptive sync first where vertical sync is asked for; fall back to plain.
  if (interval != 0 && SDL_GL_SetSwapInterval(-1) == 0) return;
  SDL_GL_SetSwapInterval(interval);
}

void gameWindowSize(int& width, int& height) {
  width = height = 0;
  if (gameWindow != nullptr) SDL_GetWindowSize(gameWindow, &width, &height);
}

void setWindowTitle(const GlWindow& w, const std::string& title) {
  if (w.window) SDL_SetWindowTitle(w.window, title.c_str());
}

void showWindow(const GlWindow& w) {
  if (w.window && !headlessMode) SDL_ShowWindow(w.window);
}

void setWindowClientSize(const GlWindow& w, int width, int height) {
  if (w.window) SDL_SetWindowSize(w.window, width, height);
}

void windowClientSize(const GlWindow& w, int& width, int& height) {
  width = height = 0;
  if (w.window) SDL_GetWindowSize(w.window, &width, &height);
}

void setWindowPosition(const GlWindow& w, int x, int y) {
  if (w.window) SDL_SetWindowPosition(w.window, x, y);
}

void centreWindow(const GlWindow& w) {
  if (w.window) SDL_SetWindowPosition(w.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void windowPosition(const GlWindow& w, int& x, int& y) {
  x = y = 0;
  if (w.window) SDL_GetWindowPosition(w.window, &x, &y);
}

void windowFrameSize(const GlWindow& w, int& width, int& height) {
  width = height = 0;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (w.window && SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right) == 0) {
    width = left + right;
    height = top + bottom;
  }
}

void setWindowResizable(const GlWindow& w, bool resizable) {
  if (w.window) SDL_SetWindowResizable(w.window, resizable ? SDL_TRUE : SDL_FALSE);
}

void setWindowAlwaysOnTop(const GlWindow& w, bool onTop) {
  if (w.window) SDL_SetWindowAlwaysOnTop(w.window, onTop ? SDL_TRUE : SDL_FALSE);
}

void minimiseWindow(const GlWindow& w) {
  if (w.window) SDL_MinimizeWindow(w.window);
}

void restoreWindow(const GlWindow& w) {
  if (w.window) SDL_RestoreWindow(w.window);
}

bool windowMinimised(const GlWindow& w) {
  return w.window && (SDL_GetWindowFlags(w.window) & SDL_WINDOW_MINIMIZED) != 0;
}

DisplayRect displayOf(const GlWindow* w) {
  DisplayRect out;
  int index = w && w->window ? SDL_GetWindowDisplayIndex(w->window) : 0;
  if (index < 0) index = 0;
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(index, &bounds) == 0) {
    out.left = bounds.x;
    out.top = bounds.y;
    out.width = bounds.w;
    out.height = bounds.h;
  }
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(index, &mode) == 0) out.refreshRate = mode.refresh_rate;
  return out;
}

bool setFullScreenMode(const GlWindow& w, bool exclusive, int width, int height) {
  if (!w.window) return false;
  if (exclusive) {
    SDL_DisplayMode want{}, got{};
    want.w = width;
    want.h = height;
    int index = SDL_GetWindowDisplayIndex(w.window);
    if (SDL_GetClosestDisplayMode(index < 0 ? 0 : index, &want, &got) != nullptr &&
        got.w == width && got.h == height && SDL_SetWindowDisplayMode(w.window, &got) == 0 &&
        SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN) == 0) {
      return true;
    }
    return false;
  }
  return SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
}

void setWindowed(const GlWindow& w) {
  if (w.window) SDL_SetWindowFullscreen(w.window, 0);
}

void keepDisplayAwake(bool on) {
  if (!started) return;
  if (on) {
    SDL_DisableScreenSaver();
  } else {
    SDL_EnableScreenSaver();
  }
}

void showCursor(bool shown) {
  if (started) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace tsumugi::platform
