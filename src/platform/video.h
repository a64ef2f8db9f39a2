// SDL start-up and shut-down, and the OpenGL 3.3 core window the renderer draws into.
// Headless runs use SDL's offscreen video driver (real frames through Mesa's software GL,
// no display needed) and the dummy audio driver. Main thread only.
#pragma once

#include <string>

#include "platform/result.h"

struct SDL_Window;

namespace tsumugi::platform {

// Starts SDL's video, events and audio. Safe to call again after shutdownSdl.
Result<void> initSdl(bool headless);
void shutdownSdl();
bool sdlStarted();
bool headlessVideo();

struct GlWindow {
  SDL_Window* window = nullptr;
  void* context = nullptr;  // SDL_GLContext
};

// Creates a window with an OpenGL 3.3 core context made current; the title is UTF-8.
Result<GlWindow> createGlWindow(const std::string& title, int width, int height);
void destroyGlWindow(GlWindow& window);
// Presents the back buffer and tells the clock a frame went by.
void presentGlWindow(const GlWindow& window);

}  // namespace tsumugi::platform
