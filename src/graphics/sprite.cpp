/*
 * Keeps the sprite model in one heap-allocated Model, with the draw-list bookkeeping and the
 * commit. Each sprite has two slots indexed through front: commands write the back slot, and the
 * commit flips front so that the back slot becomes the drawn one. Properties are copied and the
 * old image released as the pending bits ask. Draw lists are maps per target keyed by drawKey, and
 * listInsert and listRemove keep each sprite's listed, listTarget and drawKey in step with those
 * maps. Deleting a render-target sprite deletes everything drawn into it first.
 */
#include "graphics/sprite.h"

#include <algorithm>
#include <vector>

#include "core/errors.h"
#include "core/event_pump.h"
#include "graphics/motion.h"
#include "graphics/sprite_gpu.h"
#include "graphics/sprite_model.h"
#include "platform/text_edge.h"

namespace tsumugi::graphics {
namespace sprite_model {

Model& model() {
  // Allocated once and never freed, so the model outlives static destruction at exit.
  static Model* m = new Model;
  return *m;
}

void report(const std::string& message) {
  core::errorc(message, 1);
}

// The number comes first, then the engine text: 5 and a message give "5" followed by that message.
std::string numbered(int n, std::u8string_view text) {
  return std::to_string(n) + platform::engineText(text);
}

// Frees the GPU objects and the kept pixels but keeps the properties. The changed flag makes the
// next frame take the slot anew.
void releaseSlotImage(SpriteImage& slot) {
  releaseImage(slot.image);
  releaseImage(slot.mask);
  releaseRenderTarget(slot.target);
  slot.pixels.reset();
  slot.placeholder = false;
  slot.changed = true;
}

SpriteImage& ensureSlot(std::unique_ptr<SpriteImage>& slot) {
  if (!slot) slot = std::make_unique<SpriteImage>();
  return *slot;
}

namespace {

SpriteProperties defaults(uint32_t options) {
  SpriteProperties p;
  p.flags = options;
  // New sprites start at the game centre: 640 by 480 gives (320, 240).
  p.x = static_cast<float>(model().screen.gameWidth / 2);
  p.y = static_cast<float>(model().screen.gameHeight / 2);
  return p;
}

void releaseSlot(std::unique_ptr<SpriteImage>& slot) {
  if (slot) releaseSlotImage(*slot);
  slot.reset();
}

void listRemove(int n) {
  Model& m = model();
  Sprite& s = m.sprites[n];
  if (!s.listed) return;
  auto it = m.lists.find(s.listTarget);
  if (it != m.lists.end()) {
    auto e = it->second.find(s.drawKey);
    // The entry is erased only while it still maps to n.
    if (e != it->second.end() && e->second == n) it->second.erase(e);
  }
  s.listed = false;
}

bool inParentList(int n) {
  Model& m = model();
  const Sprite& s = m.sprites[n];
  if (!s.listed) return false;
  auto it = m.lists.find(s.listTarget);
  if (it == m.lists.end()) return false;
  auto e = it->second.find(s.drawKey);
  return e != it->second.end() && e->second == n;
}

// Deletes a sprite and, for a render target, everything drawn into it.
void deleteSprite(int n, int depth) {
  Model& m = model();
  Sprite& s = m.sprites[n];
  if (depth < kSpriteCount) {
    auto it = m.lists.find(n);
    // List 0 is the screen list, so sprite 0 is never treated as a render target. The children are
    // copied first because the recursive deletes erase from the same map, and depth bounds the
    // recursion.
    if (n > 0 && it != m.lists.end()) {
      std::vector<int> children;
      for (const auto& [key, child] : it->second) children.push_back(child);
      for (int child : children) {
        if (child != n) deleteSprite(child, depth + 1);
      }
    }
  }
  listRemove(n);
  dropSpriteMotions(n);
  releaseSlot(s.slots[0]);
  releaseSlot(s.slots[1]);
  // Colour adjustments survive deletion, so a later load into the same number still applies them.
  auto adjust = s.colourAdjust;
  s = Sprite{};
  s.colourAdjust = adjust;
  m.reportedTargets.erase(n);
  // The hook runs after the record is cleared.
  if (m.deletedHook) m.deletedHook(n);
}

}  // namespace

void listInsert(int n, int target) {
  Model& m = model();
  Sprite& s = m.sprites[n];
  // The sprite is removed first so that it sits in one list only, and the key is recomputed from
  // its current priority.
  listRemove(n);
  s.listTarget = target;
  s.drawKey = drawKeyOf(s.priority, n);
  m.lists[target][s.drawKey] = n;
  s.listed = true;
}

void takeOver(int n, uint32_t options) {
  Sprite& s = model().sprites[n];
  // The back slot must already exist, because it is dereferenced unchecked.
  SpriteImage& back = *s.backSlot();
  SpriteImage* front = s.frontSlot();
  // A pending delete turns into a fresh load at the defaults in the screen list. A pending new
  // image keeps its properties and only takes the flags. Pending properties or an image in the
  // front slot carry their properties over. An empty sprite gets a front slot matching the
  // defaults and a list entry.
  if (s.pending & kPendingDelete) {
    back.p = defaults(options);
    s.priority = 0;
    listInsert(n, 0);
    s.pending = kPendingNewImage | kPendingReleaseFront;
  } else if (s.pending & kPendingNewImage) {
    back.p.flags = options;
  } else if (s.pending & kPendingProperties) {
    back.p.flags = options;
    s.pending = kPendingNewImage | kPendingReleaseFront;
  } else if (front != nullptr && front->hasImage()) {
    back.p = front->p;
    back.p.flags = options;
    s.pending = kPendingNewImage | kPendingReleaseFront;
  } else {
    back.p = defaults(options);
    SpriteImage& f = ensureSlot(s.slots[s.front & 1]);
    f.p = back.p;
    s.priority = 0;
    listInsert(n, 0);
    s.commitFirst = 0;
    s.pending = kPendingNewImage;
  }
  back.changed = true;
}

void endCrossFade(Sprite& s) {
  if (!s.crossFade) return;
  s.crossFade = 0;
  s.crossFadePosition = 0;
  // Flipping front makes the new image the drawn one. The old slot is then released but takes the
  // front's properties, so the next load starts from them.
  s.front ^= 1;
  if (SpriteImage* old = s.backSlot()) {
    SpriteProperties p = s.frontSlot() ? s.frontSlot()->p : old->p;
    releaseSlotImage(*old);
    old->p = p;
  }
  if (SpriteImage* f = s.frontSlot()) f->changed = true;
}

}  // namespace sprite_model

using namespace sprite_model;

void setSpriteScreen(const SpriteScreen& screen) {
  model().screen = screen;
}

const SpriteScreen& spriteScreen() {
  return model().screen;
}

bool validSpriteNumber(int n) {
  return n >= 0 && n < kSpriteCount;
}

Sprite* spriteAt(int n) {
  return validSpriteNumber(n) ? &model().sprites[n] : nullptr;
}

SpriteImage* spriteImageOf(int n) {
  Sprite* s = spriteAt(n);
  return s ? s->frontSlot() : nullptr;
}

SpriteImage* spriteBackOf(int n) {
  Sprite* s = spriteAt(n);
  return s ? s->backSlot() : nullptr;
}

void setSpriteDeletedHook(std::function<void(int)> hook) {
  model().deletedHook = std::move(hook);
}

void setMessageLayerDrawer(std::function<void()> drawer) {
  model().messageLayers = std::move(drawer);
}

void setMessageLayerShown(bool shown) {
  model().messageLayerShown = shown;
}

void spriteCommitOne(int n) {
  Sprite* s = spriteAt(n);
  if (s == nullptr || s->pending == 0) return;
  uint32_t p = s->pending;
  // A delete takes over the whole commit.
  if (p & kPendingDelete) {
    deleteSprite(n, 0);
    return;
  }
  // An immediate change during a cross-fade skips the swap, but its pending bits are still
  // cleared.
  if (!((p & kPendingImmediate) && s->crossFade)) {
    SpriteImage* front = s->frontSlot();
    SpriteImage* back = s->backSlot();
    if (p == kPendingProperties) {
      if (front && back) {
        front->p = back->p;
        front->changed = true;
      }
    } else if (back != nullptr) {
      if (front) {
        // The old front's image is released when asked, or when source kind bit 0 is set. It then
        // takes the back's properties, so after the flip both slots agree.
        if ((p & kPendingReleaseFront) || (s->sourceKind & 1)) releaseSlotImage(*front);
        front->p = back->p;
      }
      s->front ^= 1;
      back->changed = true;
    }
  }
  s->pending = 0;
}

void spriteCommit() {
  Model& m = model();
  for (int n = 0; n < kSpriteCount; ++n) {
    if (m.sprites[n].pending) spriteCommitOne(n);
  }
  for (auto it = m.lists.begin(); it != m.lists.end();) {
    // Lists whose owning sprite has no image in either slot are removed once they are empty. List
    // 0 is kept, since its key is not above 0.
    const Sprite& t = m.sprites[std::clamp(it->first, 0, kSpriteCount - 1)];
    bool gone = it->first > 0 && (t.slots[0] == nullptr || !t.slots[0]->hasImage()) &&
                (t.slots[1] == nullptr || !t.slots[1]->hasImage());
    if (gone && it->second.empty()) {
      it = m.lists.erase(it);
    } else {
      ++it;
    }
  }
}

int spriteChangesPending() {
  int count = 0;
  // A running cross-fade counts as pending even with no pending bits.
  for (const Sprite& s : model().sprites) count += (s.pending != 0 || s.crossFade) ? 1 : 0;
  return count;
}

bool spriteSetPriority(int n, int priority) {
  Sprite* s = spriteAt(n);
  if (s == nullptr) return false;
  // A sprite that is not in its parent's list is reported and left alone.
  if (!inParentList(n)) {
    report(numbered(n, u8" オーダーが正しく設定されてません"));
    return false;
  }
  int target = s->listTarget;
  listRemove(n);
  s->priority = priority;
  listInsert(n, target);
  return true;
}

bool spriteMoveToTarget(int n, int target) {
  Sprite* s = spriteAt(n);
  if (s == nullptr) return false;
  if (target != 0) {
    Sprite* t = spriteAt(target);
    SpriteImage* slot = t ? t->currentSlot() : nullptr;
    if (slot == nullptr || !slot->hasImage()) {
      report(numbered(target, u8" 画像が読み込まれていません"));
      return false;
    }
    // A sprite drawn into itself, or into a target drawn into it, would never end.
    for (int up = target, steps = 0; up != 0 && steps <= kSpriteCount; ++steps) {
      if (up == n) {
        report(numbered(n, u8" 描画先が循環しています"));
        return false;
      }
      const Sprite& u = model().sprites[up];
      up = u.listed ? u.listTarget : 0;
    }
  }
  if (!inParentList(n)) {
    report(numbered(n, u8" オーダーが正しく設定されてません"));
    return false;
  }
  // The parent is written into both slots, so it survives the next commit's flip.
  for (auto& slot : s->slots) {
    if (slot) {
      slot->p.parent = target;
      slot->changed = true;
    }
  }
  listInsert(n, target);
  return true;
}

std::vector<int> spriteList(int target) {
  std::vector<int> out;
  auto it = model().lists.find(target);
  if (it == model().lists.end()) return out;
  for (const auto& [key, n] : it->second) out.push_back(n);
  return out;
}

// Every slot is released and every record cleared. The deleted hook is not called for these
// sprites.
void resetSprites() {
  Model& m = model();
  for (Sprite& s : m.sprites) {
    releaseSlot(s.slots[0]);
    releaseSlot(s.slots[1]);
    s = Sprite{};
  }
  m.lists.clear();
  m.reportedTargets.clear();
  m.screen = SpriteScreen{};
  m.messageLayerShown = true;
  // The hooks are the wiring of other modules, installed once; they stay.
  releaseSpritePrograms();
}

}  // namespace tsumugi::graphics
