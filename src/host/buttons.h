// The script's buttons: 255 records, the ordered map that hit-testing and keyboard navigation
// walk (sprite buttons keyed by their sprite, rectangle buttons by -1, so rectangle buttons come
// first), the hover test and the choice of the next button for an arrow key, and the sprite
// side: a sprite button's rectangle from its sprite as drawn, and its hit test against the alpha
// of the picture under the pointer. The event poll owns the one table. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>

namespace tsumugi::host {

constexpr int kButtonCount = 255;

struct Button {
  int number = 0;
  int alphaThreshold = 0;
  int option = 0;
  int navFlags = 0;  // 1 up, 2 down, 4 left, 8 right: that arrow is given to the script
  int sprite = -1;
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int centreX = 0, centreY = 0;
  std::string tooltip;
};

enum NavDirection : int { kNavUp = 1, kNavDown = 2, kNavLeft = 4, kNavRight = 8 };

// Whether a sprite button is hot at game point (x, y): its sprite has an image that may be hit
// now and the alpha under the point reaches the threshold. Rectangle buttons need no hook.
using SpriteHitTest = std::function<bool(const Button& button, int x, int y)>;

class ButtonTable {
 public:
  static bool validNumber(int number) { return number >= 0 && number < kButtonCount; }

  // A rectangle button (sprite -1, threshold 0, no flags); the centre is the middle.
  void setRect(int number, int left, int right, int top, int bottom);
  // A sprite button keyed by its sprite.
  void setSprite(int number, const Button& record);
  // False when the button's sprite key is not in the map.
  bool setTooltip(int number, std::string text);
  void clear();
  // Removes the buttons keyed by this sprite number.
  void eraseSprite(int sprite);

  const Button& record(int number) const { return records_[number]; }
  bool empty() const { return map_.empty(); }

  // The first button hot at (x, y), walking the map in key order; -1 when none.
  int hitTest(int x, int y, const SpriteHitTest& spriteHit) const;
  // The button an arrow key moves to from `hovered` (-1: from the pointer at px, py), with
  // wrap-around; -1 when there is none.
  int navigate(int direction, int hovered, int px, int py, int gameWidth, int gameHeight) const;

 private:
  int navigatePass(int direction, int hovered, int px, int py, int gw, int gh,
                   bool overlapOnly) const;

  std::array<Button, kButtonCount> records_{};
  std::multimap<int, int> map_;  // sprite number (-1 for rectangles) -> button number
};

// A sprite button's record from `packed` (bits 0..7 alpha threshold, 8..11 option, 12..15
// navigation flags) and its sprite's current picture: the rectangle around the picture where it
// is drawn (position, anchor, scale, rotation) and its middle. False when the sprite has none.
bool spriteButtonRecord(int sprite, int packed, Button& out);
// The hover test of a sprite button: its sprite shows a picture and, with a threshold, the alpha
// of the picture's pixel under the point, found through the picture as it is drawn now (moved or
// scaled since the button was made), reaches it. A point off the picture is never hot.
bool spriteButtonHit(const Button& button, int x, int y);
// The sprite a button shows: -1 for a rectangle or erased button and while the sprite has no
// picture or is fully transparent.
int buttonSprite(const ButtonTable& table, int number);

}  // namespace tsumugi::host
