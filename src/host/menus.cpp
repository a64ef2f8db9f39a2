/*
 * Draws the menu bar and a system-menu popup as interface panels, and turns each chosen item into
 * a posted WM_COMMAND or WM_SYSCOMMAND for the window procedure. One shared MenuState decides what
 * shows: menuWindowMessage changes it on pointer moves and Alt keys, and the panels' predicates
 * read it each frame. installMenus must run before drawing so that the panels and their glyphs
 * exist.
 */
#include "host/menus.h"

#include <imgui.h>

#include <cstdio>

#include "core/process_state.h"
#include "host/bilingual_text.h"
#include "host/window.h"
#include "settings/game_settings.h"
#include "settings/player_preferences.h"
#include "ui/ui_layer.h"

namespace tsumugi::host {
namespace {

using namespace platform;

// pick returns one of the two forms; a text added here must also join the list in installMenus, or
// its characters are not registered.
constexpr Text kScreen{u8"Screen", u8"显示设置"};
constexpr Text kScreenMode{u8"Screen Mode", u8"显示模式"};
constexpr Text kWindowSize{u8"Window Size", u8"窗口尺寸"};
constexpr Text kWindowPosition{u8"Window position", u8"窗口位置"};
constexpr Text kFullScreenMode{u8"FullScreen Mode", u8"全屏模式"};
constexpr Text kInterpolation{u8"Scale scaling interpolation", u8"缩放插值"};
constexpr Text kVSync{u8"Vertical Synchronization", u8"垂直同步"};
constexpr Text kSaveImage{u8"Save screen image(F6)", u8"截图保存(F6)"};
constexpr Text kOpenStorage{u8"Open storage location", u8"打开截图保存目录"};
constexpr Text kReduceMotion{u8"Reduce motion", u8"减少动态效果"};
constexpr Text kWindow{u8"Window", u8"窗口"};
constexpr Text kFullScreen{u8"FullScreen", u8"全屏"};
constexpr Text kAspect169{u8"Aspect ratio 16:9", u8"尺寸比 16:9"};
constexpr Text kAspect43{u8"Aspect ratio  4:3", u8"尺寸比  4:3"};
constexpr Text kFixedSize{u8"Fixed size(", u8"尺寸固定 ("};
constexpr Text kCentre{u8"Center of screen", u8"屏幕中央"};
constexpr Text kKeep{u8"Keep coordinates", u8"上次的位置"};
constexpr Text kTopmost{u8"Always on forefront", u8"总是置顶"};
constexpr Text kDisable{u8"Disable", u8"禁用同步"};
constexpr Text kMenuBarDisplay{u8"Menu bar display", u8"显示菜单栏"};
constexpr Text kMenuBarFixed{u8"Menu bar fixed", u8"固定菜单栏"};
constexpr Text kSystemMenu{u8"System", u8"系统"};

constexpr const char* kFullModes[5] = {"Full1", "Full2", "Original", "Normal", "Zoom"};
constexpr const char* kInterpolations[8] = {"Driver",        "NearestNeighbor", "BiLinear",
                                            "BiLinearSharp", "Lanczos1",        "BiQuad",
                                            "BiCubic",       "Lanczos2"};

constexpr int kTopBand = 20;  // pixels from the top that bring the pop-down bar

// shown and visible can differ: a bar shown by Alt that the pointer hid keeps shown 2 with visible
// false. altAlone stays true only while Alt is down with no other key since.
struct MenuState {
  int shown = 0;  // 0 hidden, 1 by the pointer, 2 by Alt
  bool visible = false;
  bool altAlone = false;
  bool systemMenuWanted = false;
  bool systemMenuOpen = false;
  bool installed = false;
};

MenuState ms;

settings::GameSettings& gs() {
  return settings::gameSettings();
}

// The bar is drawn inside the window, over the game's picture, so a bar fixed to the window
// would hide the top of every frame: it pops down at the top edge (or on Alt) in every mode.
bool popDownAllowed() {
  return gs().WindowMenu != 0;
}

bool barVisible() {
  if (!window().setUp) return false;
  return ms.visible && popDownAllowed();
}

// Posting sends every choice through the window procedure on a later pump; the frame request
// redraws the closing menu.
void choose(uint32_t message, int id) {
  postMessage(message, static_cast<uint64_t>(id));
  ui::requestFrames();
}

void item(int id, const char* label, bool checked, bool enabled = true) {
  if (ImGui::MenuItem(label, nullptr, checked, enabled)) choose(WM_COMMAND, id);
}

// Ids: 1-2 screen mode, 3-4 aspect, 10 fixed size, 11-20 presets, 30-32 position, 40-44
// full-screen mode, 50-57 interpolation, 60-62 synchronisation, then 70, 80 and 90; 99 is the
// bar's lock.
void screenMenu() {
  const settings::GameSettings& s = gs();
  const WindowState& w = window();
  if (ImGui::BeginMenu(pick(kScreenMode))) {
    item(1, pick(kWindow), s.FullScreen == 0);
    item(2, pick(kFullScreen), s.FullScreen != 0);
    if (w.aspectSwitchable) {
      ImGui::Separator();
      item(3, pick(kAspect169), s.ScreenAspect == 0);
      item(4, pick(kAspect43), s.ScreenAspect != 0);
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(pick(kWindowSize))) {
    // With WindowWidth 1280 and WindowHeight 720 the English label reads "Fixed size(1280x720)";
    // it is checked while WindowChange is non-zero.
    std::string fixed = std::string(pick(kFixedSize)) + std::to_string(s.WindowWidth) + "x" +
                        std::to_string(s.WindowHeight) + ")";
    item(10, fixed.c_str(), s.WindowChange != 0);
    ImGui::Separator();
    for (int i = 0; i < 10; ++i) {
      char label[32];
      // The hidden "##%d" part keeps two presets of equal size distinct items; preset 3 at 800x600
      // gives " 800x 600##3". Presets are never shown checked.
      std::snprintf(label, sizeof label, "%4dx%4d##%d", w.presets[i].width, w.presets[i].height, i);
      item(11 + i, label, false);
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(pick(kWindowPosition))) {
    item(30, pick(kCentre), s.WindowPos == 0);
    item(31, pick(kKeep), s.WindowPos != 0);
    ImGui::Separator();
    item(32, pick(kTopmost), s.WindowMost != 0);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(pick(kFullScreenMode))) {
    for (int i = 0; i < 5; ++i) item(40 + i, kFullModes[i], s.FullMode == i);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(pick(kInterpolation))) {
    for (int i = 0; i < 8; ++i) item(50 + i, kInterpolations[i], s.Interpolation == i);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(pick(kVSync))) {
    item(60, pick(kDisable), s.VSyncWait == 0);
    item(61, "Hardware", s.VSyncWait == 1);
    // The software pacer runs on the engine's clock, which every machine has.
    item(62, "Software", s.VSyncWait == 2);
    ImGui::EndMenu();
  }
  item(70, pick(kSaveImage), false);
  item(80, pick(kOpenStorage), false);
  ImGui::Separator();
  item(90, pick(kReduceMotion), settings::reduceMotion());
}

void drawBar() {
  if (!ImGui::BeginMainMenuBar()) return;
  ui::markBar();
  if (ImGui::BeginMenu(pick(kScreen))) {
    screenMenu();
    ImGui::EndMenu();
  }
  // × while the bar is fixed, ＋ otherwise; the u8 literals are cast for ImGui, and installMenus
  // registered both glyphs.
  const char* lock = reinterpret_cast<const char*>(gs().MenuLock1 != 0 ? u8"×" : u8"＋");
  float width = ImGui::CalcTextSize(lock).x + ImGui::GetStyle().ItemSpacing.x * 2;
  // Right-aligns the lock: its text width plus item spacing on each side, taken from the bar's
  // width.
  ImGui::SetCursorPosX(ImGui::GetWindowWidth() - width);
  if (ImGui::MenuItem(lock)) choose(WM_COMMAND, 99);
  ImGui::EndMainMenuBar();
}

// The window's system menu (Alt+Space): the two menu-bar options.
void drawSystemMenu() {
  // The request is consumed here so that the popup is opened once, inside a frame.
  if (ms.systemMenuWanted) {
    ImGui::OpenPopup("##system");
    ms.systemMenuWanted = false;
  }
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  if (ImGui::BeginPopup("##system")) {
    ImGui::TextDisabled("%s", pick(kSystemMenu));
    ImGui::Separator();
    if (ImGui::MenuItem(pick(kMenuBarDisplay), nullptr, gs().WindowMenu != 0)) {
      choose(WM_SYSCOMMAND, 1);
    }
    if (ImGui::MenuItem(pick(kMenuBarFixed), nullptr, gs().MenuLock1 != 0)) {
      choose(WM_SYSCOMMAND, 2);
    }
    // systemMenuOpen follows whether the popup was drawn this frame, so the panel's predicate
    // keeps drawing it while open and stops once it closes.
    ms.systemMenuOpen = true;
    ImGui::EndPopup();
  } else {
    ms.systemMenuOpen = false;
  }
}

// A frame is requested only when visibility changes, so repeated pointer moves in the band add
// none.
void show(int how) {
  bool was = ms.visible;
  ms.shown = how;
  ms.visible = how != 0;
  if (was != ms.visible) ui::requestFrames();
}

}  // namespace

void installMenus() {
  if (ms.installed) return;
  ms.installed = true;
  for (const Text* t :
       {&kScreen,        &kScreenMode,  &kWindowSize, &kWindowPosition, &kFullScreenMode,
        &kInterpolation, &kVSync,       &kSaveImage,  &kOpenStorage,    &kWindow,
        &kFullScreen,    &kAspect169,   &kAspect43,   &kFixedSize,      &kCentre,
        &kKeep,          &kTopmost,     &kDisable,    &kMenuBarDisplay, &kMenuBarFixed,
        &kSystemMenu,    &kReduceMotion}) {
    ui::addGlyphs(pick(*t));
  }
  ui::addGlyphs(reinterpret_cast<const char*>(u8"×＋"));
  ui::addPanel("menu bar", {barVisible, drawBar});
  ui::addPanel("system menu",
               {[] { return ms.systemMenuWanted || ms.systemMenuOpen; }, drawSystemMenu});
}

void menuWindowMessage(Message& m) {
  WindowState& w = window();
  settings::GameSettings& s = gs();
  switch (m.message) {
    case WM_MOUSEMOVE: {
      if (w.activityFlags == 0 || !popDownAllowed()) break;
      // The high word of lParam is y, sign-extended, so a pointer above the client area falls
      // inside the band: 0xFFF6 becomes -10.
      int y = static_cast<int16_t>((m.lParam >> 16) & 0xFFFF);
      if (y < kTopBand) {
        // A bar that Alt showed and that is still visible is left alone; otherwise it becomes
        // shown by the pointer.
        if (ms.shown != 2 || !ms.visible) show(1);
      } else if (y > kTopBand && ms.visible && !ui::popupOpen()) {
        // A bar the Alt key brought keeps its state but goes out of sight as well.
        int kept = ms.shown == 2 ? 2 : 0;
        // Below the band the bar hides unless a popup is open; keeping shown at 2 makes a later
        // lone Alt release call show(0), not show(2).
        show(0);
        ms.shown = kept;
      }
      break;
    }
    case WM_SYSKEYDOWN:
      // 0x12 is the Alt key: pressing it arms altAlone, any other system key disarms it.
      if (m.wParam == 0x12) {
        ms.altAlone = true;
      } else {
        ms.altAlone = false;
        // Alt+Space (0x20) requests the system menu only while bit value 4 of screenFlags is
        // clear, and the message is consumed.
        if (m.wParam == 0x20 && (w.screenFlags & 4) == 0) {
          ms.systemMenuWanted = true;
          ui::requestFrames();
          m.message = WM_NULL;
        }
      }
      break;
    case WM_KEYDOWN:
      ms.altAlone = false;
      break;
    case WM_SYSKEYUP:
      // A lone Alt release toggles: shown 0 or 1 gives show(2), shown 2 gives show(0).
      if (m.wParam == 0x12 && ms.altAlone && popDownAllowed()) show(ms.shown == 2 ? 0 : 2);
      ms.altAlone = false;
      break;
    case WM_SYSCOMMAND:
      // wParam 1 flips WindowMenu and 2 flips MenuLock1; every WM_SYSCOMMAND is consumed, whatever
      // its wParam.
      if (m.wParam == 1) {
        s.WindowMenu = s.WindowMenu ? 0 : 1;
      } else if (m.wParam == 2) {
        s.MenuLock1 = s.MenuLock1 ? 0 : 1;
      }
      ui::requestFrames();
      m.message = WM_NULL;
      break;
    default:
      break;
  }
}

int menuBarShown() {
  return ms.shown;
}

bool menuBarVisible() {
  return barVisible();
}

void resetMenus() {
  ms = MenuState{};
}

}  // namespace tsumugi::host
