#include "host/take_over_window.h"

#include <imgui.h>

#include <cstdio>

#include "core/errors.h"
#include "core/event_pump.h"
#include "core/process_state.h"
#include "host/bilingual_text.h"
#include "host/input_session.h"
#include "host/window.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/message_box.h"
#include "platform/video.h"
#include "ui/ui_layer.h"

namespace tsumugi::host {
namespace {

using namespace platform;

constexpr Text kTitle{u8"Setting take over", u8"设置继承"};
constexpr Text kColumn{u8"Games that can take over settings", u8"可以继承设置的游戏"};
constexpr Text kOk{u8"Ok", u8"确定"};
constexpr Text kEnd{u8"End", u8"结束"};
constexpr Text kGiveUp{u8"Do not you have to take over handover?", u8"确定要放弃继承游戏设置吗？"};
// Follows a double quote and the chosen name.
constexpr Text kInherit{u8"\"Would you like to inherit the settings?",
                        u8"\" 确定继承这个游戏的设置？"};

// The list and the buttons below it, in 96-DPI units.
constexpr int kListWidth = 240;
constexpr int kListHeight = 300;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 20;
constexpr int kClientHeight = kListHeight + kButtonHeight + 8;

struct TakeOverWindow {
  bool open = false;
  std::vector<std::string> names;
  int selected = -1;
  bool okPressed = false;
  double dpiX = 1.0, dpiY = 1.0;
  std::string pressed;  // a scripted press waiting for the next frame
};

TakeOverWindow win;
bool dispatched = false;

float sx(double v) {
  return static_cast<float>(static_cast<int>(v * win.dpiX + 0.5));
}
float sy(double v) {
  return static_cast<float>(static_cast<int>(v * win.dpiY + 0.5));
}

bool names(const Text& text, const std::string& label) {
  return label == reinterpret_cast<const char*>(text.english) ||
         label == reinterpret_cast<const char*>(text.native);
}

// A push button; a scripted press names it by either of its texts.
bool button(const Text& text, int x) {
  bool scripted = !win.pressed.empty() && names(text, win.pressed);
  if (scripted) win.pressed.clear();
  ImGui::SetCursorPos(ImVec2(sx(x), sy(kListHeight)));
  return ImGui::Button(pick(text), ImVec2(sx(kButtonWidth), sy(kButtonHeight))) || scripted;
}

void drawWindow() {
  // A scripted press of a row selects it, as a click would.
  for (size_t i = 0; i < win.names.size() && !win.pressed.empty(); ++i) {
    if (win.names[i] == win.pressed) {
      win.selected = static_cast<int>(i);
      win.pressed.clear();
    }
  }
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(240, 240, 240, 255));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("##take over", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();

  constexpr ImGuiTableFlags kListFlags = ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
  if (ImGui::BeginTable("##games", 1, kListFlags, ImVec2(sx(kListWidth), sy(kListHeight)))) {
    ImGui::TableSetupColumn(pick(kColumn));
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableHeadersRow();
    for (size_t i = 0; i < win.names.size(); ++i) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::PushID(static_cast<int>(i));
      const bool selected = win.selected == static_cast<int>(i);
      if (ImGui::Selectable(win.names[i].c_str(), selected, ImGuiSelectableFlags_SpanAllColumns)) {
        win.selected = static_cast<int>(i);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (button(kOk, 35)) win.okPressed = true;
  if (button(kEnd, 125)) core::quitRequest = 1;
  if (!win.pressed.empty()) {
    std::fprintf(stderr, "[%s] no button or game \"%s\"\n", pick(kTitle), win.pressed.c_str());
    win.pressed.clear();
  }
  ImGui::End();
}

// The window procedure while the window's loop runs.
void windowProcedure(Message& m) {
  dispatched = true;
  if (handleDialogMessage(m, win.pressed)) return;
  // The close box ends the game, as "End" does.
  if (m.message == WM_CLOSE) core::quitRequest = 1;
  m.message = WM_NULL;
}

// A headless run keeps the window only while its scripted input will still press a button or
// pick a game there; otherwise it chooses none, as an unanswered headless box does.
bool unattended() {
  if (!headlessVideo() || !win.pressed.empty()) return false;
  std::vector<std::string> labels = win.names;
  for (const Text* t : {&kOk, &kEnd}) {
    labels.emplace_back(reinterpret_cast<const char*>(t->english));
    labels.emplace_back(reinterpret_cast<const char*>(t->native));
  }
  return !scriptedPressPending(labels);
}

enum class OkAnswer { Chosen, NoneChosen, BackToList };

// "Ok": the choice, or the lack of one, is confirmed before the window closes.
OkAnswer confirmOk() {
  if (win.selected < 0) {
    return core::interfaceBox(BoxKind::Confirm, pick(kGiveUp)) == IDYES ? OkAnswer::NoneChosen
                                                                        : OkAnswer::BackToList;
  }
  std::string question = "\"" + win.names[static_cast<size_t>(win.selected)] + pick(kInherit);
  if (core::interfaceBox(BoxKind::Confirm, question) == IDYES) return OkAnswer::Chosen;
  win.selected = -1;
  return OkAnswer::BackToList;
}

}  // namespace

std::string runTakeOverWindow(const std::vector<std::string>& candidates) {
  win = TakeOverWindow{};
  win.names = candidates;
  displayDpiScale(win.dpiX, win.dpiY);
  for (const Text* t : {&kTitle, &kColumn, &kOk, &kEnd}) ui::addGlyphs(pick(*t));
  for (const std::string& name : win.names) ui::addGlyphs(name);

  if (!createMainWindow()) return {};
  ui::addPanel("take over", {[] { return win.open; }, drawWindow});
  std::string chosen;
  if (beginDialogWindow(pick(kTitle), static_cast<int>(sx(kListWidth)),
                        static_cast<int>(sy(kClientHeight)))) {
    win.open = true;
    ui::setModal(true);
    core::setWindowProcedure(windowProcedure);
    for (;;) {
      dispatched = false;
      core::currentMessage.message = WM_NULL;
      if (!core::pumpOne()) core::quitRequest = 1;
      if (core::quitRequest != 0) break;
      if (dispatched) continue;
      if (win.okPressed) {
        win.okPressed = false;
        OkAnswer answer = confirmOk();
        if (answer == OkAnswer::Chosen) chosen = win.names[static_cast<size_t>(win.selected)];
        if (answer != OkAnswer::BackToList) break;
        ui::requestFrames();
        continue;
      }
      if (unattended()) break;
      sleepMs(1);
    }
    useGameWindowProcedure();
    ui::setModal(false);
    win.open = false;
    endDialogWindow();
  }
  // The window and its renderer were made before the settings were read; `screen` makes them
  // again from the settings this choice brings.
  discardMainWindow();
  win = TakeOverWindow{};
  return core::quitRequest != 0 ? std::string() : chosen;
}

}  // namespace tsumugi::host
