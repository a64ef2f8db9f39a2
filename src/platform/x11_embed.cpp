/*
 * Finds, embeds, resizes and closes another process's X11 window inside the game window through
 * Xlib. Each entry point first asks SDL for the game window's X11 display and id through
 * displayOf, and returns 0 or does nothing when SDL reports another window system. Calls that
 * touch foreign windows run inside a QuietErrors scope, which ignores X errors until it ends.
 * findWindowOfProcess repeats a depth-limited tree walk for the _NET_WM_PID property until it
 * finds a window other than the game's own, time runs out, or the process ends.
 */
#include "platform/x11_embed.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tsumugi::platform {
namespace {

Display* displayOf(SDL_Window* window, Window* id = nullptr) {
  if (window == nullptr) return nullptr;
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo needs info.version filled by SDL_VERSION before the query.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  if (id != nullptr) *id = info.info.x11.window;
  return info.info.x11.display;
}

// Windows may vanish while they are looked at: such errors are expected and ignored while a
// call below runs.
int ignoreErrors(Display*, XErrorEvent*) {
  return 0;
}

class QuietErrors {
 public:
  explicit QuietErrors(Display* display) : display_(display) {
    // Flushing first lets errors from earlier requests reach the previous handler rather than
    // being swallowed here.
    XSync(display_, False);
    previous_ = XSetErrorHandler(ignoreErrors);
  }
  ~QuietErrors() {
    // Flushing before the handler is restored makes errors from this scope's requests arrive while
    // they are still ignored.
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

bool hasPid(Display* display, Window window, Atom pidAtom, pid_t pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int rc = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                    &format, &count, &after, &data);
  // Xlib hands format-32 items back as longs, so the single CARDINAL is read as an unsigned long;
  // data is freed with XFree whatever the outcome.
  const bool match = rc == Success && data != nullptr && format == 32 && count == 1 &&
                     static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
  if (data != nullptr) XFree(data);
  return match;
}

// Top-level windows and, below a window manager's frames, their children (three levels).
Window search(Display* display, Window window, Atom pidAtom, pid_t pid, int depth) {
  if (hasPid(display, window, pidAtom, pid)) return window;
  // From the root with depth 3, the root and three levels below it are tested, depth first,
  // stopping at the first match; a failed XQueryTree, as for a window that vanished, counts as no
  // match.
  if (depth == 0) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    found = search(display, children[i], pidAtom, pid, depth - 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

unsigned long x11WindowOf(SDL_Window* window) {
  Window id = 0;
  return displayOf(window, &id) != nullptr ? id : 0;
}

unsigned long findWindowOfProcess(SDL_Window* game, pid_t pid, int limitMs,
                                  const std::function<bool()>& stillRunning) {
  Window self = 0;
  Display* display = displayOf(game, &self);
  if (display == nullptr) return 0;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (true) {
    Window found = 0;
    {
      QuietErrors quiet(display);
      found = search(display, DefaultRootWindow(display), pidAtom, pid, 3);
    }
    // A match that is the game window itself is not returned; the polling goes on.
    if (found != 0 && found != self) return found;
    // Time is checked only after a search, so a limit of 0 still gets one search.
    if (std::chrono::steady_clock::now() >= end || !stillRunning()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void embedWindow(SDL_Window* game, unsigned long child, int width, int height) {
  Window parent = 0;
  Display* display = displayOf(game, &parent);
  if (display == nullptr || child == 0) return;
  QuietErrors quiet(display);
  XReparentWindow(display, child, parent, 0, 0);
  // Sizes are raised to at least 1, because X refuses windows of zero size.
  XMoveResizeWindow(display, child, 0, 0, static_cast<unsigned>(std::max(width, 1)),
                    static_cast<unsigned>(std::max(height, 1)));
  XMapRaised(display, child);
}

void resizeEmbeddedWindow(SDL_Window* game, unsigned long child, int width, int height) {
  Display* display = displayOf(game);
  // Unlike embedWindow, a zero or negative size is ignored here instead of being raised to 1.
  if (display == nullptr || child == 0 || width <= 0 || height <= 0) return;
  QuietErrors quiet(display);
  XMoveResizeWindow(display, child, 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
}

void askWindowToClose(SDL_Window* game, unsigned long child) {
  Display* display = displayOf(game);
  if (display == nullptr || child == 0) return;
  QuietErrors quiet(display);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = child;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // Nothing waits for the child to close; the request may be ignored.
  XSendEvent(display, child, False, NoEventMask, &event);
}

}  // namespace tsumugi::platform
