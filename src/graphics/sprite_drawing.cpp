// Drawing the sprites: where a slot's cell lands (design and draw placement), the hit-test
// inverse of that, the cross-fade clock, and the draw lists of the render targets and the
// screen through sprite_gpu.h.
#include <algorithm>
#include <cmath>

#include "graphics/renderer.h"
#include "graphics/screen_view.h"
#include "graphics/sprite.h"
#include "graphics/sprite_gpu.h"
#include "graphics/sprite_model.h"
#include "platform/clock.h"
#include "settings/player_preferences.h"

namespace tsumugi::graphics {
using namespace sprite_model;
namespace {

// Radians per degree, about pi / 180.
constexpr float kDegrees = 0.01745329f;

// posScale multiplies the position, imageScale multiplies the sprite's size, and round snaps the
// position to whole pixels.
struct Placement {
  float posScale = 1;
  float imageScale = 1;
  bool round = false;
};

void computeCorners(const SpriteImage& slot, const SpriteProperties& p, const Placement& pl,
                    const ScreenOffset& o, float out[4][2]) {
  float cw = static_cast<float>(slot.imageWidth), ch = static_cast<float>(slot.imageHeight);
  float ax = static_cast<float>(p.anchorX), ay = static_cast<float>(p.anchorY);
  // Anchor 0 puts the cell's left edge at the position, 1 puts its centre there, and 2 its right
  // edge. With width 64 and anchor 1, the edges are at -32 and 32.
  float left = -ax * cw / 2, right = (2 - ax) * cw / 2;
  float top = -ay * ch / 2, bottom = (2 - ay) * ch / 2;
  float sx = p.scaleX * o.zoomX * pl.imageScale, sy = p.scaleY * o.zoomY * pl.imageScale;
  // rotZ is negated again here. Since sp_rz stored it negated, the roll equals the script's angle.
  float roll = -p.rotZ * kDegrees, pitch = p.rotX * kDegrees, yaw = p.rotY * kDegrees;
  float cr = std::cos(roll), sr = std::sin(roll), cp = std::cos(pitch), sp = std::sin(pitch),
        cy = std::cos(yaw), sy2 = std::sin(yaw);
  // Zoom moves a sprite away from the game centre as it scales it.
  float px = p.x + o.x, py = p.y + o.y;
  const SpriteScreen& sc = spriteScreen();
  // With the game 800 wide, a sprite at 500 with zoom 2 moves to 600, twice as far from the centre
  // at 400.
  if (o.zoomX != 1) px += (px - float(sc.gameWidth / 2)) * (o.zoomX - 1);
  if (o.zoomY != 1) py += (py - float(sc.gameHeight / 2)) * (o.zoomY - 1);
  float tx = (px + o.viewX) * pl.posScale, ty = (py + o.viewY) * pl.posScale;
  // Rounding snaps only the anchor point, and the corners stay fractional under rotation or
  // scaling.
  if (pl.round) {
    tx = std::round(tx);
    ty = std::round(ty);
  }
  const float lx[4] = {left, right, left, right};
  const float ly[4] = {top, top, bottom, bottom};
  // Each corner is scaled, rolled in the screen plane, tilted by pitch (which only shortens y),
  // then turned by yaw, which mixes depth into x. Depth is then dropped, so there is no
  // perspective. Corners come out as top-left, top-right, bottom-left, bottom-right.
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
  // Design placement keeps posScale at 1 and only brings the image size back: by the high-res
  // scale for variant 2, by the render scale for variant 0, and unchanged for variant 1.
  if (slot.resolutionVariant == 2) pl.imageScale = float(1.0 / sc.highResScale());
  if (slot.resolutionVariant == 0) pl.imageScale = float(1.0 / sc.renderScale());
  return pl;
}

Placement drawPlacement(const SpriteImage& slot, const Sprite& s) {
  const SpriteScreen& sc = spriteScreen();
  Placement pl;
  // A listed sprite draws on its list's target, and any other sprite on its parent property.
  // Target 0 is the screen.
  int parent = s.listed ? s.listTarget : slot.p.parent;
  if (parent == 0) {
    float r = float(sc.renderScale());
    pl.posScale = r;
    pl.imageScale = slot.resolutionVariant == 1 ? r
                    : slot.resolutionVariant == 2
                        ? float(double(sc.resolution) / std::max(1, sc.referenceWidth))
                        : 1.0f;
    // Snapping applies only to variant 0, on a scaled screen, with no shake.
    pl.round = slot.resolutionVariant == 0 && s.shakeX == 0 && s.shakeY == 0 && r != 1.0f;
  } else {
    const SpriteImage* target = spriteImageOf(parent);
    // On a render target the scales stay 1, except that a variant 2 target flagged no-cache places
    // its contents at the high-res scale.
    if (target && (target->p.flags & kFlagNoCache) && target->resolutionVariant == 2) {
      pl.posScale = float(sc.highResScale());
    }
  }
  return pl;
}

// Scene 0 is what is shown (every front slot); scene 1 is what the next commit will show, which
// a transition reveals: a sprite with changes waiting and no cross-fade running draws its back
// slot (or, with only new properties, its front image with the back's properties), and one
// waiting for deletion is gone.
void drawSprite(int n, int scene) {
  Sprite& s = model().sprites[n];
  SpriteImage* f = s.frontSlot();
  SpriteImage* b = s.backSlot();
  const SpriteProperties* props = f ? &f->p : nullptr;
  if (scene == 1 && s.pending != 0 && !s.crossFade) {
    if (s.pending & kPendingDelete) return;
    if (s.pending & kPendingNewImage) {
      f = b;
      props = b ? &b->p : nullptr;
    } else if (b != nullptr) {
      props = &b->p;
    }
  }
  // Nothing is drawn for an empty slot, for a placeholder, or for an alpha of 0 or less.
  // Message-layer sprites also need the message layer to be shown.
  if (f == nullptr || f->placeholder || props->alpha <= 0) return;
  if ((props->flags & kFlagMessageLayer) && !model().messageLayerShown) return;
  float fadeIn = 1.0f;
  if (f->drawnImage().empty() && s.crossFade && b != nullptr && !b->drawnImage().empty()) {
    // A cross-fade from nothing: the new picture appears by its alpha.
    fadeIn = s.crossFadePosition;
    f = b;
    props = &b->p;
  }
  const GpuImage& image = f->drawnImage();
  if (image.empty()) return;
  SpriteQuad q;
  q.image = &image;
  float corners[4][2];
  ScreenOffset offset;
  if ((s.listed ? s.listTarget : props->parent) == 0) {
    // The view and the shakes are taken anew only when the slot was marked changed; the new
    // scene of a transition places a waiting sprite afresh.
    if (scene == 1) {
      offset = screenOffsetOf(s, *f);
    } else {
      if (f->changed) f->screenOffset = screenOffsetOf(s, *f);
      offset = f->screenOffset;
    }
  } else if (!settings::reduceMotion()) {
    offset.x = s.shakeX;
    offset.y = s.shakeY;
  }
  computeCorners(*f, *props, drawPlacement(*f, s), offset, corners);
  std::copy(&corners[0][0], &corners[0][0] + 8, &q.corners[0][0]);
  int columns = f->columns(), rows = f->rows();
  // The cell is clamped into the grid, and forced to 0 when there is no layout. Cells run down
  // each column first: with 3 rows, cell 4 is column 1, row 1, one cell width right and one cell
  // height down.
  int cell = std::clamp(props->cell, 0, columns * rows - 1);
  if (f->cellLayout == 0) cell = 0;
  q.source[0] = float((cell / rows) * f->imageWidth);
  q.source[1] = float((cell % rows) * f->imageHeight);
  q.source[2] = float(f->imageWidth);
  q.source[3] = float(f->imageHeight);
  // A render target is drawn whole at its texture size, and cells are ignored.
  if (f->isTarget()) {
    q.source[0] = q.source[1] = 0;
    q.source[2] = float(image.width);
    q.source[3] = float(image.height);
  }
  // Alpha above 255 counts as 255, then it is multiplied by the fade-in of a cross-fade from
  // nothing.
  q.alpha = std::min(props->alpha, 255) / 255.0f * fadeIn;
  q.blendMode = props->blendMode;
  q.colourMode = props->colourMode;
  q.colour = props->colour;
  // The cross-fade blend needs a back image with the same texture size. Otherwise the slot's mask
  // is used, if it has one.
  if (s.crossFade && f != b && b != nullptr && !b->drawnImage().empty() &&
      b->drawnImage().width == image.width && b->drawnImage().height == image.height) {
    q.fadeTo = &b->drawnImage();
    q.fade = s.crossFadePosition;
  } else if (!f->mask.empty()) {
    q.mask = &f->mask;
    // Softness is at least 1, so the division is defined. Inverting negates the scale and moves
    // the bias, so the ramp runs the other way as progress grows.
    float softness = float(std::max(1, props->maskSoftness));
    float scale = 255.0f / softness;
    float h = (softness + 255.0f) * float(props->maskProgress) / 130560.0f;
    if (props->maskInvert) {
      q.maskScale = -scale;
      q.maskBias = 1.0f - h * 255.0f / softness;
    } else {
      q.maskScale = scale;
      q.maskBias = h * scale;
    }
  }
  // Clearing changed keeps the cached screen offset until a setter marks the slot again.
  f->changed = false;
  drawSpriteQuad(q);
}

void advanceCrossFades() {
  uint32_t now = platform::timeGetTime();
  for (Sprite& s : model().sprites) {
    if (!s.crossFade) continue;
    // Casting the unsigned difference to signed copes with the millisecond counter wrapping. A
    // start time still in the future gives position 0, and a zero duration counts as 1 ms.
    int32_t elapsed = static_cast<int32_t>(now - s.crossFadeStart);
    float position =
        elapsed <= 0 ? 0.0f : float(elapsed) / float(std::max(1u, s.crossFadeDuration));
    if (position >= 1.0f) {
      // Once the position reaches 1, the fade ends and the immediate flag is cleared.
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
  ScreenOffset offset;
  offset.x = shakeX;
  offset.y = shakeY;
  // Corners are in design coordinates, with the shake as the only offset, which is what the hit
  // test below needs.
  computeCorners(slot, slot.p, designPlacement(slot), offset, c);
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
  // A quad squashed to a line, for example by a 90 degree pitch, cannot be inverted, so it hits
  // nothing.
  if (std::fabs(det) < 1e-6f) return false;
  float dx = gx - c.x[0], dy = gy - c.y[0];
  // Cramer's rule gives u along the top edge and v down the left edge, each running 0 to 1 over
  // the cell. A point halfway along the top edge gives u 0.5 and v 0.
  float u = (dx * by - dy * bx) / det, v = (ax * dy - ay * dx) / det;
  if (u < 0 || u >= 1 || v < 0 || v >= 1) return false;
  int columns = f->columns(), rows = f->rows();
  int cell = f->cellLayout == 0 ? 0 : std::clamp(f->p.cell, 0, columns * rows - 1);
  // The result is a pixel of the whole image: the cell's origin plus the position inside it,
  // capped at the cell's last pixel.
  px = (cell / rows) * f->imageWidth + std::min(int(u * f->imageWidth), f->imageWidth - 1);
  py = (cell % rows) * f->imageHeight + std::min(int(v * f->imageHeight), f->imageHeight - 1);
  return true;
}

void spriteDrawList(int target, float, float, bool negativeOnly, bool nonNegativeOnly, int scene) {
  // Each target's list is walked in its stored key order, and the two float arguments are ignored.
  auto it = model().lists.find(target);
  if (it == model().lists.end()) return;
  for (const auto& [key, n] : it->second) {
    // negativeOnly keeps keys below 0 and nonNegativeOnly keeps keys 0 and above. With both false,
    // every sprite in the list is drawn.
    if (negativeOnly && key >= 0) continue;
    if (nonNegativeOnly && key < 0) continue;
    drawSprite(n, scene);
  }
}

void drawSpriteScene(int scene) {
  Model& m = model();
  advanceCrossFades();
  // The screen is cleared to opaque black. Every render target above 0 is then filled before the
  // screen, so screen sprites drawn later can show those textures.
  clearTarget(0xFF000000);
  beginSpriteFrame();
  for (auto& [target, list] : m.lists) {
    if (target <= 0) continue;
    const SpriteImage* slot = spriteImageOf(target);
    if (slot == nullptr || !slot->isTarget()) {
      // A list aimed at a number without a render target is skipped, and reportedTargets makes the
      // report come once per number.
      if (!list.empty() && m.reportedTargets.insert(target).second) {
        report("RenderTextureA " + std::to_string(target) + " Not Found");
      }
      continue;
    }
    beginRenderTarget(slot->target);
    spriteDrawList(target, 0, 0, false, false, scene);
    endRenderTarget();
  }
  // Screen sprites with keys 0 and up go under the text layers, and those below 0 go above them.
  spriteDrawList(0, 0, 0, false, true, scene);
  if (m.messageLayers) {
    // The sprite batch is closed while the text layers draw and reopened afterwards.
    endSpriteFrame();
    // The screen shake moves the text layers too when its layers word asks for it.
    float shakeX = 0, shakeY = 0;
    textLayerShake(shakeX, shakeY);
    const gpu::TargetBinding bound = gpu::boundTarget();
    const float r = float(spriteScreen().renderScale());
    const int dx = int(std::lround(shakeX * r)), dy = int(std::lround(shakeY * r));
    if (dx != 0 || dy != 0) {
      // The viewport is shifted by the shake in render pixels, with the vertical shift flipped for
      // framebuffer 0. It is restored once the layers are drawn.
      gpu::setViewport(bound.x + dx, bound.y + (bound.framebuffer == 0 ? -dy : dy), bound.width,
                       bound.height);
    }
    m.messageLayers();
    if (dx != 0 || dy != 0) gpu::setViewport(bound.x, bound.y, bound.width, bound.height);
    beginSpriteFrame();
  }
  spriteDrawList(0, 0, 0, true, false, scene);
  endSpriteFrame();
}

}  // namespace tsumugi::graphics
