#include "graphics/sprite.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/errors.h"
#include "core/event_pump.h"
#include "graphics/image_cache.h"
#include "graphics/renderer.h"
#include "image/image_ops.h"
#include "platform/clock.h"
#include "platform/text_edge.h"
#include "script/interpreter.h"

namespace tsumugi::graphics {
namespace {

constexpr float kDegrees = 0.01745329f;

using DrawList = std::map<int64_t, int, std::greater<>>;

struct Model {
  std::array<Sprite, kSpriteCount> sprites;
  std::map<int, DrawList, std::greater<>> lists;  // target number (descending) to its list
  SpriteScreen screen;
  std::function<void(int)> deletedHook;
  SpriteImageLoader loader;
  std::set<int> reportedTargets;  // missing render targets already reported
  std::function<void()> messageLayers;
  bool messageLayerShown = true;
};

Model& model() {
  static Model* m = new Model;
  return *m;
}

void report(const std::string& message) {
  core::errorc(message, 1);
}

std::string numbered(int n, std::u8string_view text) {
  return std::to_string(n) + platform::engineText(text);
}

ImagePtr loadFileImage(std::string_view name, bool useCache, int* variant) {
  Model& m = model();
  if (m.loader) return m.loader(name, useCache, true, variant);
  return loadImageFile(name, useCache, true, variant);
}

SpriteProperties defaults(uint32_t options) {
  SpriteProperties p;
  p.flags = options;
  p.x = static_cast<float>(model().screen.gameWidth / 2);
  p.y = static_cast<float>(model().screen.gameHeight / 2);
  return p;
}

// Releases what a slot shows (textures, render target, kept pixels); the properties stay.
void releaseSlotImage(SpriteImage& slot) {
  releaseImage(slot.image);
  releaseImage(slot.mask);
  releaseRenderTarget(slot.target);
  slot.pixels.reset();
  slot.placeholder = false;
  slot.changed = true;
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
    if (e != it->second.end() && e->second == n) it->second.erase(e);
  }
  s.listed = false;
}

void listInsert(int n, int target) {
  Model& m = model();
  Sprite& s = m.sprites[n];
  listRemove(n);
  s.listTarget = target;
  s.drawKey = drawKeyOf(s.priority, n);
  m.lists[target][s.drawKey] = n;
  s.listed = true;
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

SpriteImage& ensureSlot(std::unique_ptr<SpriteImage>& slot) {
  if (!slot) slot = std::make_unique<SpriteImage>();
  return *slot;
}

// Deletes a sprite and, for a render target, everything drawn into it.
void deleteSprite(int n, int depth) {
  Model& m = model();
  Sprite& s = m.sprites[n];
  if (depth < kSpriteCount) {
    auto it = m.lists.find(n);
    if (n > 0 && it != m.lists.end()) {
      std::vector<int> children;
      for (const auto& [key, child] : it->second) children.push_back(child);
      for (int child : children) {
        if (child != n) deleteSprite(child, depth + 1);
      }
    }
  }
  listRemove(n);
  releaseSlot(s.slots[0]);
  releaseSlot(s.slots[1]);
  auto adjust = s.colourAdjust;
  s = Sprite{};
  s.colourAdjust = adjust;
  m.reportedTargets.erase(n);
  if (m.deletedHook) m.deletedHook(n);
}

// The property takeover of a load: what the new back slot keeps, and the pending work.
void takeOver(int n, uint32_t options) {
  Sprite& s = model().sprites[n];
  SpriteImage& back = *s.backSlot();
  SpriteImage* front = s.frontSlot();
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

// The blend mode that an image's layer mode tag asks for (0: none).
int blendForModeTag(int mode) {
  switch (mode) {
    case 5:
      return 4;
    case 6:
      return 7;
    case 7:
      return 2;
    case 8:
      return 5;
  }
  return 0;
}

// Uploads a picture into a slot: the same-size fast path writes into the existing textures.
bool uploadInto(SpriteImage& slot, ImagePtr image, int cellLayout, int variant, uint32_t options) {
  ImagePtr level1;
  if ((options & kFlagMipmap) && textureRules().mipmap &&
      !tileLayoutFor(image->width, image->height).tiled()) {
    Image* half = nullptr;
    if (resizeImage(&half, image.get(), std::max(1, image->width / 2),
                    std::max(1, image->height / 2), 1, 2, 1)) {
      level1.reset(half);
    }
  }
  if (!slot.image.empty() && !slot.image.layered && slot.image.width == image->width &&
      slot.image.height == image->height && slot.image.mipmapped == (level1 != nullptr)) {
    if (auto r = rewriteImage(slot.image, *image, level1.get()); !r) {
      report(r.error());
      return false;
    }
  } else {
    auto uploaded = uploadImage(*image, false, level1.get());
    if (!uploaded) {
      report(uploaded.error());
      return false;
    }
    releaseImage(slot.image);
    releaseRenderTarget(slot.target);
    slot.image = *uploaded;
  }
  releaseImage(slot.mask);
  slot.placeholder = false;
  slot.cellLayout = cellLayout;
  slot.resolutionVariant = variant;
  slot.fileWidth = image->width;
  slot.fileHeight = image->height;
  slot.imageWidth = image->width / slot.columns();
  slot.imageHeight = image->height / slot.rows();
  slot.layerLeft = image->left;
  slot.layerTop = image->top;
  slot.pixels = std::move(image);
  slot.changed = true;
  return true;
}

void makePlaceholder(SpriteImage& slot, int width, int height, int cellLayout) {
  releaseSlotImage(slot);
  slot.placeholder = true;
  slot.cellLayout = cellLayout;
  slot.resolutionVariant = 1;
  slot.fileWidth = width;
  slot.fileHeight = height;
  slot.imageWidth = std::max(1, width / slot.columns());
  slot.imageHeight = std::max(1, height / slot.rows());
  slot.layerLeft = slot.layerTop = 0;
}

std::vector<std::string_view> splitParts(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t q = name.find('?', start);
    parts.push_back(name.substr(start, q == std::string_view::npos ? q : q - start));
    if (q == std::string_view::npos) break;
    start = q + 1;
  }
  return parts;
}

std::string folderOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// The colour adjustments a sprite asks of every image it loads.
void applyColourAdjust(Image*& image, const std::array<uint32_t, 8>& a) {
  if (a[0] & 0xFF) negaposiImage(image);
  if (a[1] & 0xFF) grayscalImage(image);
  switch (a[2] & 0xFF) {
    case 1:
      flipHorizontalImage2(&image);
      break;
    case 2:
      flipVerticalImage2(&image);
      break;
    case 3:
      flipHorizontalImage2(&image);
      flipVerticalImage2(&image);
      break;
  }
  if (a[3]) bcImage(image, int8_t(a[3] >> 8), int8_t(a[3]));
  if (a[4]) colorImage(image, int8_t(a[4] >> 16), int8_t(a[4] >> 8), int8_t(a[4]));
  if (a[5]) hslImage(image, int16_t(a[5] >> 16), int8_t(a[5] >> 8), int8_t(a[5]));
  if (a[6]) blurImage(image, int(a[6] >> 16), int(a[6] & 0xFFFF));
  if (a[7]) mosaicImage(image, int(a[7] >> 16), int(a[7] & 0xFFFF));
}

// Loading steps 2 to 5: the file with its layers, the clip rectangle, trimming and the colour
// adjustments. Null after a reported failure.
ImagePtr buildImage(const Sprite& s, std::string_view fileName, uint32_t options, int* variant) {
  std::vector<std::string_view> parts = splitParts(fileName);
  bool useCache = (options & kFlagNoCache) == 0;
  ImagePtr image = loadFileImage(parts[0], useCache, variant);
  if (!image) return nullptr;
  if (image->name[0] != 0) {
    // A layer: its base comes from the same folder, then every further layer goes on top.
    std::string baseName =
        folderOf(parts[0]) + std::string(parts.size() > 1 ? parts[1] : imageName(*image));
    int baseVariant = 1;
    ImagePtr base = loadFileImage(baseName, useCache, &baseVariant);
    if (!base) return nullptr;
    Image* composed = base.release();
    compositeImage(&composed, image.get(), image->mode, image->left, image->top, 0);
    for (size_t i = 2; i < parts.size(); ++i) {
      int v = 1;
      ImagePtr layer = loadFileImage(folderOf(parts[0]) + std::string(parts[i]), useCache, &v);
      if (!layer) continue;
      compositeImage(&composed, layer.get(), layer->mode, layer->left, layer->top, 0);
    }
    image.reset(composed);
  }
  Image* raw = image.release();
  if (s.clip[2] != 0 && s.clip[3] != 0) {
    double k = *variant == 2 ? spriteScreen().highResScale() : 1.0;
    int w = int(std::lround(s.clip[2] * k)), h = int(std::lround(s.clip[3] * k));
    int x = s.clip[0] == -1 ? (raw->width - w) / 2 : int(std::lround(s.clip[0] * k));
    int y = int(std::lround(s.clip[1] * k));
    clippingImage2(&raw, x, y, w, h);
  }
  int sides = ((options & kFlagTrimA) ? 3 : 0) | ((options & kFlagTrimB) ? 12 : 0);
  if (sides) trimmingImage2(&raw, sides, 0, 0);
  applyColourAdjust(raw, s.colourAdjust);
  return ImagePtr(raw);
}

bool nameTooLong(std::string_view name) {
  if (name.size() <= kSpriteNameLimit) return false;
  report(std::string(name.substr(0, 64)) + platform::engineText(u8"… ファイル名が長すぎます"));
  return true;
}

void endCrossFade(Sprite& s) {
  if (!s.crossFade) return;
  s.crossFade = 0;
  s.crossFadePosition = 0;
  s.front ^= 1;
  if (SpriteImage* old = s.backSlot()) {
    SpriteProperties p = s.frontSlot() ? s.frontSlot()->p : old->p;
    releaseSlotImage(*old);
    old->p = p;
  }
  if (SpriteImage* f = s.frontSlot()) f->changed = true;
}

}  // namespace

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

void setSpriteImageLoader(SpriteImageLoader loader) {
  model().loader = std::move(loader);
}

bool spriteLoad(const LoadRequest& r) {
  Sprite* s = spriteAt(r.number);
  if (s == nullptr || nameTooLong(r.fileName)) return false;
  if (s->commitFirst) spriteCommitOne(r.number);
  s->maskName.clear();
  if (s->textMarker) {
    s->textTag.clear();
    s->textMarker = 0;
  }
  if (script::fastForwarding()) {
    script::addFastForwardEndHook(reloadPlaceholders);
    makePlaceholder(ensureSlot(s->slots[(s->front & 1) ^ 1]), 1, 1, r.cellLayout);
    takeOver(r.number, r.options);
    s->fileName = r.fileName;
    s->sourceKind = kSourceFile;
    return true;
  }
  int variant = 1;
  ImagePtr image = buildImage(*s, r.fileName, r.options, &variant);
  if (!image) return false;
  if (!spriteTakeImage(r.number, std::move(image), r.cellLayout, r.options, variant)) return false;
  s->fileName = r.fileName;
  s->sourceKind = kSourceFile;
  return true;
}

bool spriteTakeImage(int n, ImagePtr image, int cellLayout, uint32_t options, int variant) {
  Sprite* s = spriteAt(n);
  if (s == nullptr || !image) return false;
  auto& backPtr = s->slots[(s->front & 1) ^ 1];
  bool created = !backPtr;
  SpriteImage& back = ensureSlot(backPtr);
  int tagBlend = blendForModeTag(image->mode);
  if (!uploadInto(back, std::move(image), cellLayout, variant, options)) {
    if (created) backPtr.reset();
    return false;
  }
  takeOver(n, options);
  // The image's own layer mode decides how it blends.
  if (tagBlend) back.p.blendMode = tagBlend;
  return true;
}

void spriteCommitOne(int n) {
  Sprite* s = spriteAt(n);
  if (s == nullptr || s->pending == 0) return;
  uint32_t p = s->pending;
  if (p & kPendingDelete) {
    deleteSprite(n, 0);
    return;
  }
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
    const Sprite& t = m.sprites[std::clamp(it->first, 0, kSpriteCount - 1)];
    bool gone = it->first > 0 && (t.slots[0] == nullptr || !t.slots[0]->hasImage()) &&
                (t.slots[1] == nullptr || !t.slots[1]->hasImage());
    if (gone && it->second.empty()) {
      it = m.lists.erase(it);
    } else {
      ++it;
    }
  }
  // The commit's tail: work that is due whenever a frame passes (delayed sound commands).
  core::runWaitHooks();
}

int spriteChangesPending() {
  int count = 0;
  for (const Sprite& s : model().sprites) count += (s.pending != 0 || s.crossFade) ? 1 : 0;
  return count;
}

bool spriteSetPriority(int n, int priority) {
  Sprite* s = spriteAt(n);
  if (s == nullptr) return false;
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

bool spriteMakeTarget(int n, int w, int h, uint32_t flags) {
  Sprite* s = spriteAt(n);
  if (s == nullptr) return false;
  if (s->commitFirst) {
    s->pending = kPendingDelete;
    spriteCommitOne(n);
  }
  const SpriteScreen& sc = spriteScreen();
  int variant = 1;
  double k = 1.0;
  if (flags & 8) {
    variant = 0;
    k = sc.renderScale();
  } else if ((flags & 4) && sc.renderScale() > 1.0) {
    variant = 2;
    k = sc.highResScale();
  }
  int tw = int(std::lround(w * k)), th = int(std::lround(h * k));
  auto made = createRenderTarget(tw, th, (flags & 1) != 0);
  if (!made) {
    report(made.error());
    return false;
  }
  SpriteImage& back = ensureSlot(s->slots[(s->front & 1) ^ 1]);
  releaseSlotImage(back);
  back.target = *made;
  back.cellLayout = 0;
  back.resolutionVariant = variant;
  back.imageWidth = tw;
  back.imageHeight = th;
  back.fileWidth = w;
  back.fileHeight = h;
  back.layerLeft = back.layerTop = 0;
  back.changed = true;
  model().lists[n];
  takeOver(n, flags);
  s->fileName.clear();
  s->sourceKind = kSourceTarget;
  s->textTag.clear();
  return true;
}

bool spriteLoadMask(int n, std::string_view file, int invert, int progress, int softness, int x,
                    int y) {
  Sprite* s = spriteAt(n);
  if (s == nullptr || nameTooLong(file)) return false;
  SpriteImage* slot = s->currentSlot();
  if (slot == nullptr) {
    report(numbered(n, u8" 画像が読み込まれていません"));
    return false;
  }
  s->maskName = file;
  s->maskX = x;
  s->maskY = y;
  auto setProperties = [&] {
    for (auto& sl : s->slots) {
      if (!sl) continue;
      sl->p.maskInvert = invert;
      sl->p.maskProgress = std::clamp(progress, 0, 512);
      sl->p.maskSoftness = std::max(1, softness - 1);
      sl->changed = true;
    }
  };
  if (script::fastForwarding() || slot->placeholder) {
    setProperties();
    return true;
  }
  int variant = 1;
  ImagePtr mask = loadFileImage(file, true, &variant);
  if (!mask) return false;
  Image* raw = mask.release();
  switch (s->colourAdjust[2] & 0xFF) {
    case 1:
      flipHorizontalImage2(&raw);
      break;
    case 2:
      flipVerticalImage2(&raw);
      break;
    case 3:
      flipHorizontalImage2(&raw);
      flipVerticalImage2(&raw);
      break;
  }
  double hi = spriteScreen().highResScale();
  if (slot->resolutionVariant == 2 && variant != 2) {
    resizeImage2(&raw, std::lround(raw->width * hi), std::lround(raw->height * hi), 1, 1, 1);
  }
  ImagePtr owned(raw);
  int cw = std::max(1, slot->imageWidth), ch = std::max(1, slot->imageHeight);
  if (owned->width != cw || owned->height != ch || x != 0 || y != 0) {
    double k = slot->resolutionVariant == 2 ? hi : 1.0;
    ImagePtr canvas = makeImage(cw, ch, 32);
    if (!canvas) {
      report("loadTexture2 " + std::string(file));
      return false;
    }
    std::fill(canvas->pixels, canvas->pixels + size_t(cw) * ch, 0u);
    int ox = int(std::lround(x * k)), oy = int(std::lround(y * k));
    for (int row = 0; row < owned->height; ++row) {
      int ty = oy + row;
      if (ty < 0 || ty >= ch) continue;
      for (int col = 0; col < owned->width; ++col) {
        int tx = ox + col;
        if (tx < 0 || tx >= cw) continue;
        canvas->pixels[size_t(ty) * cw + tx] = owned->pixels[size_t(row) * owned->width + col];
      }
    }
    owned = std::move(canvas);
  }
  auto uploaded = uploadImage(*owned, slot->drawnImage().layered);
  if (!uploaded) {
    report("loadTexture2 " + std::string(file));
    return false;
  }
  releaseImage(slot->mask);
  slot->mask = *uploaded;
  setProperties();
  return true;
}

bool spriteLoadCanvas(int n, std::string_view file, uint32_t flags, int width, int height, int fade,
                      int delay) {
  Sprite* s = spriteAt(n);
  if (s == nullptr || nameTooLong(file)) return false;
  if (s->commitFirst) {
    s->pending = kPendingDelete;
    spriteCommitOne(n);
  }
  s->maskName.clear();
  SpriteImage* frontBefore = s->frontSlot();
  bool hadFront = frontBefore != nullptr && frontBefore->hasImage();
  const SpriteScreen& sc = spriteScreen();
  if (script::fastForwarding()) {
    script::addFastForwardEndHook(reloadPlaceholders);
    endCrossFade(*s);
    makePlaceholder(ensureSlot(s->slots[(s->front & 1) ^ 1]), std::max(1, width),
                    std::max(1, height), 0);
    takeOver(n, flags);
  } else {
    int variant = 1;
    ImagePtr picture = buildImage(*s, file, flags, &variant);
    if (!picture) return false;
    int cw = width, chh = height;
    if (variant == 2) {
      cw = int(std::lround(width * sc.highResScale()));
      chh = int(std::lround(height * sc.highResScale()));
    }
    ImagePtr canvas = cw > 0 && chh > 0 ? makeImage(cw, chh, 32) : nullptr;
    if (!canvas) {
      report(std::string(file) + " loadImage3\n" + std::to_string(width) + "," +
             std::to_string(height) + platform::engineText(u8" メモリを確保出来ませんでした"));
      return false;
    }
    std::fill(canvas->pixels, canvas->pixels + size_t(cw) * chh, 0u);
    int ox = (cw - picture->width) >> 1, oy = chh - picture->height;
    for (int row = 0; row < picture->height; ++row) {
      int ty = oy + row;
      if (ty < 0 || ty >= chh) continue;
      for (int col = 0; col < picture->width; ++col) {
        int tx = ox + col;
        if (tx < 0 || tx >= cw) continue;
        canvas->pixels[size_t(ty) * cw + tx] = picture->pixels[size_t(row) * picture->width + col];
      }
    }
    canvas->left = ox;
    canvas->top = oy;
    SpriteImage* back = s->backSlot();
    if (sc.renderScale() > 1.0 && variant != 2 && back && back->resolutionVariant == 2 &&
        back->hasImage()) {
      Image* raw = canvas.release();
      resizeImage2(&raw, std::lround(cw * sc.highResScale()), std::lround(chh * sc.highResScale()),
                   1, 1, 1);
      canvas.reset(raw);
      variant = 2;
    }
    if (!(s->pending & kPendingDelete)) {
      SpriteImage* replaced = s->crossFade ? s->backSlot() : s->frontSlot();
      if (replaced && replaced->hasImage() && !replaced->isTarget()) {
        int rw = replaced->image.empty() ? replaced->fileWidth : replaced->image.width;
        int rh = replaced->image.empty() ? replaced->fileHeight : replaced->image.height;
        if (rw != canvas->width || rh != canvas->height) {
          report(numbered(n, s->crossFade ? u8" 切り替え前の画像サイズと違います１"
                                          : u8" 切り替え前の画像サイズと違います２"));
          return false;
        }
      }
    }
    endCrossFade(*s);
    auto& backPtr = s->slots[(s->front & 1) ^ 1];
    bool created = !backPtr;
    SpriteImage& b = ensureSlot(backPtr);
    int left = canvas->left, top = canvas->top;
    if (!uploadInto(b, std::move(canvas), 0, variant, flags)) {
      if (created) backPtr.reset();
      return false;
    }
    b.layerLeft = left;
    b.layerTop = top;
    takeOver(n, flags);
  }
  s->fileName = file;
  s->sourceKind = kSourceCanvas;
  for (auto& slot : s->slots) {
    if (slot) {
      slot->fileWidth = width;
      slot->fileHeight = height;
    }
  }
  if (fade != 0) {
    s->pending = kPendingImmediate;
    s->crossFade = 1;
    s->crossFadeStart = platform::timeGetTime() + static_cast<uint32_t>(std::max(0, delay));
    s->crossFadeDuration = static_cast<uint32_t>(fade | 2);
    s->crossFadePosition = 0;
  } else {
    s->pending = hadFront ? kPendingNewImage : kPendingImmediate;
  }
  return true;
}

void reloadPlaceholders() {
  Model& m = model();
  std::vector<int> order;
  for (const auto& [target, list] : m.lists) {
    for (const auto& [key, n] : list) order.push_back(n);
  }
  for (int n : order) {
    Sprite& s = m.sprites[n];
    if (s.pending & (kPendingNewImage | kPendingImmediate)) s.front ^= 1;
    SpriteImage* front = s.frontSlot();
    if (front == nullptr || !front->hasImage() || (front->p.flags & kFlagMessageLayer)) continue;
    if (s.commitFirst || (s.pending & kPendingDelete)) continue;
    if (front->isTarget()) continue;
    s.crossFade = 0;
    s.crossFadePosition = 0;
    if (SpriteImage* back = s.backSlot()) releaseSlotImage(*back);
    bool ok = false;
    uint32_t flags = front->p.flags;
    int variant = 1;
    if (s.sourceKind & kSourceSequence) {
      ok = false;
    } else if (s.sourceKind & kSourceCanvas) {
      int w = front->fileWidth, h = front->fileHeight;
      std::string file = s.fileName;
      SpriteProperties props = front->p;
      int priority = s.priority, target = s.listed ? s.listTarget : props.parent;
      releaseSlotImage(*front);
      // Rebuilt as `sp_st` builds it, then shown at the next commit, in its old place.
      s.pending = 0;
      ok = spriteLoadCanvas(n, file, flags, w, h, 0, 0);
      if (ok) {
        if (SpriteImage* b = s.backSlot()) b->p = props;
        if (SpriteImage* f = s.frontSlot()) f->p = props;
        s.priority = priority;
        listInsert(n, target);
        s.pending = kPendingNewImage;
        if (!s.maskName.empty()) {
          std::string mask = s.maskName;
          spriteLoadMask(n, mask, props.maskInvert, props.maskProgress, props.maskSoftness + 1,
                         s.maskX, s.maskY);
        }
        continue;
      }
    } else {
      ImagePtr image = buildImage(s, s.fileName, flags, &variant);
      releaseSlotImage(*front);
      if (image) ok = uploadInto(*front, std::move(image), front->cellLayout, variant, flags);
    }
    if (!ok) {
      s.pending = kPendingDelete;
      spriteCommitOne(n);
      continue;
    }
    if (!s.maskName.empty()) {
      std::string mask = s.maskName;
      spriteLoadMask(n, mask, front->p.maskInvert, front->p.maskProgress, front->p.maskSoftness + 1,
                     s.maskX, s.maskY);
    }
    SpriteImage& other = ensureSlot(s.slots[(s.front & 1) ^ 1]);
    other.p = front->p;
    listInsert(n, s.listed ? s.listTarget : front->p.parent);
    s.front ^= 1;
    s.pending = kPendingNewImage;
  }
}

namespace {

struct Placement {
  float posScale = 1;
  float imageScale = 1;
  bool round = false;
};

void computeCorners(const SpriteImage& slot, const Placement& pl, float shakeX, float shakeY,
                    float out[4][2]) {
  const SpriteProperties& p = slot.p;
  float cw = static_cast<float>(slot.imageWidth), ch = static_cast<float>(slot.imageHeight);
  float ax = static_cast<float>(p.anchorX), ay = static_cast<float>(p.anchorY);
  float left = -ax * cw / 2, right = (2 - ax) * cw / 2;
  float top = -ay * ch / 2, bottom = (2 - ay) * ch / 2;
  float sx = p.scaleX * pl.imageScale, sy = p.scaleY * pl.imageScale;
  float roll = -p.rotZ * kDegrees, pitch = p.rotX * kDegrees, yaw = p.rotY * kDegrees;
  float cr = std::cos(roll), sr = std::sin(roll), cp = std::cos(pitch), sp = std::sin(pitch),
        cy = std::cos(yaw), sy2 = std::sin(yaw);
  float tx = (p.x + shakeX) * pl.posScale, ty = (p.y + shakeY) * pl.posScale;
  if (pl.round) {
    tx = std::round(tx);
    ty = std::round(ty);
  }
  const float lx[4] = {left, right, left, right};
  const float ly[4] = {top, top, bottom, bottom};
  for (int i = 0; i < 4; ++i) {
    float x = lx[i] * sx, y = ly[i] * sy;
    float x1 = x * cr - y * sr, y1 = x * sr + y * cr;
    float y2 = y1 * cp, z2 = y1 * sp;
    float x3 = x1 * cy + z2 * sy2;
    out[i][0] = tx + x3;
    out[i][1] = ty + y2;
  }
}

Placement designPlacement(const SpriteImage& slot) {
  const SpriteScreen& sc = spriteScreen();
  Placement pl;
  if (slot.resolutionVariant == 2) pl.imageScale = float(1.0 / sc.highResScale());
  if (slot.resolutionVariant == 0) pl.imageScale = float(1.0 / sc.renderScale());
  return pl;
}

Placement drawPlacement(const SpriteImage& slot, const Sprite& s) {
  const SpriteScreen& sc = spriteScreen();
  Placement pl;
  int parent = s.listed ? s.listTarget : slot.p.parent;
  if (parent == 0) {
    float r = float(sc.renderScale());
    pl.posScale = r;
    pl.imageScale = slot.resolutionVariant == 1 ? r
                    : slot.resolutionVariant == 2
                        ? float(double(sc.resolution) / std::max(1, sc.referenceWidth))
                        : 1.0f;
    pl.round = slot.resolutionVariant == 0 && s.shakeX == 0 && s.shakeY == 0 && r != 1.0f;
  } else {
    const SpriteImage* target = spriteImageOf(parent);
    if (target && (target->p.flags & kFlagNoCache) && target->resolutionVariant == 2) {
      pl.posScale = float(sc.highResScale());
    }
  }
  return pl;
}

void drawSprite(int n) {
  Sprite& s = model().sprites[n];
  SpriteImage* f = s.frontSlot();
  if (f == nullptr || f->placeholder || f->p.alpha <= 0) return;
  if ((f->p.flags & kFlagMessageLayer) && !model().messageLayerShown) return;
  SpriteImage* b = s.backSlot();
  float fadeIn = 1.0f;
  if (f->drawnImage().empty() && s.crossFade && b != nullptr && !b->drawnImage().empty()) {
    // A cross-fade from nothing: the new picture appears by its alpha.
    fadeIn = s.crossFadePosition;
    f = b;
  }
  const GpuImage& image = f->drawnImage();
  if (image.empty()) return;
  SpriteQuad q;
  q.image = &image;
  float corners[4][2];
  computeCorners(*f, drawPlacement(*f, s), s.shakeX, s.shakeY, corners);
  std::copy(&corners[0][0], &corners[0][0] + 8, &q.corners[0][0]);
  int columns = f->columns(), rows = f->rows();
  int cell = std::clamp(f->p.cell, 0, columns * rows - 1);
  if (f->cellLayout == 0) cell = 0;
  q.source[0] = float((cell / rows) * f->imageWidth);
  q.source[1] = float((cell % rows) * f->imageHeight);
  q.source[2] = float(f->imageWidth);
  q.source[3] = float(f->imageHeight);
  if (f->isTarget()) {
    q.source[0] = q.source[1] = 0;
    q.source[2] = float(image.width);
    q.source[3] = float(image.height);
  }
  q.alpha = std::min(f->p.alpha, 255) / 255.0f * fadeIn;
  q.blendMode = f->p.blendMode;
  q.colourMode = f->p.colourMode;
  q.colour = f->p.colour;
  if (s.crossFade && f != b && b != nullptr && !b->drawnImage().empty() &&
      b->drawnImage().width == image.width && b->drawnImage().height == image.height) {
    q.fadeTo = &b->drawnImage();
    q.fade = s.crossFadePosition;
  } else if (!f->mask.empty()) {
    q.mask = &f->mask;
    float softness = float(std::max(1, f->p.maskSoftness));
    float scale = 255.0f / softness;
    float h = (softness + 255.0f) * float(f->p.maskProgress) / 130560.0f;
    if (f->p.maskInvert) {
      q.maskScale = -scale;
      q.maskBias = 1.0f - h * 255.0f / softness;
    } else {
      q.maskScale = scale;
      q.maskBias = h * scale;
    }
  }
  f->changed = false;
  drawSpriteQuad(q);
}

void advanceCrossFades() {
  uint32_t now = platform::timeGetTime();
  for (Sprite& s : model().sprites) {
    if (!s.crossFade) continue;
    int32_t elapsed = static_cast<int32_t>(now - s.crossFadeStart);
    float position =
        elapsed <= 0 ? 0.0f : float(elapsed) / float(std::max(1u, s.crossFadeDuration));
    if (position >= 1.0f) {
      endCrossFade(s);
      s.pending &= ~kPendingImmediate;
    } else {
      s.crossFadePosition = position;
    }
  }
}

}  // namespace

SpriteQuadCorners spriteCorners(const SpriteImage& slot, float shakeX, float shakeY) {
  float c[4][2];
  computeCorners(slot, designPlacement(slot), shakeX, shakeY, c);
  SpriteQuadCorners out;
  for (int i = 0; i < 4; ++i) {
    out.x[i] = c[i][0];
    out.y[i] = c[i][1];
  }
  return out;
}

bool spritePixelAt(int n, float gx, float gy, int& px, int& py) {
  Sprite* s = spriteAt(n);
  SpriteImage* f = s ? s->frontSlot() : nullptr;
  if (f == nullptr || f->imageWidth <= 0 || f->imageHeight <= 0) return false;
  SpriteQuadCorners c = spriteCorners(*f, s->shakeX, s->shakeY);
  // The quad is an affine image of the cell: solve for the cell position.
  float ax = c.x[1] - c.x[0], ay = c.y[1] - c.y[0];  // along the cell's x
  float bx = c.x[2] - c.x[0], by = c.y[2] - c.y[0];  // along the cell's y
  float det = ax * by - ay * bx;
  if (std::fabs(det) < 1e-6f) return false;
  float dx = gx - c.x[0], dy = gy - c.y[0];
  float u = (dx * by - dy * bx) / det, v = (ax * dy - ay * dx) / det;
  if (u < 0 || u >= 1 || v < 0 || v >= 1) return false;
  int columns = f->columns(), rows = f->rows();
  int cell = f->cellLayout == 0 ? 0 : std::clamp(f->p.cell, 0, columns * rows - 1);
  px = (cell / rows) * f->imageWidth + std::min(int(u * f->imageWidth), f->imageWidth - 1);
  py = (cell % rows) * f->imageHeight + std::min(int(v * f->imageHeight), f->imageHeight - 1);
  return true;
}

void spriteDrawList(int target, float, float, bool negativeOnly, bool nonNegativeOnly) {
  auto it = model().lists.find(target);
  if (it == model().lists.end()) return;
  for (const auto& [key, n] : it->second) {
    if (negativeOnly && key >= 0) continue;
    if (nonNegativeOnly && key < 0) continue;
    drawSprite(n);
  }
}

void drawSpriteScene() {
  Model& m = model();
  advanceCrossFades();
  clearTarget(0xFF000000);
  beginSpriteFrame();
  for (auto& [target, list] : m.lists) {
    if (target <= 0) continue;
    const SpriteImage* slot = spriteImageOf(target);
    if (slot == nullptr || !slot->isTarget()) {
      if (!list.empty() && m.reportedTargets.insert(target).second) {
        report("RenderTextureA " + std::to_string(target) + " Not Found");
      }
      continue;
    }
    beginRenderTarget(slot->target);
    spriteDrawList(target, 0, 0, false, false);
    endRenderTarget();
  }
  spriteDrawList(0, 0, 0, false, true);
  if (m.messageLayers) {
    endSpriteFrame();
    m.messageLayers();
    beginSpriteFrame();
  }
  spriteDrawList(0, 0, 0, true, false);
  endSpriteFrame();
}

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
