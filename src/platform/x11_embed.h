// Embedding another program's X11 window in the game window: finding the window a process
// opened (by its _NET_WM_PID), re-parenting it into the game window, keeping it at a size and
// asking it to close (WM_DELETE_WINDOW). Only where the game window is an X11 window (X11 or
// XWayland through SDL's x11 driver); elsewhere every call answers 0 or does nothing. Main
// thread only.
#pragma once

#include <sys/types.h>

#include <functional>

struct SDL_Window;

namespace tsumugi::platform {

// The X11 id of the game window, or 0 when it is not an X11 window.
unsigned long x11WindowOf(SDL_Window* window);

// Looks for a window whose _NET_WM_PID is `pid`, every 10 ms for at most `limitMs` or until
// `stillRunning` says the process has ended. 0 when none was found.
unsigned long findWindowOfProcess(SDL_Window* game, pid_t pid, int limitMs,
                                  const std::function<bool()>& stillRunning);

// Makes `child` a child of the game window at (0, 0) with the given size, shown.
void embedWindow(SDL_Window* game, unsigned long child, int width, int height);
void resizeEmbeddedWindow(SDL_Window* game, unsigned long child, int width, int height);
// Sends `child` a WM_DELETE_WINDOW request, as a window manager's close button does.
void askWindowToClose(SDL_Window* game, unsigned long child);

}  // namespace tsumugi::platform
