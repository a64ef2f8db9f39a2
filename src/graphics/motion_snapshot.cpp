/*
 * Converts the screen shake, the screen view and every sprite's motion keyframes to and from
 * snapshot lines. One sync function per line kind reads or writes the fields, so writing and
 * restoring share a single field order. Writers take the current clock and turn start times into
 * elapsed times. Restorers turn those back into start times on the context's clock. restoreMotions
 * skips sprites with no front slot, so it relies on the sprites being restored first, and it reads
 * numbered keyframe lines until the first one that is missing.
 */
#include "graphics/motion_snapshot.h"

#include <algorithm>
#include <list>
#include <string>

#include "graphics/motion.h"
#include "graphics/screen_view.h"
#include "graphics/sprite.h"
#include "platform/clock.h"

namespace tsumugi::graphics {
namespace {

// The key letters of the tracks, and the order their lines are written and read in.
constexpr const char* kTrackKeys[kTrackCount] = {"ImageX",  "ImageY",  "ImageW",  "ImageH",
                                                 "ImageRX", "ImageRY", "ImageRZ", "ImageA",
                                                 "ImageL",  "ImageC",  "ImageM",  "ImageS"};
// Tracks are visited in this order for writing and restoring. It differs from the index order of
// kTrackKeys, so a track's key is looked up by its track index, not by its position here.
constexpr int kTrackOrder[kTrackCount] = {kTrackAlpha,     kTrackCell, kTrackColour, kTrackMask,
                                          kTrackCrossFade, kTrackX,    kTrackY,      kTrackW,
                                          kTrackH,         kTrackRotX, kTrackRotY,   kTrackRotZ};

// An elapsed time for a start time: 0 stands for "not started".
uint32_t elapsedSince(uint32_t start, uint32_t now) {
  // Unsigned subtraction stays right across clock wrap: start 4294967290 at now 10 gives 16.
  return start == 0 ? 0 : now - start;
}
uint32_t startFrom(uint32_t elapsed, uint32_t now) {
  // Inverse of elapsedSince. Elapsed 0 gives 0, so a keyframe that has not started stays
  // unstarted; elapsed 300 at now 1000 gives 700.
  return elapsed == 0 ? 0 : now - elapsed;
}

// "ImageX%d_%d=%lu,%lu,%d,%d, %d,%d,%d,%d" (+ ",%d" extra for M, + ",%s" file for S).
void syncKeyframe(core::SnapshotFields& f, int track, Keyframe& k, uint32_t& elapsed) {
  // carry passes through an unsigned field, so it is cast for the sync and cast back afterwards.
  // On writing the value is unchanged; on restoring the parsed bits become the signed carry.
  uint32_t carry = static_cast<uint32_t>(k.carry);
  f.unsignedDecimal(elapsed).unsignedDecimal(carry).decimal(k.flags).decimal(k.loops);
  f.gap().decimal(k.from).decimal(k.to).decimal(k.duration).decimal(k.easing);
  // Only the mask track has the extra field and only the cross-fade track has the file name; lines
  // of other tracks end after easing.
  if (track == kTrackMask) f.decimal(k.extra);
  if (track == kTrackCrossFade) f.text(k.fileName);
  k.carry = static_cast<int32_t>(carry);
}

// One ScQ line; index 0 and 1 are the two shake axes.
struct ShakeLine {
  uint32_t layers = 0;
  int32_t amplitude[2]{}, loops[2]{}, easing[2]{};
  uint32_t elapsed[2]{}, period[2]{};
  float offset[2]{};
  // 0 for an inactive axis, 1 for waveform 0, 2 for any other waveform.
  int32_t routine[2]{};
};

// "ScQ=%lu, %d,%d, %d,%d, %d,%d, %lu,%lu, %lu,%lu, %g,%g, %d,%d"
void syncShake(core::SnapshotFields& f, ShakeLine& q) {
  f.unsignedDecimal(q.layers);
  f.gap().decimal(q.amplitude[0]).decimal(q.amplitude[1]);
  f.gap().decimal(q.loops[0]).decimal(q.loops[1]);
  f.gap().decimal(q.easing[0]).decimal(q.easing[1]);
  f.gap().unsignedDecimal(q.elapsed[0]).unsignedDecimal(q.elapsed[1]);
  f.gap().unsignedDecimal(q.period[0]).unsignedDecimal(q.period[1]);
  f.gap().real(q.offset[0]).real(q.offset[1]);
  f.gap().decimal(q.routine[0]).decimal(q.routine[1]);
}

struct ViewLine {
  int32_t easing[4]{};
  uint32_t elapsed[4]{}, duration[4]{};
  int32_t base[4]{}, distance[4]{};
  float value[4]{0, 0, 100, 100};
};

// "ScXYWH=%d,%d,%d,%d, %lu,%lu,%lu,%lu, %lu,%lu,%lu,%lu, %d,%d,%d,%d, %d,%d,%d,%d, %g,%g,%g,%g"
// The movements' start times are kept as elapsed times like every other time of the text, so
// that a movement saved in one run goes on in the next.
void syncView(core::SnapshotFields& f, ViewLine& v) {
  for (int32_t& e : v.easing) f.decimal(e);
  f.gap();
  for (uint32_t& e : v.elapsed) f.unsignedDecimal(e);
  f.gap();
  for (uint32_t& d : v.duration) f.unsignedDecimal(d);
  f.gap();
  for (int32_t& b : v.base) f.decimal(b);
  f.gap();
  for (int32_t& d : v.distance) f.decimal(d);
  f.gap();
  for (float& x : v.value) f.real(x);
}

}  // namespace

void writeScreenView(core::SnapshotWriter& out) {
  const uint32_t now = platform::timeGetTime();
  const ScreenViewState& s = screenView();
  ShakeLine q;
  q.layers = s.layers;
  for (int a = 0; a < 2; ++a) {
    const ShakeAxis& x = s.shake[a];
    q.amplitude[a] = x.amplitude;
    q.loops[a] = x.loops;
    q.easing[a] = x.easing;
    // An inactive axis saves elapsed 0 and routine 0, which restoreScreenView reads as nothing to
    // restore.
    q.elapsed[a] = x.active() ? elapsedSince(x.start, now) : 0;
    q.period[a] = static_cast<uint32_t>(x.period);
    q.offset[a] = x.offset;
    q.routine[a] = !x.active() ? 0 : x.waveform == 0 ? 1 : 2;
  }
  core::SnapshotFields fq(out, "ScQ");
  syncShake(fq, q);
  ViewLine v;
  for (int c = 0; c < 4; ++c) {
    const ViewMovement& m = s.moves[c];
    v.easing[c] = m.easing;
    // A movement with distance 0 saves elapsed 0; any other saves the raw difference from its
    // start.
    v.elapsed[c] = m.distance != 0 ? now - m.start : 0;
    v.duration[c] = static_cast<uint32_t>(m.duration);
    v.base[c] = m.base;
    v.distance[c] = m.distance;
    v.value[c] = s.front[c];
  }
  core::SnapshotFields fv(out, "ScXYWH");
  syncView(fv, v);
}

void restoreScreenView(const core::Snapshot& in, core::RestoreContext& context) {
  // Resetting first means an axis skipped below stays in its reset state instead of keeping the
  // previous shake.
  resetScreenView();
  ScreenViewState& s = screenView();
  ShakeLine q;
  core::SnapshotFields fq(in, "ScQ", context);
  syncShake(fq, q);
  s.layers = q.layers;
  for (int a = 0; a < 2; ++a) {
    if (q.amplitude[a] == 0 || q.routine[a] == 0) continue;
    ShakeAxis& x = s.shake[a];
    x.amplitude = q.amplitude[a];
    x.loops = q.loops[a];
    x.easing = q.easing[a];
    // Subtracting elapsed from the restore clock resumes the shake at the same point: elapsed 250
    // at now 5000 gives start 4750.
    x.start = context.now - q.elapsed[a];
    // The saved period is unsigned, so values above the largest int32_t are clamped before the
    // cast.
    x.period = static_cast<int>(std::min<uint32_t>(q.period[a], 0x7FFFFFFF));
    x.offset = q.offset[a];
    // Routine 2 always maps back to waveform 1, so a saved waveform other than 0 restores as 1.
    x.waveform = q.routine[a] == 1 ? 0 : 1;
  }
  ViewLine v;
  core::SnapshotFields fv(in, "ScXYWH", context);
  syncView(fv, v);
  for (int c = 0; c < 4; ++c) {
    ViewMovement& m = s.moves[c];
    m.easing = v.easing[c];
    m.duration = static_cast<int32_t>(std::min<uint32_t>(v.duration[c], 0x7FFFFFFF));
    m.base = v.base[c];
    m.distance = v.distance[c];
    // Every component is re-based, including idle ones; elapsed 0 gives a start equal to
    // context.now.
    m.start = context.now - v.elapsed[c];
    s.front[c] = s.back[c] = v.value[c];
  }
}

void writeMotions(core::SnapshotWriter& out) {
  const uint32_t now = platform::timeGetTime();
  for (int n = 0; n < kSpriteCount; ++n) {
    const Sprite& s = *spriteAt(n);
    // A sprite whose first slot carries kFlagNotSaved writes no keyframes. A sprite with no first
    // slot still writes any motions it has.
    if (s.slots[0] != nullptr && (s.slots[0]->p.flags & kFlagNotSaved) != 0) continue;
    for (int track : kTrackOrder) {
      const Motion* m = motionOf(track, n);
      if (m == nullptr) continue;
      int index = 0;
      // k is a copy, so syncKeyframe's write-back of carry changes no live keyframe.
      for (Keyframe k : m->keyframes) {
        uint32_t elapsed = elapsedSince(k.start, now);
        core::SnapshotFields f(out, core::numberedKey(kTrackKeys[track], n, index++));
        syncKeyframe(f, track, k, elapsed);
      }
    }
  }
}

void restoreMotions(const core::Snapshot& in, core::RestoreContext& context) {
  for (int n = 0; n < kSpriteCount; ++n) {
    Sprite& s = *spriteAt(n);
    // A sprite with no front slot after its own restore gets no motions, even if lines exist for
    // it.
    if (s.frontSlot() == nullptr) continue;
    for (int track : kTrackOrder) {
      std::list<Keyframe> keyframes;
      // Reads at most 65536 keyframes per track and stops at the first missing index, so a gap
      // drops every later keyframe.
      for (int index = 0; index < 65536; ++index) {
        core::SnapshotFields f(in, core::numberedKey(kTrackKeys[track], n, index), context);
        if (!f.found()) break;
        Keyframe k;
        uint32_t elapsed = 0;
        syncKeyframe(f, track, k, elapsed);
        // The first keyframe is re-based on the restore clock; the later ones keep the saved
        // value (0 for those not yet started).
        k.start = index == 0 ? context.now - elapsed : startFrom(elapsed, context.now);
        keyframes.push_back(std::move(k));
      }
      // The cross-fade is the sprites' own clock: a fade saved half-way shows its new picture.
      if (keyframes.empty() || track == kTrackCrossFade) continue;
      restoreMotion(track, n, std::move(keyframes));
    }
  }
}

}  // namespace tsumugi::graphics
