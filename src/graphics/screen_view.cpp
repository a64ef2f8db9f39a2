/*
 * Drives the screen-wide effects from one static ScreenViewState: movements of the view's scroll
 * and zoom, two shake axes and motion blur. The sc_* commands set up movements and shakes, and
 * animateScreen advances them from the clock on each frame. It writes the running view values into
 * both copies and marks the screen-list sprites they move, so that screenOffsetOf is taken again
 * when those sprites are placed. A change that is not animated goes only into the back copy and
 * shows after commitScreenView. drawScreenScene sends the sprite scene through the blur's two
 * render targets while blur is on, and resetScreenView clears the state, the blur targets and the
 * screenshot.
 */
#include "graphics/screen_view.h"

#include <algorithm>
#include <cmath>

#include "graphics/easing.h"
#include "graphics/renderer.h"
#include "graphics/screenshot.h"
#include "graphics/sprite_gpu.h"
#include "platform/clock.h"
#include "script/command_binder.h"
#include "script/interpreter.h"
#include "settings/game_settings.h"
#include "settings/player_preferences.h"

namespace tsumugi::graphics {
namespace {

using script::command;
using script::CommandRow;

// Bits of ScreenViewState::layers, set by the shake commands' layers argument; kLayerText is read
// only by textLayerShake.
enum : uint32_t { kLayerNormal = 1, kLayerMessage = 2, kLayerText = 4 };

// Bit 0 of the setting suppresses the effects on normal sprites and on the text layers, and bit 1
// suppresses them on message-layer sprites, as animateScreen, screenOffsetOf and textLayerShake
// read it.
int effectSkip() {
  return settings::gameSettings().EffectSkip;
}

// kFlagMessageLayer covers two bits, so display flags 1, 2 or 3 all count as the message layer.
bool messageLayer(const SpriteImage& slot) {
  return (slot.p.flags & kFlagMessageLayer) != 0;
}

// Visits the sprite records in number order and calls f only for those that sit in some draw list,
// whatever their target.
template <class F>
void forEachListed(F&& f) {
  for (int n = 0; n < kSpriteCount; ++n) {
    Sprite& s = *spriteAt(n);
    if (s.listed) f(n, s);
  }
}

// Both slots are flagged, so the placement is taken anew whichever slot is drawn after the next
// commit.
void markBoth(Sprite& s) {
  for (auto& slot : s.slots) {
    if (slot) slot->changed = true;
  }
}

// Moves one component of the view (0 x, 1 y, 2 w, 3 h) to `value`. False when it changed at
// once (no animation).
void startMovement(int c, int32_t value, int32_t easing) {
  ScreenViewState& v = screenView();
  ViewMovement& m = v.moves[c];
  // A movement still running is re-based at its own end point, not at the value shown now. For
  // example, base 0 and distance 100 caught halfway, followed by a new target of 50, gives base
  // 100 and distance -50. An idle component starts from the front value.
  m.base = m.distance != 0 ? m.base + m.distance : static_cast<int32_t>(v.front[c]);
  // A distance of 0 marks the component as idle, so a target equal to the base leaves it stopped.
  m.distance = value - m.base;
  m.easing = easing;
}

// The view commands: components `cs` to `values` over `duration` after `delay`.
void moveView(std::initializer_list<int> cs, std::initializer_list<int32_t> values,
              int32_t duration, int32_t easing, int32_t delay) {
  ScreenViewState& v = screenView();
  auto value = values.begin();
  bool unchanged = true;
  // Values are paired with components by position, and each sc_* wrapper passes lists of equal
  // length.
  for (int c : cs) {
    startMovement(c, *value, easing);
    unchanged = unchanged && v.moves[c].distance == 0;
    ++value;
  }
  // Under fast-forward both copies are written, so the value shows without a commit and no
  // movement is left running.
  if (script::fastForwarding()) {
    value = values.begin();
    for (int c : cs) {
      v.moves[c].distance = 0;
      v.front[c] = v.back[c] = float(*value++);
    }
    return;
  }
  // A duration under 10 ms, or no change at all, puts the value only into the back copy for the
  // next commit. Every listed sprite outside the message layer is then re-placed, because only
  // those sprites are scrolled by screenOffsetOf.
  if (duration < 10 || unchanged) {
    value = values.begin();
    for (int c : cs) {
      v.moves[c].distance = 0;
      v.back[c] = float(*value++);
    }
    markAllChanged(kFlagMessageLayer);
    return;
  }
  // A negative delay starts at once. The start time may wrap, which is harmless because
  // animateScreen reads now - start as signed.
  const uint32_t start = platform::timeGetTime() + static_cast<uint32_t>(std::max(0, delay));
  for (int c : cs) {
    v.moves[c].duration = duration;
    v.moves[c].start = start;
  }
}

void scX(int32_t value, int32_t duration, int32_t easing, int32_t delay) {
  moveView({0}, {value}, duration, easing, delay);
}
void scY(int32_t value, int32_t duration, int32_t easing, int32_t delay) {
  moveView({1}, {value}, duration, easing, delay);
}
void scXy(int32_t x, int32_t y, int32_t duration, int32_t easing, int32_t delay) {
  moveView({0, 1}, {x, y}, duration, easing, delay);
}
void scW(int32_t value, int32_t duration, int32_t easing, int32_t delay) {
  moveView({2}, {value}, duration, easing, delay);
}
void scH(int32_t value, int32_t duration, int32_t easing, int32_t delay) {
  moveView({3}, {value}, duration, easing, delay);
}
void scWh(int32_t w, int32_t h, int32_t duration, int32_t easing, int32_t delay) {
  moveView({2, 3}, {w, h}, duration, easing, delay);
}

void screenShake(int axis, int32_t layers, int32_t amplitude, int32_t period, int32_t loops,
                 int32_t easing, int32_t waveform, int32_t delay) {
  ScreenViewState& v = screenView();
  ShakeAxis& a = v.shake[axis];
  // Re-places every listed sprite, since mask 0 excludes none, so that the offsets of the old
  // shake are dropped before its parameters change.
  if (a.active()) markAllChanged(0);
  const bool fastForward = script::fastForwarding();
  // A shake starts only with a nonzero amplitude and a period of at least 10. Under fast-forward
  // only loops 0 is accepted. Any other call clears the axis back to its defaults and re-places
  // every sprite.
  if (amplitude != 0 && period >= 10 && !(fastForward && loops != 0)) {
    a.loops = loops;
    a.easing = easing;
    // One layers word serves both axes, so the last shake command sets it for both.
    v.layers = static_cast<uint32_t>(layers);
    a.amplitude = amplitude;
    a.period = period;
    a.waveform = waveform;
    a.offset = 0;
    // The delay is dropped under fast-forward.
    a.start = platform::timeGetTime() + static_cast<uint32_t>(fastForward ? 0 : delay);
    return;
  }
  a = ShakeAxis{};
  markAllChanged(0);
}
void scQx(int32_t layers, int32_t amplitude, int32_t period, int32_t loops, int32_t easing,
          int32_t waveform, int32_t delay) {
  screenShake(0, layers, amplitude, period, loops, easing, waveform, delay);
}
void scQy(int32_t layers, int32_t amplitude, int32_t period, int32_t loops, int32_t easing,
          int32_t waveform, int32_t delay) {
  screenShake(1, layers, amplitude, period, loops, easing, waveform, delay);
}

// Motion blur: each new picture is laid over the previous ones with opacity strength / 255, in
// an accumulation target of its own (nothing guarantees that the scene target keeps the last
// frame), which is then copied into the scene.
struct Blur {
  // Receives the plain scene of the current frame.
  GpuTarget frame;
  // Keeps the trail: each frame is laid over it, and it is then copied into the scene.
  GpuTarget accumulation;
  bool fresh = true;  // the next frame starts the trail anew
  // The device generation the targets were made under; targets from another generation are
  // forgotten rather than released.
  uint64_t generation = 0;
};
Blur& blur() {
  static Blur b;
  return b;
}

void releaseBlur() {
  Blur& b = blur();
  // Targets belonging to an earlier device are not released through the current one. Either way
  // the record is reset, so fresh is true again.
  if (b.generation == deviceGeneration()) {
    releaseRenderTarget(b.frame);
    releaseRenderTarget(b.accumulation);
  }
  b = Blur{};
}

bool blurTargetsReady(int w, int h) {
  Blur& b = blur();
  // The targets are rebuilt when the device changed or the scene size differs from theirs.
  if (b.generation != deviceGeneration() || b.frame.image.width != w || b.frame.image.height != h) {
    releaseBlur();
    auto frame = createRenderTarget(w, h, false);
    auto acc = createRenderTarget(w, h, false);
    // When either target cannot be made, the other is released and false is returned. drawBlurred
    // then draws the scene unblurred, and the next frame tries again.
    if (!frame || !acc) {
      if (frame) releaseRenderTarget(*frame);
      if (acc) releaseRenderTarget(*acc);
      return false;
    }
    b.frame = *frame;
    b.accumulation = *acc;
    b.generation = deviceGeneration();
    // New targets hold no trail, so the next frame is laid on opaque.
    b.fresh = true;
  }
  return true;
}

void fullQuad(const GpuImage& image, float alpha, int blendMode, int w, int h) {
  SpriteQuad q;
  q.image = &image;
  // The corners run top-left, top-right, bottom-left, bottom-right, and the source covers the full
  // w by h.
  const float corners[4][2] = {{0, 0}, {float(w), 0}, {0, float(h)}, {float(w), float(h)}};
  std::copy(&corners[0][0], &corners[0][0] + 8, &q.corners[0][0]);
  q.source[2] = float(w);
  q.source[3] = float(h);
  q.alpha = alpha;
  q.blendMode = blendMode;
  drawSpriteQuad(q);
}

void drawBlurred() {
  const ScreenViewState& v = screenView();
  // The scene's binding is saved so that it can be restored after drawing into the blur targets.
  const gpu::TargetBinding scene = gpu::boundTarget();
  const int w = scene.width, h = scene.height;
  if (!blurTargetsReady(w, h)) {
    drawSpriteScene();
    return;
  }
  Blur& b = blur();
  gpu::bindTarget({b.frame.surface.framebuffer, 0, 0, w, h});
  drawSpriteScene();
  gpu::bindTarget({b.accumulation.surface.framebuffer, 0, 0, w, h});
  beginSpriteFrame();
  // A fresh trail takes the frame opaque with blend 0. Later frames are laid on with alpha
  // strength / 255 and blend 1; a strength of 128 gives about 0.5.
  fullQuad(b.frame.image, b.fresh ? 1.0f : float(v.blurStrength) / 255.0f, b.fresh ? 0 : 1, w, h);
  endSpriteFrame();
  b.fresh = false;
  gpu::bindTarget(scene);
  beginSpriteFrame();
  fullQuad(b.accumulation.image, 1.0f, 0, w, h);
  endSpriteFrame();
}

void scMb(int32_t on, int32_t strength) {
  ScreenViewState& v = screenView();
  v.motionBlur = on != 0;
  // Only the low byte is kept: 256 becomes 0 and 300 becomes 44. Switching blur off marks the
  // trail fresh, so switching it on again starts a new one.
  v.blurStrength = strength & 0xFF;
  if (!v.motionBlur) blur().fresh = true;
}

// The script names bound to their handlers by command<>, handed out through screenCommands.
constexpr CommandRow kScreenCommands[] = {
    command<scX>("sc_x"),
    command<scY>("sc_y"),
    command<scXy>("sc_xy"),
    command<scW>("sc_w"),
    command<scH>("sc_h"),
    command<scWh>("sc_wh"),
    command<scQx>("sc_qx"),
    command<scQy>("sc_qy"),
    command<scMb>("sc_mb"),
    command<setScreenShot>("setScreenShot"),
    command<saveScreenShot>("saveScreenShot"),
};

}  // namespace

ScreenViewState& screenView() {
  static ScreenViewState v;
  return v;
}

void animateScreen() {
  ScreenViewState& v = screenView();
  const uint32_t now = platform::timeGetTime();
  bool shook = false;
  for (ShakeAxis& a : v.shake) {
    if (a.active()) {
      shook = true;
      stepShakeAxis(a, now);
    }
  }
  bool moved = false;
  for (int c = 0; c < 4; ++c) {
    ViewMovement& m = v.moves[c];
    if (m.distance == 0) continue;
    moved = true;
    // The unsigned difference read as signed is negative during a delay, so the value holds at
    // base. Example: base 0, distance 200, duration 1000 and t 500 give 0 + easeFloat(200, 500,
    // 1000, easing).
    const int32_t t = static_cast<int32_t>(now - m.start);
    float value;
    if (t < 0) {
      value = float(m.base);
    } else if (t < m.duration) {
      value = float(m.base + easeFloat(m.distance, t, m.duration, m.easing));
    } else {
      // At or past the end the exact end value is written and the distance is cleared, which stops
      // the movement.
      value = float(m.base + m.distance);
      m.distance = 0;
    }
    // Both copies are written so that a running movement shows without a commit.
    v.front[c] = v.back[c] = value;
  }
  if (!shook && !moved) return;
  const int skip = effectSkip();
  // Only the screen's list (target 0) is affected by the view and the shakes.
  for (int n : spriteList(0)) {
    Sprite& s = *spriteAt(n);
    SpriteImage* f = s.frontSlot();
    if (f == nullptr) continue;
    bool mark;
    if (messageLayer(*f)) {
      // Message-layer sprites are marked only by a shake, since the view does not move them. This
      // needs skip bit 1 clear, layers bit 1 set and display flag bit 1 clear. Normal sprites are
      // marked on any view movement, or on a shake when layers bit 0 is set, unless skip bit 0 is
      // set.
      mark = !(skip & 2) && (v.layers & kLayerMessage) && !(f->p.flags & 2) && shook;
    } else {
      mark = !(skip & 1) && (((v.layers & kLayerNormal) && shook) || moved);
    }
    if (mark) markBoth(s);
  }
}

void commitScreenView() {
  ScreenViewState& v = screenView();
  v.front = v.back;
}

void markAllChanged(uint32_t mask) {
  forEachListed([&](int, Sprite& s) {
    // The back slot decides, and the front slot is used when there is no back slot. A sprite with
    // neither slot is skipped.
    const SpriteImage* back = s.backSlot() != nullptr ? s.backSlot() : s.frontSlot();
    if (back == nullptr || (back->p.flags & mask) != 0) return;
    markBoth(s);
    // The pending property commit copies the back properties into the front, so the placement is
    // retaken at the commit.
    s.pending |= kPendingProperties;
  });
}

ScreenOffset screenOffsetOf(const Sprite& s, const SpriteImage& slot) {
  const ScreenViewState& v = screenView();
  ScreenOffset o;
  const bool message = messageLayer(slot);
  const bool reduced = settings::reduceMotion();
  // The sprite's own shake and the screen shake are added only when the skip bit for its layer is
  // clear and reduce motion is off. The exemption is display flag bit 1 for message-layer sprites
  // and kFlagNoShake for the others.
  if (!(effectSkip() & (message ? 2 : 1)) && !reduced) {
    o.x += s.shakeX;
    o.y += s.shakeY;
    const bool layer = (v.layers & (message ? kLayerMessage : kLayerNormal)) != 0;
    const bool exempt = (slot.p.flags & (message ? 2u : uint32_t{kFlagNoShake})) != 0;
    if (layer && !exempt) {
      o.x += v.shake[0].offset;
      o.y += v.shake[1].offset;
    }
  }
  // Message-layer and kFlagNoScroll sprites keep no scroll and a zoom of 1.
  if (message || (slot.p.flags & kFlagNoScroll)) return o;
  o.viewX = v.front.x;
  o.viewY = v.front.y;
  // The view size is in percent, so w 150 gives a zoom of 1.5.
  o.zoomX = v.front.w / 100.0f;
  o.zoomY = v.front.h / 100.0f;
  return o;
}

bool screenAnimating() {
  const ScreenViewState& v = screenView();
  // While blur is on, every frame counts as moving, because its trail must keep being drawn.
  if (v.motionBlur || v.shake[0].active() || v.shake[1].active() || motionsRunning()) return true;
  for (const ViewMovement& m : v.moves) {
    if (m.distance != 0) return true;
  }
  return false;
}

void textLayerShake(float& x, float& y) {
  const ScreenViewState& v = screenView();
  // The outputs are zeroed first, so an early return leaves no shake.
  x = y = 0;
  if (!(v.layers & kLayerText) || (effectSkip() & 1) || settings::reduceMotion()) return;
  x = v.shake[0].offset;
  y = v.shake[1].offset;
}

void drawScreenScene() {
  if (screenView().motionBlur && !settings::reduceMotion()) {
    drawBlurred();
  } else {
    // Drawing without blur marks the trail fresh, so switching blur back on does not resume a
    // stale picture.
    blur().fresh = true;
    drawSpriteScene();
  }
}

std::span<const CommandRow> screenCommands() {
  return kScreenCommands;
}

void resetScreenView() {
  screenView() = ScreenViewState{};
  releaseBlur();
  resetScreenshot();
}

}  // namespace tsumugi::graphics
