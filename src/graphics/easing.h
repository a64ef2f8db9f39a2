// The easing table: 41 curves indexed -20..20 that shape every timed change of the engine
// (sprite motions and shakes, the screen view and shake, transitions). Index 0 is linear;
// 1..10 are the ease-out forms of sine, quadratic, cubic, quartic, quintic, exponential,
// circular, elastic, back and bounce, -1..-10 their ease-in forms, 11..20 the in-out forms and
// -11..-20 the out-in forms, after Robert Penner's easing equations. Pure functions; any thread.
#pragma once

namespace tsumugi::graphics {

constexpr int kEasingMin = -20;
constexpr int kEasingMax = 20;
constexpr int kEasingCount = kEasingMax - kEasingMin + 1;

// f(t, base, change) = base + change * g(t) for t in 0..1; t at or below 0 gives base and t at or
// above 1 gives base + change exactly, for every curve.
using EasingFunction = double (*)(double t, double base, double change);

bool isEasingIndex(int index);

// The curve of an index; an index outside -20..20 gives the linear curve.
EasingFunction easingFunction(int index);

// range * g(elapsed / duration). Index 0 is integer arithmetic, range * elapsed / duration
// truncated toward zero; other indices truncate the curve's value toward zero. elapsed is held
// to 0..duration, and a duration of 0 or less gives range at once.
int ease(int range, int elapsed, int duration, int index);

// The same without rounding.
double easeFloat(double range, int elapsed, int duration, int index);

// The in-out form of an ease-in or ease-out index (-10..-1 and 1..10 give 11..20); other indices
// are returned unchanged. The last quarter of an oscillating shake eases with it.
int inOutEasing(int index);

}  // namespace tsumugi::graphics
