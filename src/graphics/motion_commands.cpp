/*
 * Binds the sprite motion and shake script commands to their handlers. Each sp_a* setter masks or
 * negates its arguments into a track's script units and queues one keyframe per track through
 * addMotion, every track sharing the same duration, offset, easing and mode word. The sp_ae*
 * commands end motions, sp_aes stops a cross-fade in place, sp_alv ORs the animation bits over a
 * range of sprites, and sp_qx and sp_qy start or stop shakes. motionCommands hands the table to
 * the command registry.
 */
#include "graphics/motion_commands.h"

#include "core/errors.h"
#include "graphics/motion.h"
#include "graphics/sprite.h"
#include "graphics/sprite_model.h"
#include "platform/text_edge.h"
#include "script/command_binder.h"

namespace tsumugi::graphics {
namespace {

using script::command;
using script::CommandRow;
using script::OutInt;

void reportNumbered(int n, std::u8string_view text) {
  core::errorc(std::to_string(n) + platform::engineText(text), 1);
}

// The queueing arguments every motion command ends with.
struct Timing {
  // mode is the packed mode word, passed through to addMotion unchanged apart from the cast to
  // unsigned.
  int32_t duration, offset, easing, mode;
};

void queue(int track, int n, int32_t target, const Timing& t, int extra = 0) {
  // Width and height use 100 and every other track 1, as addMotion's scale argument describes.
  const int scale = track == kTrackW || track == kTrackH ? 100 : 1;
  addMotion(track, scale, n, target, t.duration, t.offset, t.easing, static_cast<uint32_t>(t.mode),
            extra);
}

void spAx(int32_t n, int32_t x, int32_t d, int32_t o, int32_t e, int32_t m) {
  queue(kTrackX, n, x, {d, o, e, m});
}
void spAy(int32_t n, int32_t y, int32_t d, int32_t o, int32_t e, int32_t m) {
  queue(kTrackY, n, y, {d, o, e, m});
}
void spAxy(int32_t n, int32_t x, int32_t y, int32_t d, int32_t o, int32_t e, int32_t m) {
  queue(kTrackX, n, x, {d, o, e, m});
  queue(kTrackY, n, y, {d, o, e, m});
}
void spAxya(int32_t n, int32_t x, int32_t y, int32_t a, int32_t d, int32_t o, int32_t e,
            int32_t m) {
  // The tracks are queued one by one, so a sprite without an image reports once per track. Alpha
  // keeps only the low byte: 300 becomes 44.
  queue(kTrackX, n, x, {d, o, e, m});
  queue(kTrackY, n, y, {d, o, e, m});
  queue(kTrackAlpha, n, a & 0xFF, {d, o, e, m});
}
void spAw(int32_t n, int32_t w, int32_t d, int32_t o, int32_t e, int32_t m) {
  queue(kTrackW, n, w, {d, o, e, m});
}
void spAh(int32_t n, int32_t h, int32_t d, int32_t o, int32_t e, int32_t m) {
  queue(kTrackH, n, h, {d, o, e, m});
}
void spAwh(int32_t n, int32_t w, int32_t h, int32_t d, int32_t o, int32_t e, int32_t m) {
  queue(kTrackW, n, w, {d, o, e, m});
  queue(kTrackH, n, h, {d, o, e, m});
}
void spArx(int32_t n, int32_t a, int32_t d, int32_t o, int32_t e, int32_t m) {
  queue(kTrackRotX, n, a, {d, o, e, m});
}
void spAry(int32_t n, int32_t a, int32_t d, int32_t o, int32_t e, int32_t m) {
  queue(kTrackRotY, n, a, {d, o, e, m});
}
// rz is stored negated, as sp_rz stores it.
void spArz(int32_t n, int32_t a, int32_t d, int32_t o, int32_t e, int32_t m) {
  // Negated here so the keyframe matches the value sp_rz stores.
  queue(kTrackRotZ, n, -a, {d, o, e, m});
}
void spArxyz(int32_t n, int32_t ax, int32_t ay, int32_t az, int32_t d, int32_t o, int32_t e,
             int32_t m) {
  queue(kTrackRotX, n, ax, {d, o, e, m});
  queue(kTrackRotY, n, ay, {d, o, e, m});
  queue(kTrackRotZ, n, -az, {d, o, e, m});
}
void spAa(int32_t n, int32_t a, int32_t d, int32_t o, int32_t e, int32_t m) {
  queue(kTrackAlpha, n, a & 0xFF, {d, o, e, m});
}
void spAl(int32_t n, int32_t cell, int32_t d, int32_t o, int32_t e, int32_t m) {
  // Cell keeps the low byte, colour the low 24 bits, and mask progress 0..1023 with its invert
  // value in a byte.
  queue(kTrackCell, n, cell & 0xFF, {d, o, e, m});
}
void spAc(int32_t n, int32_t colour, int32_t d, int32_t o, int32_t e, int32_t m) {
  queue(kTrackColour, n, colour & 0xFFFFFF, {d, o, e, m});
}
void spAm(int32_t n, int32_t invert, int32_t progress, int32_t d, int32_t o, int32_t e, int32_t m) {
  queue(kTrackMask, n, progress & 0x3FF, {d, o, e, m}, invert & 0xFF);
}

// The sprite of an end command: a valid number whose current slot holds an image.
Sprite* endable(int n) {
  Sprite* s = spriteAt(n);
  if (s == nullptr) {
    reportNumbered(n, u8" スプライト番号が不正です");
    return nullptr;
  }
  SpriteImage* slot = s->currentSlot();
  if (slot == nullptr || !slot->hasImage()) {
    reportNumbered(n, u8" 画像が読み込まれていません");
    return nullptr;
  }
  return s;
}

// Ends a track's motion unless it repeats endlessly.
void endFinite(Sprite& s, int n, int track) {
  if (!(s.animBits & (1u << track))) return;
  const Motion* m = motionOf(track, n);
  if (m != nullptr && m->current != m->keyframes.end() && m->current->loops == 0) return;
  endMotion(track, n);
}

template <int... kTracks>
void spAeTracks(int32_t n) {
  // The fold runs endFinite on each listed track, in the listed order; sp_aewh ends H before W.
  if (Sprite* s = endable(n)) (endFinite(*s, n, kTracks), ...);
}

// Unlike the per-track commands, this ends every track, endless ones included, then clears all
// animation bits; a running cross-fade is finished and the pending word cleared whole.
void spAe(int32_t n) {
  Sprite* s = endable(n);
  if (s == nullptr) return;
  for (int track = 0; track < kTrackCount; ++track) endMotion(track, n);
  s->animBits = 0;
  if (s->crossFade) {
    // The new picture becomes the front at once.
    sprite_model::endCrossFade(*s);
    s->pending = 0;
  }
}

// The cross-fade ends where it is; the waiting picture becomes the front at the next commit.
void spAes(int32_t n) {
  Sprite* s = endable(n);
  if (s == nullptr || !s->crossFade) return;
  s->crossFade = 0;
  s->crossFadePosition = 0;
  // The immediate bit is cleared while a new image and a release of the front are requested.
  s->pending = (s->pending & ~kPendingImmediate) | kPendingNewImage | kPendingReleaseFront;
}

// Both ends are checked before any sprite is read; the range is inclusive, and first > last gives
// 0. Bit 0 also stands for a frame sequence, so it is shared with the X track. Example: a sprite
// moving on x and fading gives 1 | 128 = 129.
void spAlv(int32_t first, int32_t last, OutInt& out) {
  for (int n : {first, last}) {
    if (!validSpriteNumber(n)) {
      reportNumbered(n, u8" スプライト番号が不正です");
      return;
    }
  }
  uint32_t bits = 0;
  for (int n = first; n <= last; ++n) {
    const Sprite& s = *spriteAt(n);
    bits |= s.animBits;
    if (s.crossFade) bits |= 1u << kTrackCrossFade;
    if (spritePlaysSequence(n)) bits |= 1;
  }
  out = static_cast<int32_t>(bits);
}

void shake(int axis, int32_t n, int32_t amplitude, int32_t period, int32_t loops, int32_t easing,
           int32_t waveform, int32_t delay) {
  Sprite* s = spriteAt(n);
  if (s == nullptr) {
    reportNumbered(n, u8" スプライト番号が不正です");
    return;
  }
  // Only the x shake requires the current slot to hold an image.
  if (axis == 0) {
    SpriteImage* slot = s->currentSlot();
    if (slot == nullptr || !slot->hasImage()) {
      reportNumbered(n, u8" 画像が読み込まれていません");
      return;
    }
  }
  startSpriteShake(n, axis, amplitude, period, loops, easing, waveform, delay);
}
void spQx(int32_t n, int32_t amplitude, int32_t period, int32_t loops, int32_t easing,
          int32_t waveform, int32_t delay) {
  shake(0, n, amplitude, period, loops, easing, waveform, delay);
}
void spQy(int32_t n, int32_t amplitude, int32_t period, int32_t loops, int32_t easing,
          int32_t waveform, int32_t delay) {
  shake(1, n, amplitude, period, loops, easing, waveform, delay);
}

// Each row binds a script name to a handler; the binder maps the script arguments onto the
// handler's parameters.
constexpr CommandRow kMotionCommands[] = {
    command<spAx>("sp_ax"),
    command<spAy>("sp_ay"),
    command<spAxy>("sp_axy"),
    command<spAxya>("sp_axya"),
    command<spAw>("sp_aw"),
    command<spAh>("sp_ah"),
    command<spAwh>("sp_awh"),
    command<spArx>("sp_arx"),
    command<spAry>("sp_ary"),
    command<spArz>("sp_arz"),
    command<spArxyz>("sp_arxyz"),
    command<spAa>("sp_aa"),
    command<spAl>("sp_al"),
    command<spAc>("sp_ac"),
    command<spAm>("sp_am"),
    command<spAe>("sp_ae"),
    command<spAeTracks<kTrackX>>("sp_aex"),
    command<spAeTracks<kTrackY>>("sp_aey"),
    command<spAeTracks<kTrackW>>("sp_aew"),
    command<spAeTracks<kTrackH>>("sp_aeh"),
    command<spAeTracks<kTrackRotX>>("sp_aerx"),
    command<spAeTracks<kTrackRotY>>("sp_aery"),
    command<spAeTracks<kTrackRotZ>>("sp_aerz"),
    command<spAeTracks<kTrackAlpha>>("sp_aea"),
    command<spAeTracks<kTrackCell>>("sp_ael"),
    command<spAeTracks<kTrackColour>>("sp_aec"),
    command<spAeTracks<kTrackMask>>("sp_aem"),
    command<spAeTracks<kTrackX, kTrackY>>("sp_aexy"),
    command<spAeTracks<kTrackH, kTrackW>>("sp_aewh"),
    command<spAeTracks<kTrackRotX, kTrackRotY, kTrackRotZ>>("sp_aerxyz"),
    command<spAes>("sp_aes"),
    command<spAlv>("sp_alv"),
    command<spQx>("sp_qx"),
    command<spQy>("sp_qy"),
};

}  // namespace

// The span points at the constexpr table, so it stays valid for the whole program.
std::span<const CommandRow> motionCommands() {
  return kMotionCommands;
}

}  // namespace tsumugi::graphics
