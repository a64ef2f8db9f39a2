// The tool tip of the script's buttons (`setBtnTool`): the text of the button under the
// pointer, shown once the pointer has rested on the button for a moment, below the pointer, and
// taken away when the pointer leaves the button, a mouse button is pressed, the buttons are
// cleared or it has been up for a while. Drawn as an interface panel; the event poll drives it
// once per pass, so a tip appears in an idle loop too (it asks the window for a repaint).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace tsumugi::host {

// How long the pointer rests before the tip shows, and how long the tip stays.
constexpr uint32_t kTipDelayMs = 500;
constexpr uint32_t kTipShownMs = 5000;

// One step: `button` is the button under the pointer (-1: none), `engineText` its tip (empty:
// none, or the button has not been entered yet), the pointer in window client coordinates,
// `now` the engine clock.
void updateButtonTip(int button, const std::string& engineText, int pointerX, int pointerY,
                     uint32_t now);
// A mouse button went down: the tip goes and stays away until the pointer leaves the button.
void buttonTipPressed();
// The buttons were cleared.
void hideButtonTip();

// The tip on screen: its text (UTF-8, empty when none is shown) and where it is anchored.
struct ShownTip {
  std::string text;
  int x = 0;
  int y = 0;
};
const ShownTip& shownButtonTip();

void resetButtonTip();

}  // namespace tsumugi::host
