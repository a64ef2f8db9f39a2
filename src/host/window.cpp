/*
 * Owns the one `WindowState` and drives the game window through its life. `createMainWindow` makes
 * a hidden window. `setUpScreen` records the game size, may run the launch dialog, picks the mode
 * rectangles and creates the renderer, then `applyDisplayMode` places the window. `chooseRects`
 * and `updateLayout` then give the renderer its present layout and refresh the wallpaper.
 * `handleWindowMessage` turns pump messages and menu commands into setting changes that take the
 * same `applyDisplayMode`/`updateLayout` path. A device made early for a dialog window holds its
 * log lines until `createRenderer` writes them with the final settings.
 */
#include "host/window.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/event_pump.h"
#include "core/process_state.h"
#include "graphics/effect.h"
#include "graphics/image_cache.h"
#include "graphics/renderer.h"
#include "graphics/screen_view.h"
#include "graphics/sprite.h"
#include "host/event_poll.h"
#include "host/find_window.h"
#include "host/launch_dialog.h"
#include "host/menus.h"
#include "host/system_report.h"
#include "host/wallpaper.h"
#include "image/codecs.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/text_edge.h"
#include "settings/game_settings.h"
#include "settings/player_preferences.h"
#include "settings/save_location.h"
#include "ui/ui_layer.h"

namespace tsumugi::host {
namespace {

constexpr const char* kDefaultTitle = "Script Engine";

// Shared by every function here and exposed through `window()`; `resetWindow` replaces it with a
// default one.
WindowState state;
// Set by start-up and called from `handleWindowMessage`; null means nobody is told.
void (*focusListener)(bool focused) = nullptr;
void (*closeListener)() = nullptr;

settings::GameSettings& gs() {
  return settings::gameSettings();
}

void appendInformation(const std::string& text) {
  (void)platform::appendToFile(core::logPath(), text);
}

// Keeps the game's aspect at another scene width: a 800x600 game at scene width 1024 gives
// round(600 * 1024 / 800) = 768. Returns 0 while the game width is unknown.
int sceneHeightFor(int sceneWidth) {
  if (state.gameWidth <= 0) return 0;
  return static_cast<int>(
      std::lround(static_cast<double>(state.gameHeight) * sceneWidth / state.gameWidth));
}

// The window aspect for windowed sizes: the game's own, or 16:9 / 4:3 (portrait 9:16 / 3:4)
// as ScreenAspect says for games of those aspects.
Size windowAspect() {
  // The gcd reduces the size to its ratio: 1280x720 gives gcd 80 and 16:9, which ScreenAspect 1
  // turns into 4:3. 1000x700 gives 10:7, which is returned as it is. A 0x0 game gives gcd 0 and
  // falls back to 16:9.
  int gw = state.gameWidth, gh = state.gameHeight;
  int g = std::gcd(gw, gh);
  if (g == 0) return {16, 9};
  Size a{gw / g, gh / g};
  bool landscape = a == Size{16, 9} || a == Size{4, 3};
  bool portrait = a == Size{9, 16} || a == Size{3, 4};
  if (landscape) return gs().ScreenAspect == 1 ? Size{4, 3} : Size{16, 9};
  if (portrait) return gs().ScreenAspect == 1 ? Size{3, 4} : Size{9, 16};
  return a;
}

// Nothing happens before `screen` finishes or while the client area is empty. Full screen lays out
// on the monitor size; windowed lays out on the current client size.
void updateLayout() {
  if (!state.setUp) return;
  int cw = 0, ch = 0;
  bool full = gs().FullScreen != 0;
  if (full) {
    cw = state.monitor.width;
    ch = state.monitor.height;
  } else {
    platform::windowClientSize(state.gl, cw, ch);
  }
  if (cw <= 0 || ch <= 0) return;
  graphics::LayoutInput in;
  in.interpolation = gs().Interpolation;
  in.fullScreen = full;
  in.fullMode = gs().FullMode;
  in.windowWidth = cw;
  in.windowHeight = ch;
  in.sceneWidth = graphics::sceneWidth();
  int mode = gs().FullMode;
  if (full && mode == 0 && !state.exclusiveMode) mode = 3;  // the display kept its mode
  if (mode >= 1 && mode <= 4) {
    in.fullScreenDest = state.modeRects.dest[mode];
    // Mode 4's left edge ends at zoomOffsetX + min(0, dest.left), with its width kept. For
    // dest.left -100 and zoomOffsetX -40 that gives -140; for dest.left 50 it is just zoomOffsetX.
    // The top edge works the same way.
    if (mode == 4) {
      in.fullScreenDest.left += state.zoomOffsetX - state.modeRects.dest[4].left +
                                std::min(0, state.modeRects.dest[4].left);
      in.fullScreenDest.right = in.fullScreenDest.left + state.modeRects.dest[4].width();
      in.fullScreenDest.top += state.zoomOffsetY - state.modeRects.dest[4].top +
                               std::min(0, state.modeRects.dest[4].top);
      in.fullScreenDest.bottom = in.fullScreenDest.top + state.modeRects.dest[4].height();
    }
  }
  if (full && gs().FullMode == 0 && !state.exclusiveMode) in.fullMode = 3;
  // A layout error is reported, but the wallpaper and redraw count still update.
  if (auto r = graphics::setPresentLayout(graphics::choosePresentLayout(in)); !r) {
    core::errorBox(platform::utf8ToEngine(r.error()));
  }
  updateWallpaper(false);
  ++state.redrawCount;
}

// The default width is Resolution, else the game width, and the height follows the window aspect:
// 1280 at 16:9 gives 720. A size whose window, frame included, reaches the monitor in either
// direction is replaced by the largest fitting client.
void placeWindowed() {
  settings::GameSettings& s = gs();
  Size fit = largestClient(state.monitor.width, state.monitor.height, state.gameWidth,
                           state.gameHeight, state.frameWidth, state.frameHeight);
  if (s.WindowWidth <= 0) s.WindowWidth = s.Resolution > 0 ? s.Resolution : state.gameWidth;
  if (s.WindowHeight <= 0) {
    Size a = windowAspect();
    s.WindowHeight = s.WindowWidth * a.height / a.width;
  }
  if (s.WindowWidth + state.frameWidth >= state.monitor.width ||
      s.WindowHeight + state.frameHeight >= state.monitor.height) {
    s.WindowWidth = fit.width;
    s.WindowHeight = fit.height;
  }
  platform::setWindowed(state.gl);
  // Edge dragging is allowed only when WindowChange is 0.
  platform::setWindowResizable(state.gl, s.WindowChange == 0);
  platform::setWindowClientSize(state.gl, s.WindowWidth, s.WindowHeight);
  if (s.WindowPos == 0) {
    platform::centreWindow(state.gl);
  } else {
    // Keeps the saved client corner on the monitor. The `max` makes the upper bound equal to the
    // monitor's left or top edge when the window is larger than the monitor, so `clamp` never gets
    // a reversed range.
    int x = std::clamp(
        s.ClientLeft, state.monitor.left,
        std::max(state.monitor.left, state.monitor.left + state.monitor.width - s.WindowWidth));
    int y = std::clamp(
        s.ClientTop, state.monitor.top,
        std::max(state.monitor.top, state.monitor.top + state.monitor.height - s.WindowHeight));
    platform::setWindowPosition(state.gl, x, y);
  }
  platform::setWindowAlwaysOnTop(state.gl, s.WindowMost != 0);
}

// Logs the title and then one line of source and destination rectangles for each mode 0 to 4.
void logModeRects() {
  std::string text = platform::engineToUtf8(state.title) + "\n";
  for (int mode = 0; mode <= 4; ++mode) {
    const Rect& src = state.modeRects.source[mode];
    const Rect& dst = state.modeRects.dest[mode];
    char line[160];
    std::snprintf(line, sizeof line, "Src%d %4d, %4d, %4d, %4d\tDest%d %4d, %4d, %4d, %4d\n", mode,
                  src.left, src.top, src.right, src.bottom, mode, dst.left, dst.top, dst.right,
                  dst.bottom);
    text += line;
  }
  appendInformation(text);
}

graphics::DeviceSettings deviceSettings() {
  const settings::GameSettings& s = gs();
  graphics::DeviceSettings d;
  d.interpolation = s.Interpolation;
  d.vsyncWait = s.VSyncWait;
  d.limitFps = s.LimitFPS;
  d.colorMode = s.ColorMode;
  d.colorBlend = s.ColorBlend;
  d.pixelShader = s.PixelShader;
  d.vertexShader = s.VertexShader;
  d.textureMax = s.TextureMax;
  d.texturePow2 = s.TexturePow2;
  d.textureSquare = s.TextureSquare;
  d.mipMap = s.MipMap;
  d.fullScreen = s.FullScreen;
  d.fullMode = s.FullMode;
  d.windowWidth = s.WindowWidth;
  d.resolution = s.Resolution;
  d.screenAspect = s.ScreenAspect;
  d.cacheMaxSizeBytes = static_cast<int>(graphics::cacheLimit());
  d.lookAhead = s.LookaHead;
  return d;
}

// Copies six device fields back into the settings after `createDevice` has been given `d`. The
// others stay as the settings had them.
void storeOverrides(const graphics::DeviceSettings& d) {
  settings::GameSettings& s = gs();
  s.Interpolation = d.interpolation;
  s.VSyncWait = d.vsyncWait;
  s.ColorMode = d.colorMode;
  s.ColorBlend = d.colorBlend;
  s.PixelShader = d.pixelShader;
  s.TextureMax = d.textureMax;
}

// What device creation logged and noticed, held back while the launch dialog runs: a game the
// dialog ends logs its settings instead.
std::vector<std::string> heldDeviceLines;
// Filled by `ensureDevice` and emptied by `createRenderer`. When a quit comes during the launch
// dialog, `setUpScreen` logs fresh settings lines instead and these are never written.
std::vector<std::string> heldDeviceNotices;

// Does nothing once a device exists. The present callback captures the raw window handle and
// rebuilds a `GlWindow` around it on each call. The overlay drawer draws the interface at the
// window size of whatever layout is current.
bool ensureDevice() {
  if (graphics::deviceCreated()) return true;
  graphics::DeviceSettings d = deviceSettings();
  SDL_Window* sdlWindow = state.gl.window;
  auto created = graphics::createDevice(
      d, state.refreshRate, [](int interval) { platform::setSwapInterval(interval); },
      [sdlWindow] {
        platform::GlWindow w;
        w.window = sdlWindow;
        platform::presentGlWindow(w);
      });
  if (!created) {
    core::errorBox(platform::utf8ToEngine(created.error()));
    return false;
  }
  heldDeviceLines = created->logLines;
  heldDeviceNotices = created->notices;
  storeOverrides(d);
  graphics::setKeepWindowPicture(keepWindowPicture);
  graphics::setOverlayDrawer([] {
    const graphics::PresentLayout& l = graphics::presentLayout();
    ui::drawOverlay(l.windowWidth, l.windowHeight);
  });
  return true;
}

bool createRenderer() {
  if (!ensureDevice()) return false;
  // The device's report ends with the settings lines; they are written as the settings stand
  // now, after any launch dialog.
  std::vector<std::string> now = graphics::settingsLines(deviceSettings());
  // Replaces the held report's closing settings lines with ones built from the current settings.
  // With 12 held lines and 5 new ones, the first 7 are kept and the 5 are appended. A report
  // shorter than the new lines is left as it is.
  if (heldDeviceLines.size() >= now.size()) {
    heldDeviceLines.resize(heldDeviceLines.size() - now.size());
    heldDeviceLines.insert(heldDeviceLines.end(), now.begin(), now.end());
  }
  std::string text;
  for (const std::string& line : heldDeviceLines) text += line;
  appendInformation(text);
  for (const std::string& notice : heldDeviceNotices) {
    core::errorBox(platform::utf8ToEngine(notice));
  }
  heldDeviceLines.clear();
  heldDeviceNotices.clear();
  // Targets are made at Resolution, else at the game width, with the height keeping the game
  // aspect.
  int sceneW = gs().Resolution > 0 ? gs().Resolution : state.gameWidth;
  if (auto r = graphics::createTargets(sceneW, sceneHeightFor(sceneW)); !r) {
    core::errorBox(platform::utf8ToEngine(r.error()));
    return false;
  }
  return true;
}

// A failure to create the folder is ignored here. Only a failure to open it is reported.
void openStorageLocation() {
  std::filesystem::path folder = settings::saveBase() / "image";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (auto r = platform::openFolder(folder); !r) {
    core::errord(platform::utf8ToEngine(r.error()), 1);
  }
}

}  // namespace

bool keepWindowPicture = false;

WindowState& window() {
  return state;
}

// Repeat calls succeed at once. The 640x480 size is provisional; `placeWindowed` or
// `beginDialogWindow` sets the real client size.
Result<void> createMainWindow() {
  if (state.created) return success();
  // The game's title (--title or title.txt) until the game sets its own.
  if (state.title.empty()) state.title = core::gameTitle.empty() ? kDefaultTitle : core::gameTitle;
  auto created = platform::createGlWindow(platform::engineToUtf8(state.title), 640, 480);
  if (!created) {
    core::errorBox("CreateWindow Main");
    return Error{"CreateWindow Main: " + created.error()};
  }
  state.gl = *created;
  state.created = true;
  state.monitor = platform::displayOf(&state.gl);
  useGameWindowProcedure();
  installMenus();
  platform::setBoxParentWindow(state.gl.window);
  graphics::applyCacheSettings();
  return success();
}

// Before the window exists, the window is created under the new title; if that fails, the engine
// is asked to quit.
void setWindowTitleText(const std::string& text) {
  state.title = text;
  if (state.created) {
    platform::setWindowTitle(state.gl, platform::engineToUtf8(text));
  } else if (!createMainWindow()) {
    core::quitRequest = 1;
  }
}

// Accepts sizes from 1 to 16384. Flag bit 2 skips the launch dialog, bit 4 locks the window size
// and clears the window menu and menu lock, and bit 8 turns off aspect switching. The game size
// must be stored before `sizePresets` and `windowAspect` run, because both read it.
bool setUpScreen(int width, int height, int referenceWidth, int flags) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    core::errorc(platform::engineText(u8"画面サイズが不正です"), 1);
    core::quitRequest = 1;
    return false;
  }
  if (!createMainWindow()) {
    core::quitRequest = 1;
    return false;
  }
  settings::GameSettings& s = gs();
  state.gameWidth = width;
  state.gameHeight = height;
  state.referenceWidth = referenceWidth > 0 ? referenceWidth : width;
  state.screenFlags = flags;
  graphics::AdapterStrings gl = graphics::adapterStrings();
  if (auto report = writeSystemReport(
          core::logPath(), {gl.renderer, gl.vendor, gl.version, gl.videoMemoryMB, gl.software});
      !report) {
    core::errorBox(platform::utf8ToEngine(report.error()));
  }
  // Resolution 0 means the game's own width.
  if (s.Resolution == 0) s.Resolution = width;
  state.aspectSwitchable = (flags & 8) == 0;
  state.presets = sizePresets(width, height, s.ScreenAspect);
  if (s.StartingSetUp != 0 && (flags & 2) == 0) {
    runLaunchDialog(width, height, state.referenceWidth, flags);
    // The dialog may change ScreenAspect, so the presets are rebuilt afterwards.
    state.presets = sizePresets(width, height, s.ScreenAspect);
  }
  if (s.ResolutionWindow != 0) {
    s.WindowWidth = s.Resolution;
    Size a = windowAspect();
    s.WindowHeight = s.WindowWidth * a.height / a.width;
  }
  if (flags & 4) {
    s.WindowChange = 1;
    s.WindowMenu = s.MenuLock1 = 0;
  }
  // Monitor, refresh rate and frame size are read after any dialog, since `chooseRects`,
  // `placeWindowed` and the device all use them.
  state.monitor = platform::displayOf(&state.gl);
  state.refreshRate = state.monitor.refreshRate;
  platform::windowFrameSize(state.gl, state.frameWidth, state.frameHeight);
  chooseRects();
  logModeRects();
  // A quit during the dialog logs only the settings lines and stops before any render targets are
  // made.
  if (core::quitRequest != 0) {
    std::string text;
    for (const std::string& line : graphics::settingsLines(deviceSettings())) text += line;
    appendInformation(text);
    return false;
  }
  // A Resolution of 1280 for a 640-wide game gives a render scale of 2.0.
  graphics::setRenderScale(static_cast<double>(s.Resolution) / width);
  if (!createRenderer()) {
    core::quitRequest = 1;
    return false;
  }
  graphics::SpriteScreen sprites;
  sprites.gameWidth = state.gameWidth;
  sprites.gameHeight = state.gameHeight;
  sprites.referenceWidth = state.referenceWidth;
  sprites.resolution = s.Resolution > 0 ? s.Resolution : state.gameWidth;
  sprites.aspectSwitchable = state.aspectSwitchable;
  graphics::setSpriteScreen(sprites);
  graphics::setSceneDrawer(0, [](int, int, int) { graphics::drawScreenScene(); });
  graphics::installEffectDrawers();
  // Must be set before `applyDisplayMode`, because `updateLayout` returns early until it is.
  state.setUp = true;
  applyDisplayMode();
  platform::showWindow(state.gl);
  platform::invalidateWindow();  // a window that appears is painted once, menu bar and all
  platform::keepDisplayAwake(s.PowerSaver != 0);
  return true;
}

// The new rectangles can narrow the zoom range, so the offsets are clamped back into [zoomMin, 0].
void chooseRects() {
  state.modeRects =
      chooseModeRects(state.monitor.width, state.monitor.height, state.gameWidth, state.gameHeight);
  state.zoomOffsetX = std::clamp(state.zoomOffsetX, state.modeRects.zoomMinX, 0);
  state.zoomOffsetY = std::clamp(state.zoomOffsetY, state.modeRects.zoomMinY, 0);
  updateLayout();
}

// The monitor is refreshed even before set-up. Vsync is reconfigured only when the refresh rate
// actually changed.
void displayChanged() {
  if (!state.created) return;
  state.monitor = platform::displayOf(&state.gl);
  if (!state.setUp) return;
  if (state.monitor.refreshRate != state.refreshRate) {
    state.refreshRate = state.monitor.refreshRate;
    graphics::setVSync(gs().VSyncWait, gs().LimitFPS, state.refreshRate);
  }
  chooseRects();
  platform::invalidateWindow();
}

// Mode 0 tries an exclusive display mode sized by `displayModeSize`. If that fails, it falls back
// to desktop full screen, which `updateLayout` lays out as mode 3. The monitor is read again
// because switching can change its size.
void applyDisplayMode() {
  if (!state.created) return;
  settings::GameSettings& s = gs();
  state.exclusiveMode = false;
  if (s.FullScreen == 0) {
    placeWindowed();
  } else if (s.FullMode == 0) {
    Size mode = displayModeSize(s.ScreenAspect);
    state.exclusiveMode = platform::setFullScreenMode(state.gl, true, mode.width, mode.height);
    if (!state.exclusiveMode) platform::setFullScreenMode(state.gl, false, 0, 0);
  } else {
    platform::setFullScreenMode(state.gl, false, 0, 0);
  }
  state.monitor = platform::displayOf(&state.gl);
  chooseRects();
}

void setFullScreen(bool on, bool raiseEvent) {
  gs().FullScreen = on ? 1 : 0;
  applyDisplayMode();
  if (raiseEvent) state.fullScreenChanged = true;
}

void setScreenAspect(int fourThree, bool raiseEvent) {
  settings::GameSettings& s = gs();
  s.ScreenAspect = fourThree != 0 ? 1 : 0;
  state.presets = sizePresets(state.gameWidth, state.gameHeight, s.ScreenAspect);
  Size a = windowAspect();
  // The height follows the stored width: 1024 wide with 4:3 becomes 768 high.
  if (s.WindowWidth > 0) s.WindowHeight = s.WindowWidth * a.height / a.width;
  applyDisplayMode();
  if (raiseEvent) state.aspectChanged = true;
}

// The dialog gets targets at its own client size, a fixed-size centred window and a layout whose
// scene width equals the window width, so the interface maps one to one.
bool beginDialogWindow(const std::string& titleUtf8, int width, int height) {
  if (!state.created || !ensureDevice()) return false;
  if (auto r = graphics::createTargets(width, height); !r) {
    core::errorBox(platform::utf8ToEngine(r.error()));
    return false;
  }
  platform::setWindowed(state.gl);
  platform::setWindowResizable(state.gl, false);
  platform::setWindowClientSize(state.gl, width, height);
  platform::centreWindow(state.gl);
  platform::setWindowTitle(state.gl, titleUtf8);
  platform::setWindowAlwaysOnTop(state.gl, gs().WindowMost != 0);
  graphics::LayoutInput in;
  in.windowWidth = width;
  in.windowHeight = height;
  in.sceneWidth = width;
  in.interpolation = 1;
  if (auto r = graphics::setPresentLayout(graphics::choosePresentLayout(in)); !r) {
    core::errorBox(platform::utf8ToEngine(r.error()));
    return false;
  }
  platform::showWindow(state.gl);
  platform::invalidateWindow();
  return true;
}

void presentDialogFrame() {
  if (graphics::deviceCreated()) graphics::present(0, 0, 0, 0);
}

bool handleDialogMessage(platform::Message& m, std::string& pressed) {
  using namespace platform;
  // The interface gets first pick; anything it takes is consumed. Snapshot errors go to stderr
  // rather than a message box.
  if (ui::feed(m)) {
    m.message = WM_NULL;
    return true;
  }
  switch (m.message) {
    case WM_PAINT:
      presentDialogFrame();
      break;
    case kMessageDialog:
      pressed = m.text;
      ui::requestFrames();
      break;
    case kMessageSnap:
      if (auto r = snapWindow(m.text); !r) {
        std::fprintf(stderr, "snap %s: %s\n", m.text.c_str(), r.error().c_str());
      }
      break;
    default:
      return false;
  }
  m.message = WM_NULL;
  return true;
}

void endDialogWindow() {
  if (state.created) platform::setWindowTitle(state.gl, platform::engineToUtf8(state.title));
}

Rect gameDestination() {
  return graphics::presentLayout().dest;
}

void cursorGamePosition(int& x, int& y) {
  int cx = 0, cy = 0;
  platform::pointerPosition(cx, cy);
  clientToGame(gameDestination(), state.gameWidth, state.gameHeight, cx, cy, x, y);
}

void gameToClientPoint(int gx, int gy, int& x, int& y) {
  gameToClient(gameDestination(), state.gameWidth, state.gameHeight, gx, gy, x, y);
}

// A 1600-wide destination for an 800-wide game gives 200. Returns 100 while the game width is
// unknown.
int screenRate() {
  if (state.gameWidth <= 0) return 100;
  return gameDestination().width() * 100 / state.gameWidth;
}

void useGameWindowProcedure() {
  core::setWindowProcedure(handleWindowMessage, isPollInput);
}

void setFocusListener(void (*listener)(bool focused)) {
  focusListener = listener;
}

void setCloseListener(void (*listener)()) {
  closeListener = listener;
}

void handleWindowMessage(platform::Message& m) {
  using namespace platform;
  settings::GameSettings& s = gs();
  // Input on a menu, tool tip or the Find window is the interface's, never the game's.
  if (ui::feed(m)) {
    m.message = WM_NULL;
    return;
  }
  menuWindowMessage(m);
  switch (m.message) {
    case WM_CLOSE:
      // Set to 2 when the close came while minimised, otherwise 1.
      state.closeRequest = 1 + (windowMinimised(state.gl) ? 1 : 0);
      if (closeListener != nullptr) closeListener();
      break;
    case WM_ACTIVATEAPP:
      if (m.wParam != 0) {
        state.activityFlags |= 2;
        // Coming back reads the wallpaper again, so a picture changed meanwhile shows.
        updateWallpaper(true);
      } else {
        state.activityFlags &= ~2;
      }
      if (focusListener != nullptr) focusListener(m.wParam != 0);
      break;
    case WM_SIZE:
      if (m.wParam == kSizeMinimized) {
        minimiseWindow(state.gl);
      } else if (s.FullScreen == 0 && state.setUp) {
        // The low and high 16 bits of lParam carry the new client width and height. The width is
        // limited by the presets and the fitting size, and the height is rounded from the aspect:
        // 1000 wide at 16:9 gives 563. The window is resized only when the limits changed the
        // dragged size.
        int w = static_cast<int>(m.lParam & 0xFFFF),
            h = static_cast<int>((m.lParam >> 16) & 0xFFFF);
        if (w > 0 && h > 0 && (w != s.WindowWidth || h != s.WindowHeight)) {
          // Keep the window aspect and the size limits while the player drags an edge.
          Size fit = largestClient(state.monitor.width, state.monitor.height, state.gameWidth,
                                   state.gameHeight, state.frameWidth, state.frameHeight);
          int limitedW = limitDraggedWidth(w, state.presets, fit);
          Size a = windowAspect();
          int trimmedH =
              static_cast<int>(std::lround(static_cast<double>(limitedW) * a.height / a.width));
          s.WindowWidth = limitedW;
          s.WindowHeight = trimmedH;
          if (limitedW != w || trimmedH != h) setWindowClientSize(state.gl, limitedW, trimmedH);
        }
        updateLayout();
      }
      break;
    case WM_PAINT:
      presentFrame();
      break;
    case WM_DISPLAYCHANGE:
      displayChanged();
      break;
    case WM_MOVE:
      // Where a window was put is where "Keep coordinates" puts it at the next start.
      if (s.FullScreen == 0 && state.setUp && !windowMinimised(state.gl)) {
        // The `int16_t` cast keeps negative coordinates for monitors left of or above the origin:
        // 0xFFF6 becomes -10.
        s.ClientLeft = static_cast<int16_t>(m.lParam & 0xFFFF);
        s.ClientTop = static_cast<int16_t>((m.lParam >> 16) & 0xFFFF);
      }
      break;
    case WM_KEYDOWN:
      if (m.wParam == 0x75) saveScreenshot();  // F6
      break;
    case WM_SYSKEYDOWN:
      if (m.wParam == 0x0D) {  // Alt+Enter
        // Ignored while an effect runs, but consumed either way.
        if (!graphics::effectRunning()) setFullScreen(s.FullScreen == 0, true);
        m.message = WM_NULL;
      }
      break;
    case WM_COMMAND: {
      // The command id picks the change. 1 or 2 sets windowed or full screen, 3 or 4 sets the
      // aspect, 10 toggles resizing, 11 to 20 choose a size preset, 30 or 31 set the window
      // position, 32 toggles always-on-top, 40 to 44 set the full-screen mode, 50 to 57 set
      // interpolation, 60 to 62 set vsync, and 70, 80, 90 and 99 are screenshot, folder, reduced
      // motion and menu lock.
      int id = static_cast<int>(m.wParam & 0xFFFF);
      if ((id == 1 || id == 2) && !graphics::effectRunning()) {
        setFullScreen(id == 2, true);
      } else if ((id == 3 || id == 4) && state.aspectSwitchable) {
        setScreenAspect(id == 4, true);
      } else if (id == 10) {
        s.WindowChange = s.WindowChange ? 0 : 1;
        applyDisplayMode();
      } else if (id >= 11 && id <= 20) {
        // Id 11 maps to presets[0] and id 20 to presets[9], the last of the ten.
        Size preset = state.presets[id - 11];
        s.WindowWidth = preset.width;
        s.WindowHeight = preset.height;
        applyDisplayMode();
      } else if (id == 30 || id == 31) {
        s.WindowPos = id - 30;
        applyDisplayMode();
      } else if (id == 32) {
        s.WindowMost = s.WindowMost ? 0 : 1;
        setWindowAlwaysOnTop(state.gl, s.WindowMost != 0);
      } else if (id >= 40 && id <= 44 && !graphics::effectRunning()) {
        s.FullMode = id - 40;
        applyDisplayMode();
      } else if (id >= 50 && id <= 57) {
        s.Interpolation = id - 50;
        updateLayout();
      } else if (id >= 60 && id <= 62) {
        s.VSyncWait = id - 60;
        graphics::setVSync(s.VSyncWait, s.LimitFPS, state.refreshRate);
      } else if (id == 70) {
        saveScreenshot();
      } else if (id == 80) {
        openStorageLocation();
      } else if (id == 90) {
        // A player preference shared by every game; what the scripts see does not change.
        (void)settings::setReduceMotion(!settings::reduceMotion());
      } else if (id == 99) {
        s.MenuLock1 = s.MenuLock1 ? 0 : 1;
      }
      // Every command, known or not, requests interface frames and is consumed.
      ui::requestFrames();
      m.message = WM_NULL;
      break;
    }
    case kMessageSnap:
      if (auto r = snapWindow(m.text); !r) {
        core::errord(platform::utf8ToEngine("snap " + m.text + ": " + r.error()), 1);
      }
      m.message = WM_NULL;
      break;
    case kMessageDialog:
      // A scripted press in the Find window (message boxes take theirs while they are open).
      if (!pressFindButton(m.text))
        std::fprintf(stderr, "no dialog button \"%s\"\n", m.text.c_str());
      m.message = WM_NULL;
      break;
    case kMessageFind: {
      // The Find window's request waits for the poll; a newer one replaces it.
      state.findPending = true;
      state.findFlags = static_cast<uint32_t>(m.wParam);
      // The text is cut to one byte less than kFindBufferBytes.
      state.findText = settings::limitText(platform::utf8ToEngine(m.text), kFindBufferBytes - 1);
      m.message = WM_NULL;
      break;
    }
    default:
      break;
  }
}

// Before set-up, nothing is drawn and the call counts as success. A failed present reports its
// error and asks the engine to quit.
bool presentFrame() {
  if (!state.setUp) return true;
  const graphics::SceneFrame& f = graphics::sceneFrame();
  if (graphics::present(f.effect, f.elapsed, f.duration, f.parameter)) return true;
  core::errorc(platform::utf8ToEngine(graphics::lastPresentError()), 1);
  core::quitRequest = 1;
  return false;
}

// The window's RGBA bytes are packed into opaque 0xFFRRGGBB words and written as a 24-bit PNG:
// bytes 10, 20, 30 become 0xFF0A141E.
Result<void> snapWindow(const std::string& path) {
  graphics::Rgba8Image picture = graphics::readWindow();
  if (picture.pixels.empty()) return Error{"no frame has been shown"};
  ImagePtr image = makeImage(picture.width, picture.height, 24);
  if (!image) return Error{"out of memory"};
  for (size_t i = 0; i < static_cast<size_t>(picture.width) * picture.height; ++i) {
    const uint8_t* p = &picture.pixels[i * 4];
    image->pixels[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  auto bytes = encodeImage(*image, kSavePng, {24, 6, 0});
  if (!bytes) return Error{bytes.error()};
  return platform::writeFileAtomic(path, *bytes);
}

// The name carries the local time down to the second.
void saveScreenshot() {
  if (!state.setUp) return;
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char name[64];
  std::snprintf(name, sizeof name, "image%04d%02d%02d%02d%02d%02d.png", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::filesystem::path folder = settings::saveBase() / "image";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Keeping the picture is forced on for this one present so that `readScene` can read it, then
  // restored. Failures before writing return silently; only a write failure is reported.
  bool kept = keepWindowPicture;
  graphics::setKeepWindowPicture(true);
  graphics::present(0, 0, 0, 0);
  graphics::Rgba8Image scene = graphics::readScene();
  graphics::setKeepWindowPicture(kept);
  ImagePtr image = makeImage(scene.width, scene.height, 24);
  if (!image) return;
  for (size_t i = 0; i < static_cast<size_t>(scene.width) * scene.height; ++i) {
    const uint8_t* p = &scene.pixels[i * 4];
    image->pixels[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  auto bytes = encodeImage(*image, kSavePng, {24, 6, 0});
  if (!bytes) return;
  if (auto r = platform::writeFileAtomic(folder / name, *bytes); !r) {
    core::errord(platform::utf8ToEngine(r.error()), 1);
  }
}

// The overlay drawer is dropped before the device is released, and the message-box parent is
// cleared before the window is destroyed. `created` and `gl` are left as they are.
void destroyMainWindow() {
  resetWallpaper();
  ui::resetUi();
  resetMenus();
  platform::clearCursorImage();
  if (graphics::deviceCreated()) {
    graphics::setOverlayDrawer(nullptr);
    graphics::releaseDevice();
  }
  core::setWindowProcedure(nullptr);
  if (state.created) {
    platform::setBoxParentWindow(nullptr);
    platform::destroyGlWindow(state.gl);
  }
  platform::keepDisplayAwake(false);
}

// Clears the handle and `created`, but keeps the title and the other state.
void discardMainWindow() {
  destroyMainWindow();
  state.gl = {};
  state.created = false;
}

// Returns everything, title included, to its defaults, along with the launch dialog and the Find
// window.
void resetWindow() {
  destroyMainWindow();
  state = WindowState{};
  keepWindowPicture = false;
  resetLaunchDialog();
  resetFindWindow();
}

}  // namespace tsumugi::host
