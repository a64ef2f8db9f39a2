/* A stand-in for an external player, for the embedding tests. It writes each argument it got as
 * a line "arg X" to the file $PLAYER_RECORD, opens a window, and then appends a line whenever
 * its X11 parent ("parent N") or its size ("size WxH") changes. It ends with:
 *   $PLAYER_CLOSE_CODE (default 7) when asked to close (WM_DELETE_WINDOW), after a line "closed";
 *   $PLAYER_EXIT_CODE (default 3) after $PLAYER_EXIT_AFTER_MS milliseconds, when set;
 *   $PLAYER_TERM_CODE (default 5) on SIGTERM, unless $PLAYER_IGNORE_TERM is set. */
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static FILE* record = NULL;
static volatile sig_atomic_t terminated = 0;

static int envInt(const char* name, int fallback) {
  const char* value = getenv(name);
  return value != NULL && *value != '\0' ? atoi(value) : fallback;
}

static void note(const char* line) {
  fprintf(record, "%s\n", line);
  fflush(record);
}

static void onTerm(int signal) {
  (void)signal;
  terminated = 1;
}

int main(int argc, char** argv) {
  const char* path = getenv("PLAYER_RECORD");
  record = path != NULL ? fopen(path, "a") : NULL;
  if (record == NULL) return 2;
  char line[512];
  for (int i = 1; i < argc; ++i) {
    snprintf(line, sizeof line, "arg %s", argv[i]);
    note(line);
  }
  if (getenv("PLAYER_IGNORE_TERM") != NULL) {
    signal(SIGTERM, SIG_IGN);
  } else {
    signal(SIGTERM, onTerm);
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    note("no video");
    return 2;
  }
  SDL_Window* window = SDL_CreateWindow("player", 0, 0, 200, 100, SDL_WINDOW_RESIZABLE);
  if (window == NULL) return 2;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  SDL_GetWindowWMInfo(window, &info);
  Display* display = info.subsystem == SDL_SYSWM_X11 ? info.info.x11.display : NULL;
  const int exitAfter = envInt("PLAYER_EXIT_AFTER_MS", -1);
  const Uint32 start = SDL_GetTicks();
  Window lastParent = 0;
  unsigned lastWidth = 0, lastHeight = 0;
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) {
        note("closed");
        return envInt("PLAYER_CLOSE_CODE", 7);
      }
    }
    if (terminated) return envInt("PLAYER_TERM_CODE", 5);
    if (exitAfter >= 0 && SDL_GetTicks() - start >= (Uint32)exitAfter) {
      return envInt("PLAYER_EXIT_CODE", 3);
    }
    if (display != NULL) {
      Window root, parent, *children = NULL;
      unsigned count = 0;
      XWindowAttributes attributes;
      if (XQueryTree(display, info.info.x11.window, &root, &parent, &children, &count)) {
        if (children != NULL) XFree(children);
        if (parent != lastParent) {
          lastParent = parent;
          snprintf(line, sizeof line, "parent %lu", (unsigned long)parent);
          note(line);
        }
      }
      if (XGetWindowAttributes(display, info.info.x11.window, &attributes) &&
          ((unsigned)attributes.width != lastWidth || (unsigned)attributes.height != lastHeight)) {
        lastWidth = (unsigned)attributes.width;
        lastHeight = (unsigned)attributes.height;
        snprintf(line, sizeof line, "size %ux%u", lastWidth, lastHeight);
        note(line);
      }
    }
    SDL_Delay(10);
  }
}
