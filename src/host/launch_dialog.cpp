/*
 * Runs the launch settings dialog as a modal ImGui panel with its own message loop, and holds the
 * rules it uses to choose and remap resolutions. runLaunchDialog fills the shared dlg state,
 * builds the size presets, applies startingResolution to the settings, registers drawDialog as a
 * panel shown while dlg.open is set, and swaps in dialogProcedure. drawDialog writes choices
 * straight into the game settings. Both drawDialog and dialogProcedure ask the loop for work
 * through the bits of launchDialogFlags: 1 rebuilds the presets and remaps the resolution, 2 ends
 * the loop, and 4 starts the settings tool afterwards. Scripted presses reach the buttons through
 * dlg.pressed.
 */
#include "host/launch_dialog.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/event_pump.h"
#include "core/process_state.h"
#include "host/bilingual_text.h"
#include "host/input_session.h"
#include "host/system_report.h"
#include "host/window.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "platform/video.h"
#include "settings/game_settings.h"
#include "settings/save_location.h"
#include "ui/ui_layer.h"

namespace tsumugi::host {

// Bits the dialog sets for its loop: 1 re-evaluate, 2 close, 4 start the settings tool; 6 both
// closes and starts the tool.
int launchDialogFlags = 0;

namespace {

using namespace platform;

constexpr Text kTitle{u8"Launch setting", u8"启动设置"};
constexpr Text kScreenMode{u8"Screen Mode", u8"显示模式"};
constexpr Text kWindow{u8"Window", u8"窗口"};
constexpr Text kFullScreen{u8"FullScreen", u8"全屏"};
constexpr Text kWide{u8"16:9 rate", u8"16 : 9"};
constexpr Text kStandard{u8"4:3 rate", u8"4 : 3"};
constexpr Text kResolution{u8"Screen resolution", u8"屏幕分辨率"};
constexpr Text kFit{u8"Fit window size to screen resolution at startup",
                    u8"窗口大小匹配启动时的分辨率"};
constexpr Text kNote{
    u8"Please note that high specs are required for PC at high resolution.\n"
    u8"DBD(Dot By Dot) is to display one pixel of the image on one dot of the "
    u8"display.",
    u8"请注意：高分辨率通常需要高规格的显示器支持，请务必注意。\n"
    u8"DBD(Dot By Dot)指图像没有经过任何缩放地显示在屏幕上。"};
constexpr Text kSetting{u8"Setting", u8"高级设置"};
constexpr Text kStart{u8"Start", u8"启动"};
constexpr Text kEnd{u8"End", u8"结束"};
constexpr Text kShowAgain{u8"Also display at next startup", u8"下回启动时继续显示该设置界面"};
constexpr Text kDbdTip{u8"On your display you will be DBD at full screen",
                       u8"您的显示器在全屏模式下会自动启用DBD模式(Dot By Dot)"};

// The game's settings tool: an executable named like this in the game folder.
constexpr const char* kSettingTool = "Setting";

// Client size of the dialog in 96-DPI units.
constexpr int kDialogWidth = 530;
constexpr int kDialogHeight = 200;

// All of one dialog's state; runLaunchDialog and resetLaunchDialog replace it whole.
struct Dialog {
  bool open = false;
  // flags comes from the caller: bit 1 marks the reference width as DBD, bit 4 hides the fit
  // checkbox, and bit 8 fixes the aspect.
  int gameWidth = 0, gameHeight = 0, referenceWidth = 0, flags = 0;
  bool aspectSwitchable = true;
  bool settingTool = false;
  double dpiX = 1.0, dpiY = 1.0;
  // Ten presets for the current aspect, with each label at the same index as its preset.
  std::array<Size, 10> presets{};
  std::array<std::string, 10> labels;
  // The largest size with the first preset's shape that fits the display; presets larger than this
  // are drawn disabled.
  Size maxFit;
  int dbdTip = -1;      // the preset radio that carries the tool tip
  std::string pressed;  // a scripted press waiting for the next frame
};

Dialog dlg;

settings::GameSettings& gs() {
  return settings::gameSettings();
}

// Scales 96-DPI units to pixels, rounding half up: 530 at a scale of 1.25 is 662.5, which becomes
// 663.
int sx(double v) {
  return static_cast<int>(v * dlg.dpiX + 0.5);
}
int sy(double v) {
  return static_cast<int>(v * dlg.dpiY + 0.5);
}

Size primaryFit() {
  DisplayRect screen = displayOf(nullptr);
  return maxFitSize(screen.width, screen.height, dlg.presets[0]);
}

// Rebuilds the presets and labels for the current ScreenAspect. The tip index is recomputed only
// when withTip is set, so a re-evaluation keeps the index found at start.
void buildPresets(bool withTip) {
  dlg.presets = sizePresets(dlg.gameWidth, dlg.gameHeight, gs().ScreenAspect);
  dlg.maxFit = primaryFit();
  for (int i = 0; i < 10; ++i) {
    dlg.labels[i] = dialogPresetLabel(dlg.presets[i], dlg.gameWidth, dlg.referenceWidth, dlg.flags);
  }
  if (!withTip) return;
  dlg.dbdTip = -1;
  const WindowState& w = window();
  // With bit 1 set, the tip goes to a reference-width preset whose size plus the window frame
  // exceeds the monitor in both directions; when several match, the last one wins.
  for (int i = 0; i < 10; ++i) {
    const Size& p = dlg.presets[i];
    if ((dlg.flags & 1) && p.width == dlg.referenceWidth &&
        w.monitor.width < p.width + w.frameWidth && w.monitor.height < p.height + w.frameHeight) {
      dlg.dbdTip = i;
    }
  }
}

// After an aspect change, the chosen width moves to its partner in the new list, limited by the
// new fit width.
void reevaluate() {
  buildPresets(false);
  gs().Resolution =
      remapResolution(gs().Resolution, dlg.aspectSwitchable, gs().ScreenAspect, dlg.maxFit.width);
}

// A group box: a frame with its title over the top edge.
void groupBox(const char* title, int x, int y, int w, int h) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 origin = ImGui::GetWindowPos();
  ImU32 line = ImGui::GetColorU32(ImGuiCol_Border);
  // The frame's top edge runs through the middle of the title's height, so the title sits across
  // the edge.
  float top = origin.y + sy(y) + ImGui::GetFontSize() * 0.5f;
  draw->AddRect(ImVec2(origin.x + sx(x), top), ImVec2(origin.x + sx(x + w), origin.y + sy(y + h)),
                line);
  ImVec2 size = ImGui::CalcTextSize(title);
  ImVec2 at(origin.x + sx(x + 8), origin.y + sy(y));
  // A patch of window background behind the title hides the frame line under it.
  draw->AddRectFilled(at, ImVec2(at.x + size.x + 4, at.y + size.y),
                      ImGui::GetColorU32(ImGuiCol_WindowBg));
  draw->AddText(ImVec2(at.x + 2, at.y), ImGui::GetColorU32(ImGuiCol_Text), title);
}

void place(int x, int y) {
  ImGui::SetCursorPos(ImVec2(static_cast<float>(sx(x)), static_cast<float>(sy(y))));
}

// The pushed ID keeps each radio distinct even when two labels read the same.
bool radio(const char* label, int id, bool checked) {
  ImGui::PushID(id);
  bool clicked = ImGui::RadioButton(label, checked);
  ImGui::PopID();
  return clicked;
}

// A push button; a scripted press names it by either of its texts.
bool button(const Text& text) {
  // A pending scripted press that names this button by either of its texts counts as one click and
  // is cleared, so it fires only once.
  bool scripted =
      !dlg.pressed.empty() && (dlg.pressed == reinterpret_cast<const char*>(text.english) ||
                               dlg.pressed == reinterpret_cast<const char*>(text.native));
  if (scripted) dlg.pressed.clear();
  // ImGui::Button is called before the scripted test, so the button is still drawn in the frame
  // where a scripted press takes it.
  return ImGui::Button(pick(text),
                       ImVec2(static_cast<float>(sx(80)), static_cast<float>(sy(20)))) ||
         scripted;
}

// Draws one frame of the dialog over the whole display; closing is left to the loop through
// launchDialogFlags.
void drawDialog() {
  settings::GameSettings& s = gs();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(240, 240, 240, 255));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, 1));
  ImGui::Begin("##launch", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  // The background colour is read when Begin runs, so it can be popped at once; the frame padding
  // stays pushed until after the buttons.
  ImGui::PopStyleColor();

  groupBox(pick(kScreenMode), 10, 10, 510, 40);
  place(20, 30);
  if (radio(pick(kWindow), 1, s.FullScreen == 0)) s.FullScreen = 0;
  place(120, 30);
  if (radio(pick(kFullScreen), 2, s.FullScreen == 1)) s.FullScreen = 1;
  if (dlg.aspectSwitchable) {
    place(320, 30);
    if (radio(pick(kWide), 3, s.ScreenAspect == 0)) {
      s.ScreenAspect = 0;
      // Switching aspect asks the loop to rebuild the presets and remap the resolution.
      launchDialogFlags = 1;
    }
    place(420, 30);
    if (radio(pick(kStandard), 4, s.ScreenAspect == 1)) {
      s.ScreenAspect = 1;
      launchDialogFlags = 1;
    }
  }

  groupBox(pick(kResolution), 10, 60, 510, 110);
  for (int i = 0; i < 10; ++i) {
    const Size& p = dlg.presets[i];
    // Presets larger than the fit size are shown but cannot be chosen.
    bool enabled = p.width <= dlg.maxFit.width && p.height <= dlg.maxFit.height;
    place(20 + 100 * (i % 5), 80 + 20 * (i / 5));
    ImGui::BeginDisabled(!enabled);
    // A choice is stored as a width only, and the radio whose preset has that width is drawn
    // checked.
    if (radio(dlg.labels[i].c_str(), 10 + i, s.Resolution == p.width)) s.Resolution = p.width;
    ImGui::EndDisabled();
    // AllowWhenDisabled lets the DBD tip show even on a disabled preset.
    if (i == dlg.dbdTip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::SetTooltip("%s", pick(kDbdTip));
    }
  }
  if ((dlg.flags & 4) == 0) {
    place(20, 120);
    bool fit = s.ResolutionWindow != 0;
    if (ImGui::Checkbox(pick(kFit), &fit)) s.ResolutionWindow = fit ? 1 : 0;
  }
  place(20, 140);
  ImGui::PushTextWrapPos(static_cast<float>(sx(20 + 498)));
  ImGui::TextUnformatted(pick(kNote));
  ImGui::PopTextWrapPos();

  if (dlg.settingTool) {
    place(240, 175);
    if (button(kSetting)) launchDialogFlags = 6;
    place(10, 178);
    bool again = s.StartingSetUp != 0;
    if (ImGui::Checkbox(pick(kShowAgain), &again)) s.StartingSetUp = again ? 1 : 0;
  }
  place(350, 175);
  if (button(kStart)) launchDialogFlags = 2;
  place(440, 175);
  // End closes the dialog and also asks the game to quit.
  if (button(kEnd)) {
    launchDialogFlags = 2;
    core::quitRequest = 1;
  }
  ImGui::PopStyleVar();
  // A press still pending after every button was drawn matched none of them (for example Setting
  // when the tool is absent), so it is reported and dropped.
  if (!dlg.pressed.empty()) {
    std::fprintf(stderr, "[%s] no button \"%s\"\n", pick(kTitle), dlg.pressed.c_str());
    dlg.pressed.clear();
  }
  ImGui::End();
}

// Set by dialogProcedure so the loop knows that a message was dispatched on this pass.
bool dispatched = false;

// The dialog's window procedure while its loop runs.
void dialogProcedure(Message& m) {
  dispatched = true;
  // Messages that handleDialogMessage takes, with dlg.pressed passed to it, stop here; the rest
  // are handled below.
  if (handleDialogMessage(m, dlg.pressed)) return;
  switch (m.message) {
    case WM_CLOSE:
      core::quitRequest = 1;
      launchDialogFlags = 2;
      break;
    case WM_DISPLAYCHANGE:
      // The sizes that fit may have changed: the list is evaluated again, re-map and all.
      launchDialogFlags = 1;
      break;
    default:
      break;
  }
  // Every message that reaches this point leaves as WM_NULL.
  m.message = WM_NULL;
}

bool settingsFileExists() {
  std::error_code ec;
  const std::filesystem::path& path = settings::settingsPath();
  // The error_code overload keeps a failed check from throwing, and an empty path counts as no
  // file.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

void startSettingTool() {
  // The tool's first argument is the file name of the game's first argument, or tsumugi when there
  // are none; LC=0 is added when nativeLanguage is 0.
  std::vector<std::string> args{std::filesystem::path(core::gameArguments.empty()
                                                          ? std::string("tsumugi")
                                                          : core::gameArguments[0])
                                    .filename()
                                    .string()};
  if (core::nativeLanguage == 0) args.push_back("LC=0");
  // A failure to start the tool is not reported; the game still stops.
  (void)startProgram(core::programFolder / kSettingTool, args);
  // The game quits whether or not the tool started.
  core::quitRequest = 1;
}

}  // namespace

// Finds the largest size with first's proportions that fits inside sw by sh. For a 1920x1200
// screen and a 1280x720 first preset, 1200/720 = 1.67 exceeds 1920/1280 = 1.5, so h =
// 1920*720/1280 = 1080 and the width is 1080*1280/720 = 1920. A non-positive first returns the
// whole screen.
Size maxFitSize(int sw, int sh, Size first) {
  if (first.width <= 0 || first.height <= 0) return {sw, sh};
  int h = sh;
  if (static_cast<double>(sh) / first.height > static_cast<double>(sw) / first.width) {
    // The 64-bit products keep large screens from overflowing int.
    h = static_cast<int>(static_cast<int64_t>(sw) * first.height / first.width);
  }
  return {static_cast<int>(static_cast<int64_t>(h) * first.width / first.height), h};
}

// A window width is chosen only when there is no settings file; otherwise windowWidth keeps
// StartingChoice's default, and the caller writes it only when it is non-negative.
StartingChoice startingResolution(const StartingInputs& in) {
  StartingChoice out;
  int c = in.resolution;
  if (!in.settingsFileExists) {
    // This needs a game width other than the reference width, at least 2000 MB of free memory and
    // at least 256 MB of video memory; failing any of these, the window takes the game's width.
    if (in.gameWidth != in.referenceWidth && in.freeMemoryMB >= 2000 && in.videoMemoryMB >= 256) {
      int limit = std::min(in.maxFitWidth, 1366);
      int below = -1;
      for (const Size& p : in.presets) {
        // Among the presets below min(fit width, 1366), the last one in list order wins.
        if (p.width < limit) below = p.width;
      }
      c = below >= 0 ? below : in.resolution;
      // A smaller saved resolution is kept over a pick below 1280: a saved 800 against a pick of
      // 1024 keeps 800.
      if (in.resolution < c && c < 1280) c = in.resolution;
      out.windowWidth = c;
    } else {
      out.windowWidth = in.gameWidth;
    }
  }
  bool isPreset = false;
  // A width that matches no preset falls back to the game's width.
  for (const Size& p : in.presets) isPreset = isPreset || p.width == c;
  out.resolution = isPreset ? c : in.gameWidth;
  return out;
}

// Maps a width between the aspect lists. With switching allowed and aspect 0, the widths 400, 1200
// and 1400 move up to 480, 1280 and 1440. Otherwise widths move down, to the larger partner only
// when the fit width w holds it: 1920 with w at 1600 gives 1600, and with w at 1500 gives 1440.
int remapResolution(int r, bool aspectSwitchable, int screenAspect, int w) {
  if (aspectSwitchable && screenAspect == 0) {
    switch (r) {
      case 400:
        return 480;
      case 1200:
        return 1280;
      case 1400:
        return 1440;
      default:
        return r;
    }
  }
  switch (r) {
    case 480:
      return 400;
    case 1024:
      return w >= 1024 ? 1024 : 640;
    case 1280:
      return w >= 1280 ? 1280 : 960;
    case 1366:
      return w >= 1280 ? 1280 : 1024;
    case 1600:
      return w >= 1440 ? 1440 : 1200;
    case 1920:
      return w >= 1600 ? 1600 : 1440;
    default:
      return r;
  }
}

// A preset at the game's width, or at the reference width when flags bit 1 is set, is marked :DBD.
std::string dialogPresetLabel(Size preset, int gameWidth, int referenceWidth, int flags) {
  std::string label = presetLabel(preset);
  if (preset.width == gameWidth || ((flags & 1) && preset.width == referenceWidth)) {
    label += ":DBD";
  }
  return label;
}

void runLaunchDialog(int width, int height, int referenceWidth, int flags) {
  settings::GameSettings& s = gs();
  // Starting from a blank Dialog drops all state from an earlier run, a pending press included.
  dlg = Dialog{};
  dlg.gameWidth = width;
  dlg.gameHeight = height;
  dlg.referenceWidth = referenceWidth;
  dlg.flags = flags;
  dlg.aspectSwitchable = (flags & 8) == 0;
  dlg.settingTool = isExecutableFile(core::programFolder / kSettingTool);
  displayDpiScale(dlg.dpiX, dlg.dpiY);
  // The presets and the fit size must exist before startingResolution, which reads both.
  buildPresets(true);

  StartingInputs in;
  in.settingsFileExists = settingsFileExists();
  in.gameWidth = width;
  in.referenceWidth = referenceWidth;
  in.freeMemoryMB = freeMemoryMB;
  in.videoMemoryMB = videoMemoryMB;
  in.maxFitWidth = dlg.maxFit.width;
  in.resolution = s.Resolution;
  in.presets = dlg.presets;
  StartingChoice start = startingResolution(in);
  // The window width is written only when startingResolution chose one.
  if (start.windowWidth >= 0) s.WindowWidth = start.windowWidth;
  s.Resolution = start.resolution;

  for (const Text* t :
       {&kTitle, &kScreenMode, &kWindow, &kFullScreen, &kWide, &kStandard, &kResolution, &kFit,
        &kNote, &kSetting, &kStart, &kEnd, &kShowAgain, &kDbdTip}) {
    // Glyphs of each text in the chosen language are added, so the font can draw them.
    ui::addGlyphs(pick(*t));
  }
  ui::addPanel("launch dialog", {[] { return dlg.open; }, drawDialog});
  // If the dialog window cannot be opened, the adjusted settings stand and the loop never runs.
  if (!beginDialogWindow(pick(kTitle), sx(kDialogWidth), sy(kDialogHeight))) return;

  dlg.open = true;
  ui::setModal(true);
  core::setWindowProcedure(dialogProcedure);
  // A headless run keeps the dialog open only while its scripted input will press one of the
  // dialog's buttons; otherwise Start is taken, as a headless message box takes its default.
  auto unattended = [] {
    if (!headlessVideo()) return false;
    std::vector<std::string> labels;
    for (const Text* t : {&kSetting, &kStart, &kEnd}) {
      labels.emplace_back(reinterpret_cast<const char*>(t->english));
      labels.emplace_back(reinterpret_cast<const char*>(t->native));
    }
    // A press already waiting for the next frame also keeps the dialog open, since drawDialog has
    // yet to take it.
    return !dlg.pressed.empty() ? false : !scriptedPressPending(labels);
  };
  for (;;) {
    dispatched = false;
    core::currentMessage.message = WM_NULL;
    if (!core::pumpOne()) {
      // The system asked the program to end: the game does not start.
      core::quitRequest = 1;
      break;
    }
    // Messages are drained first; the flags and the headless check run only on a pass where
    // nothing was dispatched.
    if (dispatched) continue;
    if (launchDialogFlags & 1) {
      reevaluate();
      // Bit 1 is cleared once the work is done, and frames are requested so the new list gets
      // drawn.
      launchDialogFlags &= ~1;
      ui::requestFrames();
      continue;
    }
    if (launchDialogFlags & 2) break;
    if (unattended()) {
      launchDialogFlags = 2;
      break;
    }
    // With nothing to do, the 1 ms sleep keeps the loop from spinning.
    sleepMs(1);
  }
  // The game's procedure comes back before the dialog window closes; the tool starts only after
  // that, and startSettingTool also sets the quit request.
  useGameWindowProcedure();
  ui::setModal(false);
  dlg.open = false;
  endDialogWindow();
  if (launchDialogFlags & 4) startSettingTool();
}

// Clears the flags and all dialog state, including the tip index and any pending press.
void resetLaunchDialog() {
  launchDialogFlags = 0;
  dlg = Dialog{};
}

}  // namespace tsumugi::host
