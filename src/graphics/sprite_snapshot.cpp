#include "graphics/sprite_snapshot.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string>

#include "graphics/motion.h"
#include "graphics/sprite.h"
#include "image/image.h"
#include "platform/clock.h"

namespace tsumugi::graphics {
namespace {

// A sprite's own shake along one axis: amplitude, loops, easing, waveform, now - start (0 when
// not started), period and the current offset.
struct ShakeItems {
  int32_t amplitude = 0;
  int32_t loops = 0;
  int32_t easing = 0;
  int32_t waveform = 0;
  uint32_t elapsed = 0;
  uint32_t period = 0;
  float offset = 0;
};

// The items of an "Image%d" line, in their order.
struct ImageLine {
  std::string fileName;
  std::string maskName;
  std::string textTag;  // a text sprite's font face; else its first byte is the source kind
  int32_t textMarker = 0;
  std::array<int32_t, 4> textValues{};
  int32_t priority = 0;
  ShakeItems shakeX, shakeY;
  std::array<uint32_t, 8> colourAdjust{};
  uint32_t flags = 0;
  uint32_t alpha = 255;
  int32_t blendMode = 1;
  int32_t colourMode = 0;
  uint32_t colour = 0;
  int32_t width = 0;  // design pixels
  int32_t height = 0;
  float x = 0, y = 0, scaleX = 1, scaleY = 1, rotX = 0, rotY = 0, rotZ = 0;
  int32_t anchorX = 1, anchorY = 1;
  int32_t cellAndLayout = 0;  // cell x 256 + cell layout
  int32_t parent = 0;
  int32_t maskInvert = 0, maskProgress = 0, maskSoftness = 0;
  int32_t commitFirst = 0;
  int32_t maskX = 0, maskY = 0;
};

void syncShake(core::SnapshotFields& f, ShakeItems& s) {
  f.gap().decimal(s.amplitude).decimal(s.loops).decimal(s.easing).decimal(s.waveform);
  f.unsignedDecimal(s.elapsed).unsignedDecimal(s.period).real(s.offset);
}

// "Image%d=%s,%s,%s,%d,%d,%X,%X,%X,%d, <shake x>, <shake y>, <8 x %d>,
// %d,%lu,%d,%d,%X,%d,%d,%g,%g,%g,%g,%g,%g,%g,%d,%d,%d,%d,%d,%d,%d, %d,%d,%d"
void syncImage(core::SnapshotFields& f, ImageLine& r) {
  f.text(r.fileName).text(r.maskName).text(r.textTag).decimal(r.textMarker);
  f.decimal(r.textValues[0]).hex(r.textValues[1]).hex(r.textValues[2]).hex(r.textValues[3]);
  f.decimal(r.priority);
  syncShake(f, r.shakeX);
  syncShake(f, r.shakeY);
  f.gap();
  for (uint32_t& adjust : r.colourAdjust) f.decimal(adjust);
  f.gap().decimal(r.flags).unsignedDecimal(r.alpha).decimal(r.blendMode).decimal(r.colourMode);
  f.hex(r.colour).decimal(r.width).decimal(r.height);
  f.real(r.x).real(r.y).real(r.scaleX).real(r.scaleY).real(r.rotX).real(r.rotY).real(r.rotZ);
  f.decimal(r.anchorX).decimal(r.anchorY).decimal(r.cellAndLayout).decimal(r.parent);
  f.decimal(r.maskInvert).decimal(r.maskProgress).decimal(r.maskSoftness);
  f.gap().decimal(r.commitFirst).decimal(r.maskX).decimal(r.maskY);
}

// "ImageClip%d=x,y,w,h": the rectangle cut out of the file on load. The image line has no
// place for it, and without it a cut sprite would come back whole; readers that do not know
// the key ignore it.
void syncClip(core::SnapshotFields& f, std::array<int, 4>& clip) {
  for (int& v : clip) f.decimal(v);
}

std::string imageKey(int n) {
  return core::numberedKey("Image", n);
}
std::string clipKey(int n) {
  return core::numberedKey("ImageClip", n);
}

// The slot whose image the sprite shows: the front, or the back while a new sprite's first
// image waits there.
const SpriteImage* shownSlot(Sprite& s) {
  const SpriteImage* front = s.frontSlot();
  const SpriteImage* back = s.backSlot();
  if (front != nullptr && front->hasImage()) return front;
  if (back != nullptr && back->hasImage()) return back;
  return nullptr;
}

// A size in design pixels: canvases and render targets keep the size the script gave; images
// are measured, divided by the high-resolution scale for their "z/" variants.
int designSize(const Sprite& s, const SpriteImage& slot, bool across) {
  if ((s.sourceKind & (kSourceCanvas | kSourceTarget)) != 0) {
    return across ? slot.fileWidth : slot.fileHeight;
  }
  const int pixels = across ? slot.imageWidth : slot.imageHeight;
  if (slot.resolutionVariant != 2) return pixels;
  return static_cast<int>(std::lround(pixels / spriteScreen().highResScale()));
}

ShakeItems shakeItems(int n, int axis, uint32_t now) {
  ShakeItems items;
  const ShakeAxis* a = spriteShakeOf(n, axis);
  if (a == nullptr) return items;
  items.amplitude = a->amplitude;
  items.loops = a->loops;
  items.easing = a->easing;
  items.waveform = a->waveform;
  items.elapsed = a->start == 0 ? 0 : now - a->start;
  items.period = static_cast<uint32_t>(a->period);
  items.offset = a->offset;
  return items;
}

void restoreShake(int n, int axis, const ShakeItems& items, uint32_t now) {
  if (items.amplitude == 0) return;
  ShakeAxis a;
  a.amplitude = items.amplitude;
  a.loops = items.loops;
  a.easing = items.easing;
  a.waveform = items.waveform;
  a.start = items.elapsed == 0 ? 0 : now - items.elapsed;
  a.period = static_cast<int>(std::min<uint32_t>(items.period, 0x7FFFFFFF));
  a.offset = items.offset;
  setSpriteShake(n, axis, a);
}

// While a motion runs, the from value of its first keyframe stands for the property, so that
// the restored keyframes replay the motion from there.
void useMotionFromValues(int n, ImageLine& r) {
  int32_t from = 0;
  if (motionFromValue(kTrackX, n, from)) r.x = float(from);
  if (motionFromValue(kTrackY, n, from)) r.y = float(from);
  if (motionFromValue(kTrackW, n, from)) r.scaleX = float(from) / 100;
  if (motionFromValue(kTrackH, n, from)) r.scaleY = float(from) / 100;
  if (motionFromValue(kTrackRotX, n, from)) r.rotX = float(from);
  if (motionFromValue(kTrackRotY, n, from)) r.rotY = float(from);
  if (motionFromValue(kTrackRotZ, n, from)) r.rotZ = float(from);
  if (motionFromValue(kTrackAlpha, n, from)) r.alpha = static_cast<uint32_t>(from & 0xFF);
  if (motionFromValue(kTrackColour, n, from)) r.colour = 0xFF000000u | uint32_t(from);
  if (motionFromValue(kTrackMask, n, from)) r.maskProgress = from;
}

ImageLine lineOf(Sprite& s, const SpriteImage& slot) {
  ImageLine r;
  r.fileName = s.fileName;
  r.maskName = s.maskName;
  r.textMarker = s.textMarker;
  if (s.textMarker != 0) {
    r.textTag = s.textTag;
  } else if (s.sourceKind != kSourceFile) {
    r.textTag = std::string(1, static_cast<char>(s.sourceKind));
  }
  r.textValues = s.textValues;
  r.priority = s.priority;
  r.colourAdjust = s.colourAdjust;
  const SpriteProperties& p = slot.p;
  r.flags = p.flags;
  r.alpha = static_cast<uint32_t>(p.alpha);
  r.blendMode = p.blendMode;
  r.colourMode = p.colourMode;
  r.colour = p.colour;
  r.width = designSize(s, slot, true);
  r.height = designSize(s, slot, false);
  r.x = p.x;
  r.y = p.y;
  r.scaleX = p.scaleX;
  r.scaleY = p.scaleY;
  r.rotX = p.rotX;
  r.rotY = p.rotY;
  r.rotZ = p.rotZ;
  r.anchorX = p.anchorX;
  r.anchorY = p.anchorY;
  r.cellAndLayout = static_cast<int32_t>(static_cast<uint32_t>(p.cell) * 256u +
                                         static_cast<uint32_t>(slot.cellLayout));
  r.parent = p.parent;
  r.maskInvert = p.maskInvert;
  r.maskProgress = p.maskProgress;
  r.maskSoftness = p.maskSoftness;
  r.commitFirst = s.commitFirst;
  r.maskX = s.maskX;
  r.maskY = s.maskY;
  return r;
}

void applyProperties(SpriteProperties& p, const ImageLine& r) {
  p.flags = r.flags;
  p.alpha = static_cast<int>(r.alpha & 0xFF);
  p.blendMode = r.blendMode;
  p.colourMode = r.colourMode;
  p.colour = r.colour;
  p.x = r.x;
  p.y = r.y;
  p.scaleX = r.scaleX;
  p.scaleY = r.scaleY;
  p.rotX = r.rotX;
  p.rotY = r.rotY;
  p.rotZ = r.rotZ;
  p.anchorX = r.anchorX;
  p.anchorY = r.anchorY;
  p.cell = r.cellAndLayout >> 8;
  p.maskInvert = r.maskInvert;
  p.maskProgress = r.maskProgress;
  p.maskSoftness = r.maskSoftness;
}

bool canvasSizeFits(int w, int h) {
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide &&
         int64_t{w} * h <= kMaxImagePixels;
}

SequenceRestorer sequenceRestorer = nullptr;
TextSpriteRestorer& textSpriteRestorer() {
  static TextSpriteRestorer restorer = nullptr;
  return restorer;
}

// Rebuilds sprite n from its source into the back slot. False, noted, when it cannot be.
bool rebuild(int n, const ImageLine& r, const core::Snapshot& in, core::RestoreContext& context) {
  const std::string key = imageKey(n);
  if (r.textMarker != 0) {
    if (textSpriteRestorer() == nullptr) {
      context.note(key + ": text sprites are not restored without the text module");
      return false;
    }
    return textSpriteRestorer()(
        n, TextSpriteRecord{r.fileName, r.textTag, r.textMarker, r.textValues, r.flags});
  }
  const uint8_t kind =
      r.textTag.empty() ? uint8_t{kSourceFile} : static_cast<uint8_t>(r.textTag[0]);
  if (kind == kSourceSequence) {
    if (sequenceRestorer != nullptr) return sequenceRestorer(n, r.fileName, r.flags, in, context);
    context.note(key + ": frame sequences are not restored");
    return false;
  }
  if (kind == kSourceCanvas || kind == kSourceTarget) {
    if (!canvasSizeFits(r.width, r.height)) {
      context.note(key + ": no canvas can be " + std::to_string(r.width) + " x " +
                   std::to_string(r.height));
      return false;
    }
    return kind == kSourceCanvas ? spriteLoadCanvas(n, r.fileName, r.flags, r.width, r.height, 0, 0)
                                 : spriteMakeTarget(n, r.width, r.height, r.flags);
  }
  LoadRequest load;
  load.number = n;
  load.fileName = r.fileName;
  load.cellLayout = r.cellAndLayout & 0xFF;
  load.options = r.flags;
  return spriteLoad(load);
}

// Releases every sprite, as a restore starts from none.
void releaseAll() {
  for (int n = 0; n < kSpriteCount; ++n) {
    Sprite& s = *spriteAt(n);
    if (s.slots[0] != nullptr || s.slots[1] != nullptr) s.pending = kPendingDelete;
  }
  spriteCommit();
}

}  // namespace

void setSequenceRestorer(SequenceRestorer restorer) {
  sequenceRestorer = restorer;
}

void setTextSpriteRestorer(TextSpriteRestorer restorer) {
  textSpriteRestorer() = restorer;
}

void writeSprites(core::SnapshotWriter& out) {
  for (int n = 0; n < kSpriteCount; ++n) {
    Sprite& s = *spriteAt(n);
    const SpriteImage* slot = shownSlot(s);
    if (slot == nullptr) continue;
    // The no-save flag is read from the first of the two slots, whichever is the front.
    if (s.slots[0] != nullptr && (s.slots[0]->p.flags & kFlagNotSaved) != 0) continue;
    // The keyframes of the sprites' motions ("ImageA%d_%d" ... "ImageRZ%d_%d") come before the
    // image lines, and the frame sequences ("ImageF%d") after them, in their own parts.
    ImageLine r = lineOf(s, *slot);
    const uint32_t now = platform::timeGetTime();
    r.shakeX = shakeItems(n, 0, now);
    r.shakeY = shakeItems(n, 1, now);
    useMotionFromValues(n, r);
    core::SnapshotFields f(out, imageKey(n));
    syncImage(f, r);
    if (s.clip[2] != 0 && s.clip[3] != 0) {
      core::SnapshotFields c(out, clipKey(n));
      syncClip(c, s.clip);
    }
  }
}

void restoreSprites(const core::Snapshot& in, core::RestoreContext& context) {
  // Sprites that survive loading (not built yet) will be kept here.
  releaseAll();
  std::array<int, kSpriteCount> parents{};
  for (int n = 0; n < kSpriteCount; ++n) {
    ImageLine r;
    core::SnapshotFields f(in, imageKey(n), context);
    if (!f.found()) continue;
    syncImage(f, r);
    Sprite& s = *spriteAt(n);
    s.colourAdjust = r.colourAdjust;
    s.clip = {};
    core::SnapshotFields c(in, clipKey(n), context);
    syncClip(c, s.clip);
    if (!rebuild(n, r, in, context)) continue;
    if (!r.maskName.empty()) {
      // The mask command keeps its softness argument less one.
      const int softness = r.maskSoftness < INT32_MAX ? r.maskSoftness + 1 : r.maskSoftness;
      spriteLoadMask(n, r.maskName, r.maskInvert, r.maskProgress, softness, r.maskX, r.maskY);
    }
    for (auto& slot : s.slots) {
      if (slot == nullptr) continue;
      applyProperties(slot->p, r);
      slot->changed = true;
    }
    spriteSetPriority(n, r.priority);
    restoreShake(n, 0, r.shakeX, context.now);
    restoreShake(n, 1, r.shakeY, context.now);
    s.commitFirst = r.commitFirst;
    spriteCommitOne(n);
    parents[n] = r.parent;
  }
  // Into their targets once every target exists.
  for (int n = 0; n < kSpriteCount; ++n) {
    if (parents[n] != 0) spriteMoveToTarget(n, parents[n]);
  }
  // The sprites' motions ("ImageA%d_%d" ...) follow, in their own part.
}

}  // namespace tsumugi::graphics
