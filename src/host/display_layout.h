// Window geometry of the game: the ten window-size presets for the game's aspect, the source
// and destination rectangles of the five full-screen modes on a monitor, the largest window
// client that fits it, and the mapping between window client and game coordinates. Pure
// functions over sizes; the window module feeds them the monitor and frame sizes. Any thread.
#pragma once

#include <array>
#include <string>

#include "graphics/renderer.h"

namespace tsumugi::host {

using graphics::Rect;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The presets for a game of gw x gh: 4:3, 16:9 (the 4:3 list when screenAspect is 1), 3:4,
// 9:16 lists, or ten times the game size for any other aspect.
std::array<Size, 10> sizePresets(int gameWidth, int gameHeight, int screenAspect);
// "%4dx%4d".
std::string presetLabel(Size size);

// The display size full-screen mode 0 switches to: 1280x720, or 800x600 with screenAspect 1.
Size displayModeSize(int screenAspect);

struct ModeRects {
  std::array<Rect, 5> source;  // mode 0 has none (all zero)
  std::array<Rect, 5> dest;    // in monitor coordinates from its top left
  int zoomMinX = 0;            // mode 4's overflow: zoomOffset lies in [min, 0]
  int zoomMinY = 0;
};

// Rectangles of modes 1..4 for a monitor of mw x mh.
ModeRects chooseModeRects(int monitorWidth, int monitorHeight, int gameWidth, int gameHeight);

// The largest window client keeping the game aspect whose window (client plus frame fw x fh)
// fits the monitor.
Size largestClient(int monitorWidth, int monitorHeight, int gameWidth, int gameHeight,
                   int frameWidth, int frameHeight);

// The client width a player's drag of a window edge settles on: no narrower than the smallest
// preset and no wider than `fit`, the largest client that fits the monitor (which wins on a
// monitor too small for every preset).
int limitDraggedWidth(int width, const std::array<Size, 10>& presets, Size fit);

// Client coordinates to game coordinates through the destination rectangle the game image
// fills, and back.
void clientToGame(const Rect& dest, int gameWidth, int gameHeight, int x, int y, int& gx, int& gy);
void gameToClient(const Rect& dest, int gameWidth, int gameHeight, int gx, int gy, int& x, int& y);

}  // namespace tsumugi::host
