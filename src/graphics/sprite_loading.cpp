// Loading into a sprite's back slot: image files with their layers, clip, trim and colour
// adjustments, masks, canvases, render targets, fast-forward placeholders and their reload.
#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/image_cache.h"
#include "graphics/motion.h"
#include "graphics/renderer.h"
#include "graphics/sprite.h"
#include "graphics/sprite_gpu.h"
#include "graphics/sprite_model.h"
#include "image/image_ops.h"
#include "platform/clock.h"
#include "platform/text_edge.h"
#include "script/interpreter.h"

namespace tsumugi::graphics {
using namespace sprite_model;
namespace {

// The blend mode that an image's layer mode tag asks for (0: none).
int blendForModeTag(int mode) {
  // Maps an image's layer mode tag to a blend index of blendOf: 5 to multiply, 6 to darken, 7 to
  // add, 8 to screen; other tags give 0, which keeps the sprite's own blend mode.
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
  // A half-size level 1 is made only when the mipmap flag and the texture rules allow it and the
  // image will not be tiled; if resizeImage fails, the picture is uploaded without it.
  ImagePtr level1;
  if ((options & kFlagMipmap) && textureRules().mipmap &&
      !tileLayoutFor(image->width, image->height).tiled()) {
    Image* half = nullptr;
    if (resizeImage(&half, image.get(), std::max(1, image->width / 2),
                    std::max(1, image->height / 2), 1, 2, 1)) {
      level1.reset(half);
    }
  }
  // The same-size path rewrites the existing plain texture; the mip check matters because
  // rewriteImage writes level 1 only into a texture made with two levels. Otherwise a new texture
  // replaces the old image and any render target in the slot.
  if (!slot.image.empty() && !slot.image.layered() && slot.image.width == image->width &&
      slot.image.height == image->height && slot.image.mipmapped() == (level1 != nullptr)) {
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
  // A mask from the earlier picture is dropped; a mask comes back only through spriteLoadMask.
  releaseImage(slot.mask);
  slot.placeholder = false;
  slot.cellLayout = cellLayout;
  slot.resolutionVariant = variant;
  slot.fileWidth = image->width;
  slot.fileHeight = image->height;
  // Integer division by the slot's columns and rows; 301 pixels over 3 columns gives 100.
  slot.imageWidth = image->width / slot.columns();
  slot.imageHeight = image->height / slot.rows();
  slot.layerLeft = image->left;
  slot.layerTop = image->top;
  slot.pixels = std::move(image);
  slot.changed = true;
  return true;
}

// No texture is made; the sizes are recorded so layout can proceed, with cell sizes of at least 1.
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

// Splits on '?' and keeps empty parts: "a?b?c" gives three parts and "a?" gives "a" and an empty
// part. The result always has a first part.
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

// Keeps everything through the last '/' or '\', separator included; a bare name gives an empty
// folder.
std::string folderOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace

// The words are packed fields: low bytes of a[0] and a[1] switch negative and grayscale, a[2]
// selects the flips, and a[3] to a[5] are read as signed bytes (and a 16-bit top field in a[5]);
// for example a[3] = 0x0AF6 gives bcImage(10, -10). a[6] and a[7] split into a high and a low
// 16-bit value.
void applySpriteColourAdjust(Image*& image, const std::array<uint32_t, 8>& a) {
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

namespace {

// Loading steps 2 to 5: the file with its layers, the clip rectangle, trimming and the colour
// adjustments. Null after a reported failure.
ImagePtr buildImage(const Sprite& s, std::string_view fileName, uint32_t options, int* variant) {
  std::vector<std::string_view> parts = splitParts(fileName);
  bool useCache = (options & kFlagNoCache) == 0;
  // parts[0] is the file itself; a loaded image with a non-empty name is a layer.
  ImagePtr image = loadImageFile(parts[0], useCache, true, variant);
  if (!image) return nullptr;
  if (image->name[0] != 0) {
    // A layer: its base comes from the same folder, then every further layer goes on top.
    std::string baseName =
        folderOf(parts[0]) + std::string(parts.size() > 1 ? parts[1] : imageName(*image));
    int baseVariant = 1;
    ImagePtr base = loadImageFile(baseName, useCache, true, &baseVariant);
    // A missing base fails the load, while a missing further layer is skipped.
    if (!base) return nullptr;
    Image* composed = base.release();
    compositeImage(&composed, image.get(), image->mode, image->left, image->top, 0);
    for (size_t i = 2; i < parts.size(); ++i) {
      int v = 1;
      ImagePtr layer =
          loadImageFile(folderOf(parts[0]) + std::string(parts[i]), useCache, true, &v);
      if (!layer) continue;
      compositeImage(&composed, layer.get(), layer->mode, layer->left, layer->top, 0);
    }
    image.reset(composed);
  }
  Image* raw = image.release();
  if (s.clip[2] != 0 && s.clip[3] != 0) {
    // Clip values are in script coordinates and are scaled when a high-resolution variant was
    // loaded. An x of -1 centres the clip: 1000 wide with a clip width of 400 gives x 300.
    double k = *variant == 2 ? spriteScreen().highResScale() : 1.0;
    int w = int(std::lround(s.clip[2] * k)), h = int(std::lround(s.clip[3] * k));
    int x = s.clip[0] == -1 ? (raw->width - w) / 2 : int(std::lround(s.clip[0] * k));
    int y = int(std::lround(s.clip[1] * k));
    clippingImage2(&raw, x, y, w, h);
  }
  // kFlagTrimA selects side bits 1 and 2, kFlagTrimB bits 4 and 8; both together give 15.
  int sides = ((options & kFlagTrimA) ? 3 : 0) | ((options & kFlagTrimB) ? 12 : 0);
  if (sides) trimmingImage2(&raw, sides, 0, 0);
  applySpriteColourAdjust(raw, s.colourAdjust);
  return ImagePtr(raw);
}

// Clears `canvas` and copies `picture` into it with its top left at (ox, oy); what falls
// outside the canvas is cut off.
void placeOnClearCanvas(Image& canvas, const Image& picture, int ox, int oy) {
  const int cw = canvas.width, ch = canvas.height;
  // Cleared first so the area outside the picture is transparent; negative offsets are allowed and
  // cut off row by row and pixel by pixel.
  std::fill(canvas.pixels, canvas.pixels + size_t(cw) * ch, 0u);
  for (int row = 0; row < picture.height; ++row) {
    int ty = oy + row;
    if (ty < 0 || ty >= ch) continue;
    for (int col = 0; col < picture.width; ++col) {
      int tx = ox + col;
      if (tx < 0 || tx >= cw) continue;
      canvas.pixels[size_t(ty) * cw + tx] = picture.pixels[size_t(row) * picture.width + col];
    }
  }
}

bool nameTooLong(std::string_view name) {
  if (name.size() <= kSpriteNameLimit) return false;
  // Only the first 64 characters of the name go into the report.
  report(std::string(name.substr(0, 64)) + platform::engineText(u8"… ファイル名が長すぎます"));
  return true;
}

}  // namespace

bool spriteLoad(const LoadRequest& r) {
  Sprite* s = spriteAt(r.number);
  if (s == nullptr || nameTooLong(r.fileName)) return false;
  // Pending changes are committed before the back slot is replaced.
  if (s->commitFirst) spriteCommitOne(r.number);
  s->maskName.clear();
  if (s->textMarker) {
    s->textTag.clear();
    s->textMarker = 0;
  }
  // While fast-forwarding, no file is read: a 1 x 1 placeholder stands in, and the file name is
  // still recorded so reloadPlaceholders can load it later.
  if (script::fastForwarding()) {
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
  // The back slot is always the one opposite the front; a slot created here is removed again if
  // the upload fails.
  auto& backPtr = s->slots[(s->front & 1) ^ 1];
  bool created = !backPtr;
  SpriteImage& back = ensureSlot(backPtr);
  // Read before the image is moved into uploadInto.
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
  // Flag 8 uses the render scale with variant 0; flag 4 uses the high-resolution scale only when
  // rendering above 1x; flag 1 asks for power-of-two padding. For example 320 at scale 1.5 becomes
  // 480.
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
  // As with a map's operator[], this creates an empty entry for n if there is none.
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
      // Progress is clamped to 0..512; softness is stored one lower (at least 1), which is why the
      // reload calls add 1 back.
      sl->p.maskProgress = std::clamp(progress, 0, 512);
      sl->p.maskSoftness = std::max(1, softness - 1);
      sl->changed = true;
    }
  };
  // While fast-forwarding or on a placeholder only the properties and the mask name are stored.
  if (script::fastForwarding() || slot->placeholder) {
    setProperties();
    return true;
  }
  int variant = 1;
  ImagePtr mask = loadImageFile(file, true, true, &variant);
  if (!mask) return false;
  Image* raw = mask.release();
  // The mask is flipped the same way as the sprite's image.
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
  // A normal-resolution mask is scaled up to match a slot holding a high-resolution picture.
  if (slot->resolutionVariant == 2 && variant != 2) {
    resizeImage2(&raw, std::lround(raw->width * hi), std::lround(raw->height * hi), 1, 1, 1);
  }
  ImagePtr owned(raw);
  int cw = std::max(1, slot->imageWidth), ch = std::max(1, slot->imageHeight);
  // Any size mismatch or offset places the mask on a cell-sized transparent canvas; an offset of
  // 10 at a high-resolution scale of 2 becomes 20.
  if (owned->width != cw || owned->height != ch || x != 0 || y != 0) {
    double k = slot->resolutionVariant == 2 ? hi : 1.0;
    ImagePtr canvas = makeImage(cw, ch, 32);
    if (!canvas) {
      report("loadTexture2 " + std::string(file));
      return false;
    }
    placeOnClearCanvas(*canvas, *owned, int(std::lround(x * k)), int(std::lround(y * k)));
    owned = std::move(canvas);
  }
  // Matching the drawn image's layering lets drawSpriteQuad choose the mask path, which needs both
  // to agree.
  auto uploaded = uploadImage(*owned, slot->drawnImage().layered());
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
    // The picture sits bottom-centred: on an 800 x 600 canvas a 400 x 500 picture gets ox 200 and
    // oy 100.
    int ox = (cw - picture->width) >> 1, oy = chh - picture->height;
    placeOnClearCanvas(*canvas, *picture, ox, oy);
    canvas->left = ox;
    canvas->top = oy;
    SpriteImage* back = s->backSlot();
    // A normal-resolution canvas is scaled up when the back slot already holds a high-resolution
    // image, so both slots share a resolution.
    if (sc.renderScale() > 1.0 && variant != 2 && back && back->resolutionVariant == 2 &&
        back->hasImage()) {
      Image* raw = canvas.release();
      resizeImage2(&raw, std::lround(cw * sc.highResScale()), std::lround(chh * sc.highResScale()),
                   1, 1, 1);
      canvas.reset(raw);
      variant = 2;
    }
    // Unless the sprite is being deleted, the new canvas must be the same size as the image it
    // replaces (the back slot during a cross-fade, else the front).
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
  // Both slots record the requested script size instead of the canvas size uploadInto stored, so a
  // reload rebuilds the canvas at the same size.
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
    // fade | 2 is never below 2, so the duration is never zero; a fade of 5 gives 7.
    s->crossFadeDuration = static_cast<uint32_t>(fade | 2);
    s->crossFadePosition = 0;
  } else {
    // Without a fade, an existing front image waits for kPendingNewImage; otherwise the image is
    // shown immediately.
    s->pending = hadFront ? kPendingNewImage : kPendingImmediate;
  }
  return true;
}

void reloadPlaceholders() {
  Model& m = model();
  // The order is collected first because the reload calls listInsert, which changes the lists.
  std::vector<int> order;
  for (const auto& [target, list] : m.lists) {
    for (const auto& [key, n] : list) order.push_back(n);
  }
  for (int n : order) {
    Sprite& s = m.sprites[n];
    // A frame sequence's placeholder is started again by the movie side.
    if (s.sourceKind & kSourceSequence) continue;
    // A pending swap is applied first so the slot that would be shown is the one reloaded.
    if (s.pending & (kPendingNewImage | kPendingImmediate)) s.front ^= 1;
    SpriteImage* front = s.frontSlot();
    if (front == nullptr || !front->hasImage() || (front->p.flags & kFlagMessageLayer)) continue;
    endFiniteMotions(n);
    if (s.commitFirst || (s.pending & kPendingDelete)) continue;
    if (front->isTarget()) continue;
    s.crossFade = 0;
    s.crossFadePosition = 0;
    if (SpriteImage* back = s.backSlot()) releaseSlotImage(*back);
    bool ok = false;
    uint32_t flags = front->p.flags;
    int variant = 1;
    if (s.sourceKind & kSourceCanvas) {
      int w = front->fileWidth, h = front->fileHeight;
      std::string file = s.fileName;
      // Captured before the release, since spriteLoadCanvas resets sizes and the restored
      // properties must be the old ones.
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
      // A sprite whose reload fails is deleted.
      s.pending = kPendingDelete;
      spriteCommitOne(n);
      continue;
    }
    if (!s.maskName.empty()) {
      std::string mask = s.maskName;
      spriteLoadMask(n, mask, front->p.maskInvert, front->p.maskProgress, front->p.maskSoftness + 1,
                     s.maskX, s.maskY);
    }
    // The reloaded slot becomes the back slot with kPendingNewImage, the same state a fresh load
    // leaves, and the other slot takes its properties.
    SpriteImage& other = ensureSlot(s.slots[(s.front & 1) ^ 1]);
    other.p = front->p;
    listInsert(n, s.listed ? s.listTarget : front->p.parent);
    s.front ^= 1;
    s.pending = kPendingNewImage;
  }
}

}  // namespace tsumugi::graphics
