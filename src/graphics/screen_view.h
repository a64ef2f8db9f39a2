// The whole picture moved at once: the screen view (scroll x, y and zoom w, h around the game
// centre, sc_x ... sc_wh), the screen shake (sc_qx, sc_qy) with its layers word and the sprites
// exempt from it, and motion blur (sc_mb). None of it touches a sprite record: the view and the
// shakes are offsets and factors that the drawing of the screen's sprites applies, and the frame
// step marks the sprites they move as changed so that their placement is taken anew. The view
// has a front and a back copy like a sprite's slots: commands write the back, the commit
// publishes it. Reduce motion draws no shake offsets and no blur; what scripts see is the same.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "graphics/motion.h"
#include "graphics/sprite.h"
#include "script/command_registry.h"

namespace tsumugi::graphics {

struct ViewCopy {
  float x = 0, y = 0;
  float w = 100, h = 100;  // percent
  float& operator[](int c) { return c == 0 ? x : c == 1 ? y : c == 2 ? w : h; }
  float operator[](int c) const { return c == 0 ? x : c == 1 ? y : c == 2 ? w : h; }
};

// The movement of one view component (x, y, w, h).
struct ViewMovement {
  uint32_t start = 0;
  int32_t duration = 0;
  int32_t base = 0;
  int32_t distance = 0;  // 0: not moving
  int32_t easing = 0;
};

struct ScreenViewState {
  ViewCopy front, back;
  std::array<ViewMovement, 4> moves;
  std::array<ShakeAxis, 2> shake;  // x, y
  uint32_t layers = 0;  // bit 0 normal sprites, 1 message-window sprites, 2 its text layers
  bool motionBlur = false;
  int blurStrength = 255;
};
ScreenViewState& screenView();

// The screen's frame step: shakes, then movements, then the sprites they move marked changed.
void animateScreen();
// The commit: the back copy becomes the front.
void commitScreenView();
// Every sprite of every draw list whose back slot's display flags share no bit with `mask`:
// both slots marked changed and a property commit pending, so it is placed anew.
void markAllChanged(uint32_t mask);

// Where the view and the shakes put a sprite of the screen's list now.
ScreenOffset screenOffsetOf(const Sprite& s, const SpriteImage& slot);
// The shake of the message window's text layers (zero unless layers bit 2 asks for it).
void textLayerShake(float& x, float& y);

// Whether the screen or anything on it moves by itself now (shakes, view movements, motions,
// motion blur's trail): draw2 then draws.
bool screenAnimating();

// Scene drawer 0: the sprites, through the motion blur while it is on.
void drawScreenScene();

std::span<const script::CommandRow> screenCommands();

void resetScreenView();

}  // namespace tsumugi::graphics
