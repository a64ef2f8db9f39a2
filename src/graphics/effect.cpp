#include "graphics/effect.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/event_pump.h"
#include "core/frame_loop.h"
#include "core/process_state.h"
#include "graphics/easing.h"
#include "graphics/effect_gpu.h"
#include "graphics/image_cache.h"
#include "graphics/lookahead.h"
#include "graphics/renderer.h"
#include "graphics/sprite.h"
#include "graphics/wipes.h"
#include "image/image_ops.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/text_edge.h"
#include "script/command_binder.h"
#include "script/interpreter.h"
#include "settings/game_settings.h"
#include "settings/player_preferences.h"

namespace tsumugi::graphics {
namespace {

using script::command;

enum Kind : int { kNone = 0, kFade = 1, kNamed = 2, kRule = 3, kMosaic = 4 };

// The state of the effect now running; the wipe and the vague value live only during it.
struct EffectState {
  bool running = false;
  int wipe = -1;
  int vague = 0;  // rule softness or mosaic size
  bool (*skipping)() = nullptr;
  bool minimised = false;  // the last size message the loop saw was a minimise
};

EffectState& state() {
  static EffectState s;
  return s;
}

// Scene `scene` into the effect surface, then the drawer's own target back.
bool sceneIntoSurface(int scene) {
  if (!bindEffectSurface()) return false;
  drawSpriteScene(scene);
  bindDrawerTarget();
  return true;
}

void drawFade(int elapsed, int duration, int easing) {
  if (!sceneIntoSurface(1)) return;
  drawSpriteScene(0);
  laySurface(0, 0, ease(255, elapsed, duration, easing));
}

void drawNamed(int elapsed, int duration, int easing) {
  WipeFrame f = wipeFrame(state().wipe, sceneWidth(), sceneHeight(), elapsed, duration, easing);
  if (f.base >= 0) {
    drawSpriteScene(f.base);
  } else {
    clearTarget(0xFF000000);
  }
  for (const WipePass& pass : f.passes) {
    if (!sceneIntoSurface(pass.scene)) return;
    for (const WipeCopy& c : pass.copies) copyFromSurface(c.from, c.to);
    for (const WipeQuad& q : pass.quads) laySurface(q.dx, q.dy, q.alpha);
  }
}

void drawRule(int elapsed, int duration, int easing) {
  int vague = std::max(1, state().vague);
  if (!sceneIntoSurface(1)) return;
  drawSpriteScene(0);
  float threshold = static_cast<float>(easeFloat(vague + 255, elapsed, duration, easing) / 255.0);
  dissolveSurface(255.0f / static_cast<float>(vague), threshold);
}

void drawMosaic(int elapsed, int duration, int easing) {
  int half = duration / 2;
  bool first = elapsed * 2 < duration;
  if (!bindEffectSurface()) return;
  drawSpriteScene(first ? 0 : 1);
  bindDrawerTarget();
  double size = first ? easeFloat(state().vague, elapsed, half, easing)
                      : easeFloat(state().vague, duration - elapsed, half, -easing);
  mosaicSurface(static_cast<float>(size + 1.0));
}

// The rule image at the scene's size into the mask texture; false (reported) when it cannot be.
bool loadRule(std::string_view name) {
  ImagePtr rule = loadImageFile(name, false, false, nullptr);
  if (!rule) return false;  // the loader has reported it
  int w = sceneWidth(), h = sceneHeight();
  if (rule->width != w || rule->height != h) {
    Image* raw = rule.release();
    int done = resizeImage2(&raw, w, h, 1, 1, 1);
    rule.reset(raw);
    if (!done || !rule) return false;
  }
  if (auto written = writeRuleMask(*rule); !written) {
    core::errorc("StageStart LockRect " + written.error(), 1);
    return false;
  }
  return true;
}

// Prepares the kind; false when it cannot run (the finish still commits). A rule image that
// cannot be loaded turns the dissolve into a fade rather than reuse an earlier mask.
bool prepare(int& kind, std::string_view name) {
  EffectState& s = state();
  if (kind == kNamed) {
    s.wipe = wipeNumber(name);
    if (s.wipe < 0) {
      core::errorc(std::string(name) + platform::engineText(u8" 存在しないエフェクトです"), 1);
      return false;
    }
  } else if (kind == kRule) {
    if (!loadRule(name)) kind = kFade;
  }
  return true;
}

// Whether a message ends the loop when cancelling is allowed: a left click (press, then its
// release), Enter, Ctrl, or the wheel turned towards the player by a notch's threshold.
struct CancelWatch {
  bool pressed = false;
  int wheel = 0;
  bool cancels(const platform::Message& m) {
    using namespace platform;
    switch (m.message) {
      case WM_LBUTTONDOWN:
        pressed = true;
        return false;
      case WM_LBUTTONUP:
        return pressed;
      case WM_KEYDOWN:
        return m.wParam == 13 || m.wParam == 17;
      case WM_MOUSEWHEEL: {
        int delta = static_cast<int16_t>((m.wParam >> 16) & 0xFFFF);
        if (delta > 0) {
          wheel = 0;
          return false;
        }
        wheel -= delta;
        return wheel >= kWheelThreshold;
      }
      default:
        return false;
    }
  }
  // 120 a notch over three lines a notch.
  static constexpr int kWheelThreshold = 40;
};

// One message and one frame a pass until the duration has passed, the window is minimised or
// restored, the player cancels, or the engine is asked to quit.
void runLoop(int kind, uint32_t duration, int easing) {
  EffectState& s = state();
  const uint32_t start = platform::timeGetTime();
  CancelWatch watch;
  for (;;) {
    uint32_t elapsed = platform::timeGetTime() - start;
    if (elapsed >= duration) break;
    if (!core::pumpOneOwnInput()) {
      core::quitRequest = 1;
      break;
    }
    const platform::Message& m = core::currentMessage;
    if (m.message == platform::WM_SIZE) {
      bool minimise = m.wParam == platform::kSizeMinimized;
      bool restore = !minimise && s.minimised;
      s.minimised = minimise;
      if (minimise || restore) break;
    }
    if (settings::gameSettings().EffectCancel != 0 && watch.cancels(m)) break;
    core::frame::waitPass();
    uint64_t frames = presentedFrames();
    setSceneFrame({kind, static_cast<int>(elapsed), static_cast<int>(duration), easing});
    core::frame::present();
    // Without a window no frame passes time: the loop sleeps instead.
    if (presentedFrames() == frames) platform::sleepMs(1);
  }
  setSceneFrame({});
}

void effect(int32_t kind, int32_t duration, std::optional<int32_t> easing,
            std::optional<std::string_view> name, std::optional<int32_t> vague,
            std::optional<int32_t> lookahead) {
  EffectState& s = state();
  if ((s.skipping != nullptr && s.skipping()) || script::fastForwarding()) {
    core::frame::commit();
    return;
  }
  int e = easing.value_or(0);
  bool wantsLookahead = lookahead.value_or(0) != 0;
  bool started = false;
  bool known = kind >= kNone && kind <= kMosaic;
  if (!known) core::errorc(platform::engineText(u8"エフェクトの種類が不正です"), 1);
  if (known && prepare(kind, name.value_or(""))) {
    s.vague = std::max(1, vague.value_or(0) - 1);
    // Never 0 or 1 milliseconds, so no frame divides by zero.
    uint32_t length = static_cast<uint32_t>(std::max(duration, 0)) | 2;
    if (wantsLookahead) {
      startBackgroundLookahead(length);
      started = true;
    }
    // With Reduce motion, what moves across the screen shows as a cross-fade of the same time.
    int drawn = settings::reduceMotion() && kind >= kNamed ? kFade : kind;
    s.running = true;
    runLoop(drawn, length, e);
    s.running = false;
  }
  s.vague = 0;
  s.wipe = -1;
  core::frame::commit();
  core::frame::present();
  if (wantsLookahead) {
    if (started) {
      joinBackgroundLookahead();
    } else {
      runLookahead();
    }
  }
}

constexpr script::CommandRow kEffectCommands[] = {
    command<effect>("effect"),
};

}  // namespace

std::span<const script::CommandRow> effectCommands() {
  return kEffectCommands;
}

void installEffectDrawers() {
  setSceneDrawer(kFade, drawFade);
  setSceneDrawer(kNamed, drawNamed);
  setSceneDrawer(kRule, drawRule);
  setSceneDrawer(kMosaic, drawMosaic);
}

bool effectRunning() {
  return state().running;
}

void setEffectSkipQuery(bool (*skipping)()) {
  state().skipping = skipping;
}

void resetEffects() {
  EffectState& s = state();
  bool (*skipping)() = s.skipping;
  s = EffectState{};
  s.skipping = skipping;
}

}  // namespace tsumugi::graphics
