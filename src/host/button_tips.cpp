/*
 * Tracks at most one tool tip through a single file-local TipState that updateButtonTip advances
 * each pass. A change of button resets the rest point and rest clock, and any pointer movement
 * restarts the clock. After kTipDelayMs of rest the tip is shown. After kTipShownMs on screen it
 * is hidden and suppressed until the button changes or the pointer leaves every button. show
 * converts the text, registers its glyphs and a panel whose visibility reads ts.shown, then asks
 * for frames; drawTip places the tooltip inside the display.
 */
#include "host/button_tips.h"

#include <imgui.h>

#include <algorithm>

#include "platform/text_edge.h"
#include "ui/ui_layer.h"

namespace tsumugi::host {
namespace {

// The tip hangs below the pointer, clear of the arrow.
constexpr int kBelowPointer = 20;

// restX/restY/restSince hold where the pointer last stopped on the button and the engine time it
// stopped there.
struct TipState {
  int button = -1;
  std::string engineText;
  int restX = 0, restY = 0;
  uint32_t restSince = 0;
  bool shown = false;
  uint32_t shownSince = 0;
  bool suppressed = false;  // pressed or timed out: nothing until the pointer leaves
  ShownTip tip;
};

TipState ts;

void drawTip() {
  const ShownTip& tip = ts.tip;
  ImVec2 display = ImGui::GetIO().DisplaySize;
  ImVec2 padding = ImGui::GetStyle().WindowPadding;
  ImVec2 text = ImGui::CalcTextSize(tip.text.c_str());
  float w = text.x + 2 * padding.x, h = text.y + 2 * padding.y;
  // The upper bound is kept at 0 or more, so a tip wider than the display is pinned to the left
  // edge instead of giving clamp an inverted range.
  float x = std::clamp(static_cast<float>(tip.x), 0.0f, std::max(0.0f, display.x - w));
  float y = static_cast<float>(tip.y + kBelowPointer);
  // No room below the pointer: above it.
  if (y + h > display.y) y = std::max(0.0f, static_cast<float>(tip.y) - h);
  ImGui::SetNextWindowPos(ImVec2(x, y));
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(tip.text.c_str());
  ImGui::EndTooltip();
}

void show(int x, int y, uint32_t now) {
  ts.shown = true;
  ts.shownSince = now;
  ts.tip.text = platform::engineToUtf8(ts.engineText);
  ts.tip.x = x;
  ts.tip.y = y;
  ui::addGlyphs(ts.tip.text);
  ui::addPanel("button tip", {[] { return ts.shown; }, drawTip});
  ui::requestFrames();
}

void hide() {
  if (!ts.shown) return;
  ts.shown = false;
  ts.tip = ShownTip{};
  ui::requestFrames();
}

}  // namespace

void updateButtonTip(int button, const std::string& engineText, int x, int y, uint32_t now) {
  if (button < 0) {
    hide();
    ts.button = -1;
    ts.suppressed = false;
    return;
  }
  if (button != ts.button) {
    hide();
    ts.button = button;
    ts.suppressed = false;
    ts.restX = x;
    ts.restY = y;
    ts.restSince = now;
  }
  if (engineText.empty()) {
    hide();
    return;
  }
  if (ts.shown) {
    if (engineText != ts.engineText) {
      ts.engineText = engineText;
      // Changed text is re-shown at the same anchor with the old shownSince, so a text change does
      // not restart the timeout.
      show(ts.tip.x, ts.tip.y, ts.shownSince);
    }
    // The uint32_t subtraction still gives the elapsed time when the clock wraps between the two
    // readings.
    if (now - ts.shownSince >= kTipShownMs) {
      hide();
      ts.suppressed = true;
    }
    return;
  }
  ts.engineText = engineText;
  // Movement over the same button only restarts the rest clock; no tip appears on this step.
  if (x != ts.restX || y != ts.restY) {
    ts.restX = x;
    ts.restY = y;
    ts.restSince = now;
    return;
  }
  if (!ts.suppressed && now - ts.restSince >= kTipDelayMs) show(x, y, now);
}

void buttonTipPressed() {
  if (ts.button < 0) return;
  hide();
  ts.suppressed = true;
}

void hideButtonTip() {
  hide();
  ts.button = -1;
  ts.suppressed = false;
}

const ShownTip& shownButtonTip() {
  return ts.tip;
}

void resetButtonTip() {
  ts = TipState{};
}

}  // namespace tsumugi::host
