// Sprite animation without script loops: keyframed motions on twelve tracks (position, scale,
// rotation, alpha, cell, colour, mask wipe; the cross-fade track is the sprites' own cross-fade
// clock), each a chain of keyframes that can repeat and can delete its sprite at the end, and
// the sprites' own shakes (sp_qx, sp_qy). The motion commands queue here (motion_commands.cpp);
// the frame update advances everything once per presented frame (the app's present steps, in
// the order: screen, sprite shakes, frame sequences, motions). Frame sequences belong to the
// movie side, which answers whether a sprite plays one (sp_alv counts them).
//
// Values of a keyframe are integers in script units (percent for w and h; rz as stored, that is
// negated). Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>

namespace tsumugi::graphics {

enum MotionTrack : int {
  kTrackX = 0,
  kTrackY,
  kTrackW,
  kTrackH,
  kTrackRotX,
  kTrackRotY,
  kTrackRotZ,
  kTrackAlpha,
  kTrackCell,
  kTrackColour,
  kTrackMask,
  kTrackCrossFade,
};
inline constexpr int kTrackCount = 12;

// Keyframe flags (bits 4-7 of the mode word).
enum : int {
  kKeyframeRemoveWhenPlayed = 1,
  kKeyframeDeleteSprite = 2,
};

struct Keyframe {
  uint32_t start = 0;  // engine clock; elapsed = now - start
  int32_t carry = 0;   // the offset it was queued with
  int flags = 0;
  int loops = 1;  // 0 endless
  int32_t from = 0;
  int32_t to = 0;
  int32_t duration = 0;
  int easing = 0;
  int extra = 0;  // mask track: the invert value
  std::string fileName;
};

struct Motion {
  std::list<Keyframe> keyframes;
  std::list<Keyframe>::iterator current;  // the keyframe now playing
};

// Queues one keyframe on a track of sprite n (float tracks: scale 1, or 100 for w and h).
// Reports and queues nothing for a bad sprite number, a sprite without an image slot, or an
// append (mode word exactly 1 or 3) to an empty track.
void addMotion(int track, int scale, int n, int32_t target, int32_t duration, int32_t offset,
               int easing, uint32_t mode, int extra = 0);
// Jumps the property to the motion's final target and drops the motion.
void endMotion(int track, int n);
// The motion of a track (null when none).
const Motion* motionOf(int track, int n);
// The from value of the first keyframe of a running motion (what a snapshot writes).
bool motionFromValue(int track, int n, int32_t& from);

// A restored motion: its first keyframe becomes current (start already re-based).
void restoreMotion(int track, int n, std::list<Keyframe> keyframes);

// The sprite goes (deletion, restore): its motions and shakes go with it.
void dropSpriteMotions(int n);
// After a fast-forward: motions with a finite loop count end at their final values.
void endFiniteMotions(int n);

// One frame's step of every keyframe motion, in track order.
void animateMotions();
// One frame's step of every sprite shake.
void animateSpriteShakes();

// One axis of a shake, the sprite's own or the screen's.
struct ShakeAxis {
  int amplitude = 0;  // 0: off
  int loops = 0;      // 0 endless
  int easing = 0;
  int waveform = 0;  // 0 pulse, other oscillation
  uint32_t start = 0;
  int period = 0;
  float offset = 0;
  bool active() const { return amplitude != 0; }
};
// Advances an axis to `now`; false once it has finished (or was off).
bool stepShakeAxis(ShakeAxis& axis, uint32_t now);

// Starts or stops (amplitude 0, period below 10, or a finite shake while fast-forwarding) the
// sprite's own shake along x (axis 0) or y (1). The caller has checked the sprite number.
void startSpriteShake(int n, int axis, int amplitude, int period, int loops, int easing,
                      int waveform, int delay);
// The sprite's own shake along x (axis 0) or y (1); null when the sprite has none.
const ShakeAxis* spriteShakeOf(int n, int axis);
// Restores a saved shake axis (start already re-based).
void setSpriteShake(int n, int axis, const ShakeAxis& shake);

// The movie side answers whether sprite n plays a frame sequence; without an answer none does.
using FrameSequenceQuery = bool (*)(int n);
void setFrameSequenceQuery(FrameSequenceQuery query);
bool spritePlaysSequence(int n);

// Whether any keyframe motion or sprite shake runs (an idle frame is then no idle frame).
bool motionsRunning();

// Back to no motions and no shakes (the query stays).
void resetMotions();

}  // namespace tsumugi::graphics
