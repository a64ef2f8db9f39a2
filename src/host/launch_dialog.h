// The launch setting dialog that `screen` may open before the game window is first shown:
// window or full screen, the aspect, the window resolution among the ten sizes, whether to fit
// the window to it, whether to show the dialog again, and Start, End or the game's settings
// tool. It runs its own message loop on the main thread in the game window (titled like the
// dialog while it is open), drawn as a modal interface panel, and writes its choices straight
// into the settings record. The rules that choose and re-map the starting resolution are pure
// functions, kept apart for the tests. Main thread only.
#pragma once

#include <array>
#include <string>

#include "host/display_layout.h"

namespace tsumugi::host {

// Bit 0: re-evaluate the resolution list; bit 1: leave the dialog; bit 2: start the settings
// tool after leaving. Assigned whole (1, 2 or 6), never or-ed; kept for the process.
extern int launchDialogFlags;

// The largest size of the preset aspect (its first entry) that fits a screen of sw x sh.
Size maxFitSize(int screenWidth, int screenHeight, Size firstPreset);

struct StartingInputs {
  bool settingsFileExists = false;
  int gameWidth = 0;
  int referenceWidth = 0;
  int freeMemoryMB = 0;
  int videoMemoryMB = 0;
  int maxFitWidth = 0;
  int resolution = 0;  // Resolution before the dialog
  std::array<Size, 10> presets{};
};

struct StartingChoice {
  int resolution = 0;
  int windowWidth = -1;  // -1: WindowWidth stays as it is
};

// The resolution the dialog starts with (and, on a first start, the window width).
StartingChoice startingResolution(const StartingInputs& in);

// Resolution after the preset list was rebuilt for a new aspect or display.
int remapResolution(int resolution, bool aspectSwitchable, int screenAspect, int maxFitWidth);

// A preset's radio label: "%4dx%4d", with ":DBD" when the preset shows the game dot by dot.
std::string dialogPresetLabel(Size preset, int gameWidth, int referenceWidth, int screenFlags);

// Opens the dialog and runs it until Start, End, the close box, the settings tool or a quit.
// quitRequest is set when the game must not go on.
void runLaunchDialog(int width, int height, int referenceWidth, int flags);

void resetLaunchDialog();

}  // namespace tsumugi::host
