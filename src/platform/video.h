// SDL start-up and shut-down, and the OpenGL 3.3 core window the renderer draws into. This file
// makes the context through SDL and issues no GL calls itself: everything drawn goes through the
// renderer's GPU interface (graphics/gpu.h). Headless runs use SDL's offscreen video driver (real
// frames through Mesa's software GL, no display needed) and the dummy audio driver. Main thread
// only.
#pragma once

#include <string>

#include "platform/result.h"

struct SDL_Window;

namespace tsumugi::platform {

// Starts SDL's video and events (audio starts with the first sound output). Without headless,
// fails with a message naming DISPLAY, WAYLAND_DISPLAY and --headless when SDL finds no display
// and falls back to a driver that shows nothing. Safe to call again after shutdownSdl.
Result<void> initSdl(bool headless);
void shutdownSdl();
bool sdlStarted();
bool headlessVideo();

struct GlWindow {
  SDL_Window* window = nullptr;
  void* context = nullptr;  // SDL_GLContext
};

// Creates a window with an OpenGL 3.3 core context made current; the title is UTF-8.
// SDL refuses a context below the asked version; the renderer checks it again on opening.
Result<GlWindow> createGlWindow(const std::string& title, int width, int height);
void destroyGlWindow(GlWindow& window);
// Presents the back buffer and tells the clock a frame went by.
void presentGlWindow(const GlWindow& window);
void setSwapInterval(int interval);

// The client size of the GL window made last (0 x 0 without one): where pad input may move the
// pointer.
void gameWindowSize(int& width, int& height);

// Window operations on the game window (UTF-8 titles; sizes are client sizes).
void setWindowTitle(const GlWindow& window, const std::string& title);
void showWindow(const GlWindow& window);
void setWindowClientSize(const GlWindow& window, int width, int height);
void windowClientSize(const GlWindow& window, int& width, int& height);
void setWindowPosition(const GlWindow& window, int x, int y);
void centreWindow(const GlWindow& window);
void windowPosition(const GlWindow& window, int& x, int& y);
// The frame around the client (left + right, top + bottom); 0 where the system does not say.
void windowFrameSize(const GlWindow& window, int& width, int& height);
void setWindowResizable(const GlWindow& window, bool resizable);
void setWindowAlwaysOnTop(const GlWindow& window, bool onTop);
void minimiseWindow(const GlWindow& window);
void restoreWindow(const GlWindow& window);
bool windowMinimised(const GlWindow& window);

struct DisplayRect {
  int left = 0, top = 0, width = 0, height = 0, refreshRate = 0;
};
// The display the window is on (the first display before a window exists).
DisplayRect displayOf(const GlWindow* window);

// Full screen: `exclusive` changes the display mode to width x height (false when the display
// cannot), else a borderless window covering the display at its own resolution.
bool setFullScreenMode(const GlWindow& window, bool exclusive, int width, int height);
void setWindowed(const GlWindow& window);

// Keeps the display awake (screen saver and power-off held off) while on.
void keepDisplayAwake(bool on);
void showCursor(bool shown);

}  // namespace tsumugi::platform
