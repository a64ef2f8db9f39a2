// The interface layer: menus, dialogs, tool tips and the Find window, drawn with Dear ImGui
// over the game picture by the renderer's interface path. It owns the ImGui context, the font
// atlas (built from an installed font holding the Chinese and Japanese interface texts, only
// when something is first shown) and the queue through which the engine's own message records
// reach ImGui, so real and scripted input drive the interface alike. Each queued button or key
// change gets a frame of its own, so a press and release that arrive together are still seen
// as a click.
//
// Panels (the host's menus, dialogs and tips) register a visibility test and a drawer; the
// layer asks for frames (a repaint of the window) while a panel is shown and input is pending.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/messages.h"

namespace tsumugi::ui {

struct Panel {
  std::function<bool()> visible;  // whether the panel shows anything now
  std::function<void()> draw;     // ImGui calls, inside a frame
};
// Adds a panel, or replaces the one added before under the same name. `keyboard` says whether
// the panel holds the keyboard now (a modeless window with the focus): key messages then go to
// the interface before the game sees them. Null: never.
void addPanel(const std::string& name, Panel panel, std::function<bool()> keyboard = nullptr);

// Characters the font must hold (UTF-8); ASCII is always there. Characters the atlas lacks make
// the next frame build it again, so texts set while the game runs (tool tips) show whole.
void addGlyphs(std::string_view utf8);

// While modal, every input message belongs to the interface.
void setModal(bool modal);

// Marks the window being drawn (inside a panel's drawer) as a menu bar: while no menu is open,
// only a left press on it is the interface's, and the other buttons and the wheel stay the
// game's.
void markBar();

// Gives an engine message to the interface. True when the message is the interface's (a press
// or wheel turn over one of its windows, a left press on a bar, anything while a menu or a
// modal dialog is open, keys while a text field or window holds the keyboard, the release of a
// press it took): the game must not see it. A release goes where its press went.
bool feed(const platform::Message& message);

// Whether a point of the window lies on an interface window of the last frame, and whether a
// popup (an open menu) is showing.
bool pointOnInterface(int x, int y);
bool popupOpen();

// Asks for frames: the window is repainted until the interface has settled.
void requestFrames(int count = 2);

// Draws the interface into the bound window target; the renderer's overlay drawer.
void drawOverlay(int windowWidth, int windowHeight);

// Frames the interface drew, and times the font atlas was built (tests).
int framesDrawn();
int fontBuilds();

// Drops the panels, the context and the font texture (the device must still exist when a
// texture was made).
void resetUi();

}  // namespace tsumugi::ui
