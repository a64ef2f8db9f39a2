/*
 * Holds one chain of keyframes per sprite on each track, plus each sprite's x and y shake axes, in
 * one static store, and advances them against the engine clock. addMotion builds a keyframe from
 * the packed mode word and, by its low nibble, replaces, appends to or re-loops an existing chain.
 * animateMotions then calls stepMotion once per frame: it writes the eased value into every slot
 * of the sprite, marks those slots changed, and uses finishKeyframe to move on, loop or end the
 * chain, clearing the sprite's animBits bit at the end. Shakes are stepped apart by
 * animateSpriteShakes, which copies each axis offset into shakeX and shakeY. While
 * fast-forwarding, finite keyframes are never queued: their target is applied at once, or the
 * sprite is marked for deletion.
 */
#include "graphics/motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "core/errors.h"
#include "graphics/easing.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/text_edge.h"
#include "script/interpreter.h"

namespace tsumugi::graphics {
namespace {

// tracks is indexed by track number and keyed by sprite number; shakes holds the x axis at index 0
// and the y axis at index 1.
struct Store {
  std::array<std::map<int, Motion>, kTrackCount> tracks;
  std::map<int, std::array<ShakeAxis, 2>> shakes;
  FrameSequenceQuery sequenceQuery = nullptr;
};

// Function-local static, built on first use, so every function here shares the one store.
Store& store() {
  static Store s;
  return s;
}

void reportNumbered(int n, std::u8string_view text) {
  core::errorc(std::to_string(n) + platform::engineText(text), 1);
}

// Relies on the enum order: X through RotZ (0 to 6) are float properties; alpha and later are
// integers.
bool isFloatTrack(int track) {
  return track <= kTrackRotZ;
}

// Width and height keyframes are in percent, so a script value of 150 becomes a scale of 1.5.
int scaleOf(int track) {
  return track == kTrackW || track == kTrackH ? 100 : 1;
}

// NaN fails v == v and gives 0; clamping first keeps the cast in range, since converting an
// out-of-range double to int is undefined.
int32_t truncated(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The slot whose properties the motion reads: the back one (what commands write), else the front.
SpriteImage* readSlot(Sprite& s) {
  return s.backSlot() != nullptr ? s.backSlot() : s.frontSlot();
}

// The property of a track in script units.
int32_t currentValue(int track, Sprite& s) {
  // Reads the back slot when there is one, so a value a command has just written counts; with no
  // slot at all the value is 0.
  SpriteImage* slot = readSlot(s);
  if (slot == nullptr) return 0;
  const SpriteProperties& p = slot->p;
  switch (track) {
    case kTrackX:
      return truncated(p.x);
    case kTrackY:
      return truncated(p.y);
    case kTrackW:
      return truncated(double(p.scaleX) * 100);
    case kTrackH:
      return truncated(double(p.scaleY) * 100);
    case kTrackRotX:
      return truncated(p.rotX);
    case kTrackRotY:
      return truncated(p.rotY);
    case kTrackRotZ:
      return truncated(p.rotZ);
    case kTrackAlpha:
      return p.alpha;
    case kTrackCell:
      return p.cell;
    case kTrackColour:
      // The alpha byte is dropped, so the value compares with a 0xRRGGBB target.
      return static_cast<int32_t>(p.colour & 0xFFFFFF);
    case kTrackMask:
      return p.maskProgress;
    default:
      return 0;
  }
}

// Applies the setter to each non-null slot and flags it changed, so front and back never disagree
// after a motion step.
template <class F>
void onBothSlots(Sprite& s, F&& set) {
  for (auto& slot : s.slots) {
    if (!slot) continue;
    set(slot->p);
    slot->changed = true;
  }
}

// Float tracks: a value in script units.
void setFloat(int track, Sprite& s, double value) {
  // Converts to property units once, before the loop: a W value of 150 becomes 1.5f; tracks
  // outside the switch write nothing.
  float v = static_cast<float>(value / scaleOf(track));
  onBothSlots(s, [&](SpriteProperties& p) {
    switch (track) {
      case kTrackX:
        p.x = v;
        break;
      case kTrackY:
        p.y = v;
        break;
      case kTrackW:
        p.scaleX = v;
        break;
      case kTrackH:
        p.scaleY = v;
        break;
      case kTrackRotX:
        p.rotX = v;
        break;
      case kTrackRotY:
        p.rotY = v;
        break;
      case kTrackRotZ:
        p.rotZ = v;
        break;
    }
  });
}

// shift 16 gives red, 8 green and 0 blue.
int32_t channel(int32_t colour, int shift) {
  return (colour >> shift) & 0xFF;
}

// Integer tracks: alpha, cell, colour (0xRRGGBB) and mask progress (with its invert value).
void setInteger(int track, Sprite& s, int32_t value, int extra) {
  onBothSlots(s, [&](SpriteProperties& p) {
    switch (track) {
      case kTrackAlpha:
        // Clamped because easing curves can overshoot 0..255; colour keeps an opaque alpha byte.
        p.alpha = std::clamp(value, 0, 255);
        break;
      case kTrackCell:
        p.cell = value;
        break;
      case kTrackColour:
        p.colour = 0xFF000000u | (static_cast<uint32_t>(value) & 0xFFFFFF);
        break;
      case kTrackMask:
        p.maskProgress = value;
        p.maskInvert = extra;
        break;
    }
  });
}

// The final value of a keyframe, on both slots.
void setTarget(int track, Sprite& s, const Keyframe& k) {
  // The cross-fade track has no property to write here.
  if (track == kTrackCrossFade) return;
  if (isFloatTrack(track)) {
    setFloat(track, s, k.to);
  } else {
    setInteger(track, s, k.to, k.extra);
  }
}

// The value at elapsed e (0 <= e < duration) of a keyframe, on both slots. Colour channels move
// one by one, each held to 0..255 (curves that overshoot would otherwise spill into the next).
void setEased(int track, Sprite& s, const Keyframe& k, int32_t e) {
  if (isFloatTrack(track)) {
    // The difference is taken in double, so targets far apart do not overflow int32 before easing.
    setFloat(track, s, k.from + easeFloat(double(k.to) - k.from, e, k.duration, k.easing));
    return;
  }
  if (track == kTrackColour) {
    int32_t colour = 0;
    for (int shift : {16, 8, 0}) {
      int32_t from = channel(k.from, shift), to = channel(k.to, shift);
      // Example: going from 0x00FF00 to 0xFF0000, red eases 0 to 255 while green eases 255 to 0,
      // each on its own.
      int32_t c = std::clamp(from + ease(to - from, e, k.duration, k.easing), 0, 255);
      colour |= c << shift;
    }
    setInteger(track, s, colour, k.extra);
    return;
  }
  if (track == kTrackCell) {
    // A flip-book: each keyframe shows its cell for its whole duration.
    if (readSlot(s) != nullptr && readSlot(s)->p.cell != k.to) setInteger(track, s, k.to, k.extra);
    return;
  }
  // The difference is taken in 64 bits before it is handed to ease.
  int64_t change = int64_t{k.to} - k.from;
  int32_t value = k.from + ease(static_cast<int32_t>(change), e, k.duration, k.easing);
  setInteger(track, s, value, k.extra);
}

void markForDeletion(Sprite& s) {
  // Only sets the pending bit; the sprite itself stays until its pending work is processed.
  s.pending |= kPendingDelete;
}

// Ends a motion whose last keyframe finished its last loop.
void endChain(int track, Sprite& s, Motion& m, bool deleteSprite) {
  if (deleteSprite) markForDeletion(s);
  m.keyframes.clear();
  m.current = m.keyframes.end();
  s.animBits &= ~(1u << track);
}

// The current keyframe has played: the next one, the first again (loops), or the end.
void finishKeyframe(int track, Sprite& s, Motion& m, uint32_t now) {
  auto k = m.current;
  const int c = k->loops;
  const bool removeIt = (k->flags & kKeyframeRemoveWhenPlayed) != 0;
  const bool deleteSprite = (k->flags & kKeyframeDeleteSprite) != 0;
  auto next = std::next(k);
  if (next == m.keyframes.end()) {
    if (c == 1) {
      endChain(track, s, m, deleteSprite);
      return;
    }
    // Erasing before the restart means a keyframe flagged remove-when-played is gone from the next
    // pass.
    if (removeIt) m.keyframes.erase(k);
    // A chain whose every keyframe removes itself is gone after one pass: it ends as if its
    // last keyframe had played its last loop.
    if (m.keyframes.empty()) {
      endChain(track, s, m, deleteSprite);
      return;
    }
    auto first = m.keyframes.begin();
    first->start = now;
    first->loops = c >= 2 ? c - 1 : 0;
    m.current = first;
    return;
  }
  // A keyframe queued with an offset larger than its duration passes the excess on. Example: carry
  // 500 and duration 300 start the next keyframe 200 ms in the past.
  const int32_t overshoot = k->carry != 0 ? std::max(0, k->carry - k->duration) : 0;
  // Only a next keyframe whose start is already behind now is re-based; one delayed into the
  // future keeps its start.
  if (static_cast<int32_t>(now - next->start) > 0) {
    next->start = now - static_cast<uint32_t>(overshoot);
    next->carry = overshoot;
  }
  next->loops = c;
  m.current = next;
  // Erased only after current has moved on; list erase invalidates only the erased iterator.
  if (removeIt) m.keyframes.erase(k);
}

// One step of one sprite's motion on a track. False when the entry is to be dropped.
bool stepMotion(int track, int n, Motion& m, uint32_t now) {
  Sprite& s = *spriteAt(n);
  if (s.slots[0] == nullptr) {
    reportNumbered(n, u8" 画像が読み込まれていません(imList1)");
    return false;
  }
  SpriteImage* current = s.currentSlot();
  if (s.fileName.empty() && (current == nullptr || !current->hasImage())) {
    reportNumbered(n, u8" 画像が読み込まれていません(imList2)");
    return false;
  }
  if (m.keyframes.empty() || m.current == m.keyframes.end()) return false;
  const Keyframe& k = *m.current;
  // A signed difference of unsigned clock values, so elapsed time stays correct across a clock
  // wrap.
  const int32_t e = static_cast<int32_t>(now - k.start);
  if (e < 0) {
    // Before its start (a negative offset) a keyframe holds its start value.
    if (track != kTrackCell) {
      // A copy whose target is its start value, so setTarget writes the start; a cell track keeps
      // the cell it shows.
      Keyframe held = k;
      held.to = k.from;
      setTarget(track, s, held);
    }
    return true;
  }
  if (e < k.duration) {
    setEased(track, s, k, e);
    return true;
  }
  // Duration 0 (or less) takes the target at once.
  setTarget(track, s, k);
  finishKeyframe(track, s, m, now);
  // False once the chain has ended, which makes the caller erase the entry.
  return !m.keyframes.empty();
}

// The property takes a keyframe's final value at once (fast-forward).
void jumpToTarget(int track, Sprite& s, int32_t target, int extra) {
  // setTarget reads only to and extra, so the other fields can stay at their defaults.
  Keyframe k;
  k.to = target;
  k.extra = extra;
  setTarget(track, s, k);
}

// Marks a sprite for deletion; a render target takes the sprites drawn into it along.
void markTreeForDeletion(int n) {
  Sprite& s = *spriteAt(n);
  markForDeletion(s);
  SpriteImage* slot = s.currentSlot();
  if (slot == nullptr || !(s.sourceKind & kSourceTarget)) return;
  for (int child : spriteList(n)) {
    if (child == n) continue;
    Sprite& c = *spriteAt(child);
    markForDeletion(c);
    c.commitFirst = 2;
  }
}

}  // namespace

// The mode word packs the add mode in bits 0-3, flags in 4-7 and loops in 8-15. Example: 0x312 is
// mode 2, remove-when-played, 3 loops. On a queued chain, mode 0 jumps to the old last target and
// starts fresh from it; mode 2 does the same but starts from the property's current value; mode 3
// drops the played keyframes and replays the rest once; any other mode appends from the last
// target.
void addMotion(int track, int scale, int n, int32_t target, int32_t duration, int32_t offset,
               int easing, uint32_t mode, int extra) {
  Sprite* s = spriteAt(n);
  if (s == nullptr) {
    reportNumbered(n, u8" スプライト番号が不正です");
    return;
  }
  if (s->frontSlot() == nullptr) {
    reportNumbered(n, u8" 画像が読み込まれていません");
    return;
  }
  Keyframe k;
  k.flags = static_cast<int>((mode >> 4) & 0xF);
  k.loops = static_cast<int>((mode >> 8) & 0xFF);
  k.to = target;
  k.duration = duration;
  k.easing = easing;
  k.extra = track == kTrackMask ? extra : 0;
  k.carry = offset;
  (void)scale;  // the unit is the track's own (percent for w and h)

  Store& st = store();
  auto found = st.tracks[track].find(n);
  Motion* m = found != st.tracks[track].end() ? &found->second : nullptr;
  const bool queued = m != nullptr && !m->keyframes.empty();
  if (queued) {
    const Keyframe& last = m->keyframes.back();
    k.from = last.to;
    switch (mode & 0xF) {
      case 2:
        k.from = currentValue(track, *s);
        // The current value is read before setTarget writes the old chain's final target.
        [[fallthrough]];
      case 0:
        setTarget(track, *s, last);
        m->keyframes.clear();
        m->current = m->keyframes.end();
        break;
      case 3: {
        // Those already played go; the one playing and the later ones play once more.
        m->keyframes.erase(m->keyframes.begin(), m->current);
        for (Keyframe& later : m->keyframes) {
          later.flags = kKeyframeRemoveWhenPlayed;
          later.loops = k.loops;
        }
        break;
      }
      default:
        break;
    }
  }
  if (!queued) {
    k.from = currentValue(track, *s);
    // Compares the whole word, so an append mode that carries flag or loop bits is not refused on
    // an empty track.
    if ((mode == 1 || mode == 3) && !script::fastForwarding()) {
      reportNumbered(n, u8" 追加フラグが不正です");
      return;
    }
  }
  s->commitFirst |= k.flags & kKeyframeDeleteSprite;
  // Only endless keyframes (loops 0) are still queued while fast-forwarding; finite ones take
  // their end state at once.
  if (script::fastForwarding() && k.loops != 0) {
    if (k.flags & kKeyframeDeleteSprite) {
      markTreeForDeletion(n);
    } else {
      jumpToTarget(track, *s, target, k.extra);
    }
    return;
  }
  if (m == nullptr) {
    m = &st.tracks[track][n];
    m->current = m->keyframes.end();
  }
  s->animBits |= 1u << track;
  // A positive offset starts the keyframe partway through (offset 200 with duration 500: the first
  // step is at about 200 ms); a negative one delays it and holds the start value.
  k.start = platform::timeGetTime() - static_cast<uint32_t>(offset);
  m->keyframes.push_back(std::move(k));
  // The new keyframe becomes current when it is the only one or the chain was idle, as after a
  // mode 0 or 2 clear.
  if (m->keyframes.size() == 1 || m->current == m->keyframes.end()) {
    m->current = std::prev(m->keyframes.end());
  }
}

// The property takes the last keyframe's target, and the sprite is marked for deletion when the
// first keyframe carries that flag; the entry is erased even when the sprite number no longer
// resolves.
void endMotion(int track, int n) {
  Store& st = store();
  auto it = st.tracks[track].find(n);
  if (it == st.tracks[track].end()) return;
  Sprite* s = spriteAt(n);
  Motion& m = it->second;
  if (s != nullptr && !m.keyframes.empty()) {
    setTarget(track, *s, m.keyframes.back());
    if (m.keyframes.front().flags & kKeyframeDeleteSprite) markForDeletion(*s);
  }
  if (s != nullptr) s->animBits &= ~(1u << track);
  st.tracks[track].erase(it);
}

const Motion* motionOf(int track, int n) {
  if (track < 0 || track >= kTrackCount) return nullptr;
  auto& map = store().tracks[track];
  auto it = map.find(n);
  // An entry with an empty chain counts as no motion.
  return it == map.end() || it->second.keyframes.empty() ? nullptr : &it->second;
}

bool motionFromValue(int track, int n, int32_t& from) {
  const Motion* m = motionOf(track, n);
  if (m == nullptr) return false;
  from = m->keyframes.front().from;
  return true;
}

// Replaces any chain already on the track; nothing happens for a bad sprite, a bad track or an
// empty list.
void restoreMotion(int track, int n, std::list<Keyframe> keyframes) {
  Sprite* s = spriteAt(n);
  if (s == nullptr || track < 0 || track >= kTrackCount || keyframes.empty()) return;
  Motion& m = store().tracks[track][n];
  m.keyframes = std::move(keyframes);
  m.current = m.keyframes.begin();
  s->animBits |= 1u << track;
}

void dropSpriteMotions(int n) {
  Store& st = store();
  for (auto& map : st.tracks) map.erase(n);
  st.shakes.erase(n);
  if (Sprite* s = spriteAt(n)) {
    s->animBits = 0;
    s->shakeX = s->shakeY = 0;
  }
}

// loops 0 marks an endless chain, which keeps running.
void endFiniteMotions(int n) {
  for (int track = 0; track < kTrackCount; ++track) {
    const Motion* m = motionOf(track, n);
    if (m != nullptr && m->current != m->keyframes.end() && m->current->loops != 0) {
      endMotion(track, n);
    }
  }
}

// Drops entries whose sprite number is no longer valid or whose chain has ended, clearing the
// matching animBits bit.
void animateMotions() {
  const uint32_t now = platform::timeGetTime();
  for (int track = 0; track < kTrackCount; ++track) {
    auto& map = store().tracks[track];
    for (auto it = map.begin(); it != map.end();) {
      if (!validSpriteNumber(it->first) || !stepMotion(track, it->first, it->second, now)) {
        if (Sprite* s = spriteAt(it->first)) s->animBits &= ~(1u << track);
        it = map.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// t < 0 is a pending delay. At the end of a period start moves on by exactly one period, so after
// a long stall the axis catches up one period per call. loops 1 ends by zeroing the amplitude,
// which makes the axis inactive; loops 0 repeats without end.
bool stepShakeAxis(ShakeAxis& a, uint32_t now) {
  if (!a.active()) return false;
  const int32_t t = static_cast<int32_t>(now - a.start);
  if (t < 0) return true;
  if (t >= a.period) {
    a.start += static_cast<uint32_t>(a.period);
    a.offset = 0;
    if (a.loops == 1) {
      a.amplitude = 0;
      return false;
    }
    if (a.loops > 1) --a.loops;
    return true;
  }
  if (a.waveform == 0) {
    // Pulse: eases out to the amplitude over the first half and back over the second. With an odd
    // period, say 101, half is 50 and t = 100 gives offset 0.
    const int half = a.period / 2;
    if (t < half) {
      a.offset = float(easeFloat(a.amplitude, t, half, a.easing));
    } else if (t < 2 * half) {
      a.offset = float(easeFloat(a.amplitude, a.period - t, half, a.easing));
    } else {
      a.offset = 0;
    }
    return true;
  }
  // Oscillation in quarters: out to +amplitude, back, out to -amplitude, back. Example: period 400
  // gives q = 100, and t = 250 is quarter 2 with r = 50, halfway by the curve toward -amplitude. A
  // period under 4 gives q = 0 and the offset stays 0.
  const int q = a.period / 4;
  if (q <= 0 || t >= 4 * q) {
    a.offset = 0;
    return true;
  }
  const int quarter = t / q, r = t % q;
  switch (quarter) {
    case 0:
      a.offset = float(easeFloat(a.amplitude, r, q, a.easing));
      break;
    case 1:
      a.offset = float(easeFloat(a.amplitude, q - r, q, a.easing));
      break;
    case 2:
      a.offset = float(easeFloat(-a.amplitude, r, q, a.easing));
      break;
    default: {
      // The last repetition eases its last quarter in and out, so the shake comes to rest.
      int easing = a.loops == 1 && a.easing != 0 ? inOutEasing(a.easing) : a.easing;
      a.offset = float(easeFloat(-a.amplitude, q - r, q, easing));
      break;
    }
  }
  return true;
}

// Offsets are copied even on the frame an axis finishes, when they are 0, so the sprite is left at
// rest; an entry goes only once both axes have finished.
void animateSpriteShakes() {
  const uint32_t now = platform::timeGetTime();
  auto& shakes = store().shakes;
  for (auto it = shakes.begin(); it != shakes.end();) {
    Sprite* s = spriteAt(it->first);
    bool x = stepShakeAxis(it->second[0], now);
    bool y = stepShakeAxis(it->second[1], now);
    if (s != nullptr) {
      s->shakeX = it->second[0].offset;
      s->shakeY = it->second[1].offset;
      if (SpriteImage* f = s->frontSlot()) f->changed = true;
    }
    if (!x && !y) {
      it = shakes.erase(it);
    } else {
      ++it;
    }
  }
}

// The stop path zeroes the axis and the sprite's offset, and erases the entry once the other axis
// is idle too. The empty setter only flags the slots changed so the sprite is redrawn. When
// starting, fast-forward ignores the delay, and an endless shake (loops 0) still starts.
void startSpriteShake(int n, int axis, int amplitude, int period, int loops, int easing,
                      int waveform, int delay) {
  Sprite& s = *spriteAt(n);
  auto& shakes = store().shakes;
  const bool fastForward = script::fastForwarding();
  if (amplitude == 0 || period < 10 || (fastForward && loops != 0)) {
    auto it = shakes.find(n);
    if (it != shakes.end()) {
      it->second[axis] = ShakeAxis{};
      if (!it->second[axis ^ 1].active()) shakes.erase(it);
    }
    (axis == 0 ? s.shakeX : s.shakeY) = 0;
    onBothSlots(s, [](SpriteProperties&) {});
    return;
  }
  ShakeAxis a;
  a.amplitude = amplitude;
  a.period = period;
  a.loops = loops;
  a.easing = easing;
  a.waveform = waveform;
  a.start = platform::timeGetTime() + static_cast<uint32_t>(fastForward ? 0 : delay);
  shakes[n][axis] = a;
}

const ShakeAxis* spriteShakeOf(int n, int axis) {
  auto& shakes = store().shakes;
  auto it = shakes.find(n);
  if (it == shakes.end() || axis < 0 || axis > 1 || !it->second[axis].active()) return nullptr;
  return &it->second[axis];
}

void setSpriteShake(int n, int axis, const ShakeAxis& shake) {
  // Inactive axes are not restored.
  if (!validSpriteNumber(n) || axis < 0 || axis > 1 || !shake.active()) return;
  store().shakes[n][axis] = shake;
}

void setFrameSequenceQuery(FrameSequenceQuery query) {
  store().sequenceQuery = query;
}

bool spritePlaysSequence(int n) {
  FrameSequenceQuery q = store().sequenceQuery;
  // Without a query installed, no sprite counts as playing a sequence.
  return q != nullptr && q(n);
}

// Any map entry counts, including shakes still waiting out their delay.
bool motionsRunning() {
  const Store& st = store();
  if (!st.shakes.empty()) return true;
  for (const auto& map : st.tracks) {
    if (!map.empty()) return true;
  }
  return false;
}

// The sprites' animBits and shake offsets are left as they are; the sequence query stays
// installed.
void resetMotions() {
  Store& st = store();
  for (auto& map : st.tracks) map.clear();
  st.shakes.clear();
}

}  // namespace tsumugi::graphics
