// The store of the sprite model and the helpers that its three files share: sprite.cpp (the
// model, its draw lists and the commit), sprite_loading.cpp (images, masks, canvases, render
// targets and placeholders into back slots) and sprite_drawing.cpp (geometry and the draw
// lists through sprite_gpu.h). Not for use outside these files. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "graphics/sprite.h"

namespace tsumugi::graphics::sprite_model {

using DrawList = std::map<int64_t, int, std::greater<>>;

struct Model {
  std::array<Sprite, kSpriteCount> sprites;
  std::map<int, DrawList, std::greater<>> lists;  // target number (descending) to its list
  SpriteScreen screen;
  std::function<void(int)> deletedHook;
  std::set<int> reportedTargets;  // missing render targets already reported
  std::function<void()> messageLayers;
  bool messageLayerShown = true;
};
Model& model();

// Reports a sprite error to the player (the script goes on).
void report(const std::string& message);
// The sprite number followed by an engine-text message.
std::string numbered(int n, std::u8string_view text);

// Releases what a slot shows (textures, render target, kept pixels); the properties stay.
void releaseSlotImage(SpriteImage& slot);
SpriteImage& ensureSlot(std::unique_ptr<SpriteImage>& slot);
// Puts sprite n into a target's draw list under its priority (out of its old list first).
void listInsert(int n, int target);
// The property takeover of a load: what the new back slot keeps, and the pending work.
void takeOver(int n, uint32_t options);
// Ends a running cross-fade: the new picture becomes the front, the old one is released.
void endCrossFade(Sprite& s);

}  // namespace tsumugi::graphics::sprite_model
