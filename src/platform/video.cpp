#include "platform/video.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include "platform/clock.h"

namespace tsumugi::platform {
namespace {

bool started = false;
bool headlessMode = false;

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
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return Error{std::string("SDL_Init: ") + SDL_GetError()};
  }
  // Sound is optional: a machine without an audio device still runs the game silently.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    SDL_Log("audio unavailable: %s", SDL_GetError());
  }
  started = true;
  return success();
}

void shutdownSdl() {
  if (!started) return;
  SDL_Quit();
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
  SDL_GL_MakeCurrent(out.window, out.context);
  if (epoxy_gl_version() < 33) {
    destroyGlWindow(out);
    return Error{"OpenGL 3.3 is not available"};
  }
  return out;
}

void destroyGlWindow(GlWindow& w) {
  if (w.context != nullptr) SDL_GL_DeleteContext(w.context);
  if (w.window != nullptr) SDL_DestroyWindow(w.window);
  w = GlWindow{};
}

void presentGlWindow(const GlWindow& w) {
  SDL_GL_SwapWindow(w.window);
  clockFramePresented();
}

}  // namespace tsumugi::platform
