#include "ui/ui_layer.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "graphics/gpu.h"
#include "graphics/renderer.h"
#include "platform/clock.h"
#include "platform/desktop.h"

namespace tsumugi::ui {
namespace {

using namespace platform;

static_assert(sizeof(ImDrawVert) == sizeof(graphics::UiVertex));
static_assert(offsetof(ImDrawVert, uv) == offsetof(graphics::UiVertex, u));
static_assert(offsetof(ImDrawVert, col) == offsetof(graphics::UiVertex, rgba));
static_assert(sizeof(ImDrawIdx) == sizeof(uint16_t));

constexpr float kFontPixels = 13.0f;

struct Rect {
  float x0, y0, x1, y1;
  bool bar;  // a menu bar, which takes only left presses while no menu is open
};

// Where a point of the window lies.
enum class Spot { Game, Bar, Window };

constexpr uint32_t kEscape = 0x1B;
constexpr uint32_t kAlt = 0x12;

struct State {
  ImGuiContext* context = nullptr;
  struct Entry {
    std::string name;
    Panel panel;
    std::function<bool()> keyboard;
  };
  std::vector<Entry> panels;
  std::string glyphText;
  std::unordered_set<uint32_t> glyphSet;  // the characters of glyphText beyond ASCII
  bool glyphsAdded = false;               // glyphText holds characters the atlas lacks
  int fontBuildCount = 0;
  bool fontBuilt = false;
  bool fontFailed = false;
  graphics::gpu::Texture fontTexture;
  std::vector<ImWchar> glyphRanges;  // not an ImVector: State is reset by assignment
  std::deque<Message> queue;
  bool modal = false;
  // The buttons (left, right, middle) whose press the interface took: a release goes where its
  // press went. Keys follow the focus instead: a key whose press closed a window is released
  // on the game.
  bool buttonsTaken[3] = {};
  bool pointerOnInterface = false;
  std::vector<Rect> windows;
  std::vector<ImGuiID> barsMarked;  // the bars of the frame being drawn
  bool closeMenus = false;          // Escape or Alt reached an open menu
  bool popup = false;
  bool wantText = false;
  int framesWanted = 0;
  int frames = 0;
  uint32_t lastTime = 0;
};

State s;

void ensureContext() {
  if (s.context) return;
  IMGUI_CHECKVERSION();
  s.context = ImGui::CreateContext();
  ImGui::SetCurrentContext(s.context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  io.BackendRendererName = "tsumugi";
  io.BackendPlatformName = "tsumugi";
  // Key indices are the virtual-key codes of the engine's messages.
  io.KeyMap[ImGuiKey_Tab] = 0x09;
  io.KeyMap[ImGuiKey_LeftArrow] = 0x25;
  io.KeyMap[ImGuiKey_RightArrow] = 0x27;
  io.KeyMap[ImGuiKey_UpArrow] = 0x26;
  io.KeyMap[ImGuiKey_DownArrow] = 0x28;
  io.KeyMap[ImGuiKey_PageUp] = 0x21;
  io.KeyMap[ImGuiKey_PageDown] = 0x22;
  io.KeyMap[ImGuiKey_Home] = 0x24;
  io.KeyMap[ImGuiKey_End] = 0x23;
  io.KeyMap[ImGuiKey_Insert] = 0x2D;
  io.KeyMap[ImGuiKey_Delete] = 0x2E;
  io.KeyMap[ImGuiKey_Backspace] = 0x08;
  io.KeyMap[ImGuiKey_Space] = 0x20;
  io.KeyMap[ImGuiKey_Enter] = 0x0D;
  io.KeyMap[ImGuiKey_Escape] = 0x1B;
  io.KeyMap[ImGuiKey_A] = 'A';
  io.KeyMap[ImGuiKey_C] = 'C';
  io.KeyMap[ImGuiKey_V] = 'V';
  io.KeyMap[ImGuiKey_X] = 'X';
  io.KeyMap[ImGuiKey_Y] = 'Y';
  io.KeyMap[ImGuiKey_Z] = 'Z';
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0.0f;
  style.PopupRounding = 0.0f;
  style.FrameRounding = 0.0f;
  style.WindowBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.Colors[ImGuiCol_PopupBg].w = 1.0f;
  s.lastTime = timeGetTime();
}

// The atlas holds ASCII and the characters the panels registered; a missing installed font
// leaves ImGui's own (ASCII only) so the interface still works.
bool ensureFont() {
  if (s.fontBuilt && !s.glyphsAdded) return true;
  if (s.fontFailed) return false;
  ImGuiIO& io = ImGui::GetIO();
  if (s.fontBuilt) {
    // Built again with the new characters: between frames, so no draw list holds the old one.
    io.Fonts->Clear();
    graphics::gpu::releaseTexture(s.fontTexture);
    s.fontBuilt = false;
  }
  s.glyphsAdded = false;
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
  builder.AddText(s.glyphText.c_str());
  ImVector<ImWchar> ranges;
  builder.BuildRanges(&ranges);
  s.glyphRanges.assign(ranges.begin(), ranges.end());
  int face = 0;
  std::string file = interfaceFontFile(face);
  ImFont* font = nullptr;
  if (!file.empty()) {
    ImFontConfig config;
    config.FontNo = face;
    config.OversampleH = 1;
    config.OversampleV = 1;
    font = io.Fonts->AddFontFromFileTTF(file.c_str(), kFontPixels, &config, s.glyphRanges.data());
  }
  if (!font) io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  auto texture = graphics::gpu::createTexture(width, height, graphics::gpu::Pixels::Rgba8, pixels);
  if (!texture) {
    s.fontFailed = true;
    return false;
  }
  s.fontTexture = *texture;
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(s.fontTexture.id)));
  io.Fonts->ClearTexData();
  io.Fonts->ClearInputData();
  s.fontBuilt = true;
  ++s.fontBuildCount;
  return true;
}

bool anyVisible() {
  for (const auto& e : s.panels) {
    if (e.panel.visible && e.panel.visible()) return true;
  }
  return false;
}

bool keyboardHeld() {
  for (const auto& e : s.panels) {
    if (e.keyboard && e.panel.visible && e.panel.visible() && e.keyboard()) return true;
  }
  return false;
}

bool isMouse(uint32_t m) {
  return m == WM_MOUSEMOVE || (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONUP) || m == WM_MOUSEWHEEL;
}

bool isButtonDown(uint32_t m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

// 0 left, 1 right, 2 middle; -1 for other messages.
int buttonIndex(uint32_t m) {
  switch (m) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return 1;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return 2;
    default:
      return -1;
  }
}

bool isKey(uint32_t m) {
  return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

// Letters, digits and the space typed as keys become characters here; the platform's typed
// text gives everything else, so neither is counted twice.
bool typedByKey(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

void applyKeyChar(ImGuiIO& io, uint32_t vk) {
  bool shift = io.KeysDown[0x10];
  if (io.KeyCtrl || io.KeyAlt) return;
  if (vk >= 'A' && vk <= 'Z') {
    io.AddInputCharacter(shift ? vk : vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9' && !shift) {
    io.AddInputCharacter(vk);
  } else if (vk == 0x20) {
    io.AddInputCharacter(' ');
  }
}

// Applies one message to ImGui's input state; true when it changed a button or key, which
// must then be seen by a frame before the next change.
bool apply(const Message& m) {
  ImGuiIO& io = ImGui::GetIO();
  if (isMouse(m.message)) {
    io.MousePos = ImVec2(static_cast<float>(static_cast<int16_t>(m.lParam & 0xFFFF)),
                         static_cast<float>(static_cast<int16_t>((m.lParam >> 16) & 0xFFFF)));
  }
  switch (m.message) {
    case WM_LBUTTONDOWN:
      io.MouseDown[0] = true;
      return true;
    case WM_LBUTTONUP:
      io.MouseDown[0] = false;
      return true;
    case WM_RBUTTONDOWN:
      io.MouseDown[1] = true;
      return true;
    case WM_RBUTTONUP:
      io.MouseDown[1] = false;
      return true;
    case WM_MBUTTONDOWN:
      io.MouseDown[2] = true;
      return true;
    case WM_MBUTTONUP:
      io.MouseDown[2] = false;
      return true;
    case WM_MOUSEWHEEL:
      io.MouseWheel +=
          static_cast<float>(static_cast<int16_t>((m.wParam >> 16) & 0xFFFF)) / kWheelDelta;
      return false;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
      uint32_t vk = static_cast<uint32_t>(m.wParam) & 0x1FF;
      io.KeysDown[vk] = down;
      io.KeyCtrl = io.KeysDown[0x11];
      io.KeyShift = io.KeysDown[0x10];
      io.KeyAlt = io.KeysDown[0x12];
      if (down) applyKeyChar(io, vk);
      // As in a desktop menu, Escape and Alt shut the open menus.
      if (down && s.popup && (vk == kEscape || vk == kAlt)) s.closeMenus = true;
      return true;
    }
    case WM_CHAR:
      if (!(m.text.size() == 1 && typedByKey(static_cast<unsigned char>(m.text[0])))) {
        io.AddInputCharactersUTF8(m.text.c_str());
      }
      return false;
    case WM_ACTIVATEAPP:
      if (m.wParam == 0) {
        for (bool& k : io.KeysDown) k = false;
        for (bool& b : io.MouseDown) b = false;
        io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
      }
      return false;
    default:
      return false;
  }
}

void recordWindows() {
  ImGuiContext& g = *s.context;
  s.windows.clear();
  for (ImGuiWindow* w : g.Windows) {
    if (!w->Active || w->Hidden || (w->Flags & ImGuiWindowFlags_Tooltip)) continue;
    bool bar = std::find(s.barsMarked.begin(), s.barsMarked.end(), w->ID) != s.barsMarked.end();
    s.windows.push_back({w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y, bar});
  }
  s.popup = g.OpenPopupStack.Size > 0;
  // A text field holding the keyboard as the frame ended (ImGui's own flag lags a frame behind
  // a field that a click has just left).
  s.wantText = g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}

Spot spotAt(int x, int y) {
  Spot spot = Spot::Game;
  for (const Rect& r : s.windows) {
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) {
      if (!r.bar) return Spot::Window;
      spot = Spot::Bar;
    }
  }
  return spot;
}

// Whether the interface keeps a mouse message it `wants`: a press goes where it is wanted and
// is remembered, a release goes where its press went.
bool settleButton(const Message& m, bool wants) {
  int button = buttonIndex(m.message);
  if (button < 0) return wants;
  bool& taken = s.buttonsTaken[button];
  if (isButtonDown(m.message)) {
    taken = wants;
    return wants;
  }
  bool mine = taken;
  taken = false;
  return mine;
}

void render(int windowWidth, int windowHeight) {
  ImDrawData* data = ImGui::GetDrawData();
  if (!data || data->CmdListsCount == 0) return;
  graphics::beginUi();
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      graphics::Rect clip{
          std::max(0, static_cast<int>(std::floor(cmd.ClipRect.x))),
          std::max(0, static_cast<int>(std::floor(cmd.ClipRect.y))),
          std::min(windowWidth, static_cast<int>(std::ceil(cmd.ClipRect.z))),
          std::min(windowHeight, static_cast<int>(std::ceil(cmd.ClipRect.w))),
      };
      graphics::drawUiTriangles(
          reinterpret_cast<const graphics::UiVertex*>(list->VtxBuffer.Data), list->VtxBuffer.Size,
          list->IdxBuffer.Data + cmd.IdxOffset, static_cast<int>(cmd.ElemCount),
          static_cast<unsigned>(reinterpret_cast<intptr_t>(cmd.TextureId)), clip);
    }
  }
  graphics::endUi();
}

}  // namespace

void addPanel(const std::string& name, Panel panel, std::function<bool()> keyboard) {
  for (auto& e : s.panels) {
    if (e.name == name) {
      e.panel = std::move(panel);
      e.keyboard = std::move(keyboard);
      return;
    }
  }
  s.panels.push_back({name, std::move(panel), std::move(keyboard)});
}

void addGlyphs(std::string_view utf8) {
  const char* at = utf8.data();
  const char* end = at + utf8.size();
  while (at < end) {
    unsigned int c = 0;
    int length = ImTextCharFromUtf8(&c, at, end);
    if (length <= 0) break;
    if (c >= 0x80 && s.glyphSet.insert(c).second) {
      s.glyphText.append(at, static_cast<size_t>(length));
      s.glyphsAdded = true;
    }
    at += length;
  }
}

void setModal(bool modal) {
  s.modal = modal;
  requestFrames();
}

void markBar() {
  if (ImGuiWindow* w = ImGui::GetCurrentWindowRead()) s.barsMarked.push_back(w->ID);
}

bool pointOnInterface(int x, int y) {
  return spotAt(x, y) != Spot::Game;
}

bool popupOpen() {
  return s.popup;
}

void requestFrames(int count) {
  s.framesWanted = std::max(s.framesWanted, count);
  invalidateWindow();
}

bool feed(const Message& m) {
  bool mouse = isMouse(m.message);
  if (!mouse && !isKey(m.message) && m.message != WM_CHAR && m.message != WM_ACTIVATEAPP) {
    return false;
  }
  ensureContext();
  if (!s.modal && !anyVisible()) {
    // Nothing to draw: the state is kept current for when something is shown.
    s.queue.clear();
    apply(m);
    return settleButton(m, false);
  }
  bool keys = s.wantText || keyboardHeld();
  // An open menu or a modal dialog takes every input, as a desktop menu loop does.
  bool takesAll = s.modal || s.popup;
  bool wanted = takesAll;
  bool relevant = takesAll;
  if (mouse) {
    int x = static_cast<int16_t>(m.lParam & 0xFFFF);
    int y = static_cast<int16_t>((m.lParam >> 16) & 0xFFFF);
    Spot spot = spotAt(x, y);
    bool on = spot != Spot::Game;
    bool held = s.buttonsTaken[0] || s.buttonsTaken[1] || s.buttonsTaken[2];
    // Moves are the game's as well. A bar opens its menus with the left button and leaves
    // the other buttons and the wheel to the game.
    wanted = m.message != WM_MOUSEMOVE && (takesAll || spot == Spot::Window ||
                                           (spot == Spot::Bar && m.message == WM_LBUTTONDOWN));
    // A press elsewhere takes the keyboard from an interface window; ImGui must see it.
    relevant = relevant || on || s.pointerOnInterface || held || (keys && isButtonDown(m.message));
    s.pointerOnInterface = on;
  } else if (m.message != WM_ACTIVATEAPP) {
    wanted = takesAll || keys;
    relevant = relevant || wanted || keys;
  }
  // A modal dialog keeps even the release of a press made before it came.
  bool mine = settleButton(m, wanted) || s.modal;
  relevant = relevant || mine;
  if (relevant || !s.queue.empty()) {
    s.queue.push_back(m);
    if (relevant) requestFrames();
  } else {
    apply(m);
  }
  return mine;
}

void drawOverlay(int windowWidth, int windowHeight) {
  bool shown = s.modal || anyVisible();
  if (!shown && s.queue.empty()) {
    s.windows.clear();
    s.popup = false;
    s.wantText = false;
    return;
  }
  ensureContext();
  if (!ensureFont()) return;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(windowWidth), static_cast<float>(windowHeight));
  uint32_t now = timeGetTime();
  io.DeltaTime = static_cast<float>(std::max<uint32_t>(now - s.lastTime, 1)) / 1000.0f;
  s.lastTime = now;
  while (!s.queue.empty()) {
    Message m = std::move(s.queue.front());
    s.queue.pop_front();
    if (apply(m)) break;
  }
  ImGui::NewFrame();
  s.barsMarked.clear();
  if (s.closeMenus) {
    s.closeMenus = false;
    if (s.context->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
  }
  if (shown) {
    for (const auto& e : s.panels) {
      if (e.panel.visible && e.panel.visible() && e.panel.draw) e.panel.draw();
    }
  }
  ImGui::Render();
  render(windowWidth, windowHeight);
  recordWindows();
  ++s.frames;
  if (s.framesWanted > 0) --s.framesWanted;
  if (!s.queue.empty() || s.framesWanted > 0) invalidateWindow();
}

int framesDrawn() {
  return s.frames;
}

int fontBuilds() {
  return s.fontBuildCount;
}

void resetUi() {
  if (s.context) ImGui::DestroyContext(s.context);
  graphics::gpu::releaseTexture(s.fontTexture);
  s = State{};
}

}  // namespace tsumugi::ui
