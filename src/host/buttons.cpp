/*
 * Keeps button records indexed by number, plus a multimap from sprite key to number. setRect and
 * setSprite first drop any map entry for the number, so each number has at most one entry. hitTest
 * and navigate walk the map in key order, and rectangle buttons (key -1) come before sprite
 * buttons. A sprite button counts as hot only through the spriteHit hook, which spriteButtonHit
 * can fill by reading the alpha of the sprite's front picture. spriteButtonRecord derives a sprite
 * button's rectangle from the four drawn corners of its current slot.
 */
#include "host/buttons.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "graphics/sprite.h"
#include "image/image.h"
#include "settings/game_settings.h"

namespace tsumugi::host {
namespace {

// The map is keyed by sprite, not by button number, so the number is found by a full scan; erase
// returns the following iterator.
void removeButtonFromMap(std::multimap<int, int>& map, int number) {
  for (auto it = map.begin(); it != map.end();) {
    it = it->second == number ? map.erase(it) : std::next(it);
  }
}

}  // namespace

void ButtonTable::setRect(int number, int left, int right, int top, int bottom) {
  if (!validNumber(number)) return;
  removeButtonFromMap(map_, number);
  Button& b = records_[number];
  b = Button{};
  b.number = number;
  b.left = left;
  b.right = right;
  b.top = top;
  b.bottom = bottom;
  // The centre uses integer division: left 10 and right 21 give 10 + 5 = 15.
  b.centreX = left + (right - left) / 2;
  b.centreY = top + (bottom - top) / 2;
  map_.emplace(-1, number);
}

void ButtonTable::setSprite(int number, const Button& record) {
  if (!validNumber(number)) return;
  removeButtonFromMap(map_, number);
  records_[number] = record;
  records_[number].number = number;
  map_.emplace(record.sprite, number);
}

bool ButtonTable::setTooltip(int number, std::string text) {
  if (!validNumber(number)) return false;
  Button& b = records_[number];
  // Only the map entries under the record's current sprite key are searched. A never-set number,
  // or one cleared by eraseSprite, has sprite -1 and no entry of its own, so the call returns
  // false.
  auto [first, last] = map_.equal_range(b.sprite);
  for (auto it = first; it != last; ++it) {
    if (it->second == number) {
      // At most 255 bytes, never ending inside a two-byte character.
      b.tooltip = settings::limitText(text, 255);
      return true;
    }
  }
  return false;
}

void ButtonTable::clear() {
  records_.fill(Button{});
  map_.clear();
}

void ButtonTable::eraseSprite(int sprite) {
  auto [first, last] = map_.equal_range(sprite);
  // Only the sprite field is reset; the rectangle stays in the record, but the button is gone from
  // the map, so hitTest and navigate skip it.
  for (auto it = first; it != last; ++it) records_[it->second].sprite = -1;
  map_.erase(first, last);
}

int ButtonTable::hitTest(int x, int y, const SpriteHitTest& spriteHit) const {
  for (const auto& [key, number] : map_) {
    const Button& b = records_[number];
    // right and bottom are exclusive, so a 10..20 button contains x 10 through 19.
    if (x < b.left || x >= b.right || y < b.top || y >= b.bottom) continue;
    // A sprite button is never hot without a hook.
    if (key >= 0 && !(spriteHit && spriteHit(b, x, y))) continue;
    return number;
  }
  return -1;
}

int ButtonTable::navigate(int direction, int hovered, int px, int py, int gw, int gh) const {
  // The first pass considers only buttons overlapping the current row or column band. The pass
  // without that limit runs only when starting from the pointer.
  int chosen = navigatePass(direction, hovered, px, py, gw, gh, true);
  if (chosen < 0 && hovered < 0) chosen = navigatePass(direction, hovered, px, py, gw, gh, false);
  return chosen;
}

int ButtonTable::navigatePass(int direction, int hovered, int px, int py, int gw, int gh,
                              bool overlapOnly) const {
  int rl, rt, rr, rb;
  if (validNumber(hovered)) {
    const Button& h = records_[hovered];
    rl = h.left, rt = h.top, rr = h.right, rb = h.bottom;
  } else {
    // From the pointer the search uses a small box around it: px 100 gives a box from 90 to 101
    // across.
    rl = px - 10, rt = py - 10, rr = px + 1, rb = py + 10;
  }
  int nearest = -1, wrap = -1;
  int nearestDistance = INT_MAX, wrapDistance = -1;
  for (const auto& [key, number] : map_) {
    const Button& b = records_[number];
    // Buttons lying wholly outside the gw by gh game area are never chosen.
    if (b.right < 1 || b.bottom < 1 || b.left >= gw || b.top >= gh) continue;
    bool vertical = direction == kNavUp || direction == kNavDown;
    if (overlapOnly) {
      bool overlaps = vertical ? (b.left < rr && b.right > rl) : (b.top < rb && b.bottom > rt);
      if (!overlaps) continue;
    }
    // Distance along the direction: positive for buttons ahead, negative for those behind.
    int ahead;
    switch (direction) {
      case kNavUp:
        ahead = rb - b.bottom;
        break;
      case kNavDown:
        ahead = b.top - rt;
        break;
      case kNavLeft:
        ahead = rr - b.right;
        break;
      default:
        ahead = b.left - rl;
        break;
    }
    // The nearest button ahead wins. With nothing ahead, the farthest button behind is taken, so
    // the choice wraps around. For Down with rt 100, tops 150 and 120 give 120 (20 ahead); with
    // only a top of 40 (60 behind), 40 is taken. A button with ahead 0 is never chosen.
    if (ahead > 0 && ahead < nearestDistance) {
      nearestDistance = ahead;
      nearest = number;
    } else if (ahead < 0 && -ahead > wrapDistance) {
      wrapDistance = -ahead;
      wrap = number;
    }
  }
  if (nearest >= 0) return nearest;
  if (wrap >= 0) return wrap;
  // With no candidate at all, a valid hovered button keeps the focus.
  return validNumber(hovered) ? hovered : -1;
}

bool spriteButtonRecord(int sprite, int packed, Button& out) {
  graphics::Sprite* s = graphics::spriteAt(sprite);
  graphics::SpriteImage* slot = s != nullptr ? s->currentSlot() : nullptr;
  if (slot == nullptr || !slot->hasImage()) return false;
  const graphics::SpriteQuadCorners c = graphics::spriteCorners(*slot);
  // The bounding box of the possibly rotated quad is widened outward by floor and ceil, so it
  // covers every drawn pixel.
  const auto [minX, maxX] = std::minmax({c.x[0], c.x[1], c.x[2], c.x[3]});
  const auto [minY, maxY] = std::minmax({c.y[0], c.y[1], c.y[2], c.y[3]});
  out = Button{};
  out.sprite = sprite;
  // For example, packed 0x2380 gives threshold 128, option 3 and navigation flags 2.
  out.alphaThreshold = packed & 0xFF;
  out.option = (packed >> 8) & 15;
  out.navFlags = (packed >> 12) & 15;
  out.left = static_cast<int>(std::floor(minX));
  out.top = static_cast<int>(std::floor(minY));
  out.right = static_cast<int>(std::ceil(maxX));
  out.bottom = static_cast<int>(std::ceil(maxY));
  out.centreX = out.left + (out.right - out.left) / 2;
  out.centreY = out.top + (out.bottom - out.top) / 2;
  return true;
}

bool spriteButtonHit(const Button& button, int x, int y) {
  graphics::Sprite* s = graphics::spriteAt(button.sprite);
  const graphics::SpriteImage* shown = s != nullptr ? s->frontSlot() : nullptr;
  if (shown == nullptr || !shown->hasImage()) return false;
  // With threshold 0, any point inside the rectangle is hot once the sprite shows a picture.
  if (button.alphaThreshold == 0) return true;
  // The pixel whose square holds the point's centre, through the quad as drawn now.
  int px = 0, py = 0;
  // The point is sampled at its pixel centre and mapped back through the sprite's current
  // transform.
  if (!graphics::spritePixelAt(button.sprite, float(x) + 0.5f, float(y) + 0.5f, px, py)) {
    return false;
  }
  const Image* picture = shown->pixels.get();
  if (picture == nullptr || px < 0 || py < 0 || px >= picture->width || py >= picture->height) {
    return false;
  }
  const uint32_t pixel = picture->pixels[size_t(py) * size_t(picture->width) + size_t(px)];
  // The top byte of the pixel is its alpha, compared against the threshold.
  return int(pixel >> 24) >= button.alphaThreshold;
}

int buttonSprite(const ButtonTable& table, int number) {
  if (!ButtonTable::validNumber(number)) return -1;
  const int sprite = table.record(number).sprite;
  graphics::Sprite* s = graphics::spriteAt(sprite);
  const graphics::SpriteImage* shown = s != nullptr ? s->frontSlot() : nullptr;
  // A sprite that is erased, has no picture or has alpha 0 gives -1.
  if (shown == nullptr || !shown->hasImage() || shown->p.alpha == 0) return -1;
  return sprite;
}

}  // namespace tsumugi::host
