/*
 * Builds the 41 easing curves as a compile-time table of function pointers from ten ease-in shapes
 * and linear. Ease-out comes by reflection (1 − In(1 − t)), and the in-out and out-in forms run
 * two halves at doubled speed. Each entry goes through curve, so t outside 0..1 gives the exact
 * end values. ease and easeFloat turn elapsed and duration into that t; inOutEasing only remaps an
 * index.
 */
#include "graphics/easing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace tsumugi::graphics {
namespace {

using Shape = double (*)(double);  // g on 0..1 with g(0) = 0 and g(1) = 1

constexpr double kPi = std::numbers::pi;
constexpr double kBack = 1.70158;
constexpr double kBackInOut = 2.5949094;  // s × 1.525, rounded as the curves have it
constexpr double kElasticPeriod = 0.3;
constexpr double kElasticPeriodInOut = 0.45;

double linear(double t) {
  return t;
}
double sineIn(double t) {
  return 1 - std::cos(t * kPi / 2);
}
double quadIn(double t) {
  return t * t;
}
double cubicIn(double t) {
  return t * t * t;
}
double quartIn(double t) {
  return t * t * t * t;
}
double quintIn(double t) {
  return t * t * t * t * t;
}
double expoIn(double t) {
  // exp2(10 × (0 − 1)) is about 0.001, not 0, so t = 0 is returned as 0 to keep g(0) = 0.
  return t == 0 ? 0 : std::exp2(10 * (t - 1));
}
double circIn(double t) {
  return 1 - std::sqrt(1 - t * t);
}
double elasticWith(double period, double t) {
  // At t = 0 the formula gives a small nonzero value, so both ends are returned as they are.
  if (t == 0 || t == 1) return t;
  double u = t - 1;
  return -(std::exp2(10 * u) * std::sin((u - period / 4) * (2 * kPi) / period));
}
double elasticIn(double t) {
  return elasticWith(kElasticPeriod, t);
}
double elasticInForInOut(double t) {
  return elasticWith(kElasticPeriodInOut, t);
}
double backWith(double s, double t) {
  // The curve dips below 0 before it rises: with s = 1.70158, t = 0.5 gives 0.25 × (1.35079 −
  // 1.70158) ≈ −0.088.
  return t * t * ((s + 1) * t - s);
}
double backIn(double t) {
  return backWith(kBack, t);
}
double backInForInOut(double t) {
  return backWith(kBackInOut, t);
}
double bounceOut(double t) {
  constexpr double k = 7.5625, d = 2.75;
  if (t < 1 / d) return k * t * t;
  if (t < 2 / d) {
    t -= 1.5 / d;
    return k * t * t + 0.75;
  }
  if (t < 2.5 / d) {
    t -= 2.25 / d;
    return k * t * t + 0.9375;
  }
  // The last bounce ends on 1: at t = 1, t − 2.625/2.75 = 0.125/2.75, and 7.5625 × that squared is
  // 0.015625, plus 0.984375.
  t -= 2.625 / d;
  return k * t * t + 0.984375;
}
double bounceIn(double t) {
  return 1 - bounceOut(1 - t);
}

// The other three forms of a curve, built from its ease-in form (bounce from its ease-out).
template <Shape In>
double outOf(double t) {
  return 1 - In(1 - t);
}
template <Shape In>
double inOutOf(double t) {
  // Both halves meet at t = 0.5, where each gives In(1)/2 = 0.5.
  return t < 0.5 ? In(2 * t) / 2 : 1 - In(2 - 2 * t) / 2;
}
template <Shape In>
double outInOf(double t) {
  return t < 0.5 ? outOf<In>(2 * t) / 2 : In(2 * t - 1) / 2 + 0.5;
}

template <Shape G>
double curve(double t, double base, double change) {
  if (t <= 0) return base;
  if (t >= 1) return base + change;
  return base + change * G(t);
}

// The ease-in forms in family order (index -1 .. -10), and the in-out variants of back and
// elastic, which use their own constants.
constexpr Shape kIn[10] = {sineIn, quadIn, cubicIn,   quartIn, quintIn,
                           expoIn, circIn, elasticIn, backIn,  bounceIn};

template <size_t F>
constexpr Shape inOutShape() {
  if constexpr (F == 7) return inOutOf<elasticInForInOut>;
  if constexpr (F == 8) return inOutOf<backInForInOut>;
  return inOutOf<kIn[F]>;
}

template <size_t... F>
constexpr std::array<EasingFunction, kEasingCount> buildTable(std::index_sequence<F...>) {
  std::array<EasingFunction, kEasingCount> t{};
  // Slot = index − kEasingMin, so index −20 is slot 0 and linear is slot 20; the folds fill 1..10,
  // −1..−10, 11..20 and −11..−20 with family F.
  t[0 - kEasingMin] = curve<linear>;
  ((t[F + 1 - kEasingMin] = curve<outOf<kIn[F]>>), ...);
  ((t[-static_cast<int>(F) - 1 - kEasingMin] = curve<kIn[F]>), ...);
  ((t[F + 11 - kEasingMin] = curve<inOutShape<F>()>), ...);
  ((t[-static_cast<int>(F) - 11 - kEasingMin] = curve<outInOf<kIn[F]>>), ...);
  return t;
}

constexpr std::array<EasingFunction, kEasingCount> kTable =
    buildTable(std::make_index_sequence<10>{});

}  // namespace

bool isEasingIndex(int index) {
  return index >= kEasingMin && index <= kEasingMax;
}

EasingFunction easingFunction(int index) {
  return kTable[(isEasingIndex(index) ? index : 0) - kEasingMin];
}

int ease(int range, int elapsed, int duration, int index) {
  if (duration <= 0) return range;
  elapsed = std::clamp(elapsed, 0, duration);
  if (!isEasingIndex(index) || index == 0) {
    // int64_t keeps range × elapsed from overflowing int, as with 100000 × 50000.
    return static_cast<int>(int64_t{range} * elapsed / duration);
  }
  return static_cast<int>(easeFloat(range, elapsed, duration, index));
}

double easeFloat(double range, int elapsed, int duration, int index) {
  if (duration <= 0) return range;
  elapsed = std::clamp(elapsed, 0, duration);
  if (!isEasingIndex(index) || index == 0) return range * elapsed / duration;
  return easingFunction(index)(static_cast<double>(elapsed) / duration, 0, range);
}

int inOutEasing(int index) {
  // Ease-in −3 gives 10 − (−3) = 13 and ease-out 3 gives 3 + 10 = 13: both land on the cubic
  // in-out form.
  if (index >= -10 && index <= -1) return 10 - index;
  if (index >= 1 && index <= 10) return index + 10;
  return index;
}

}  // namespace tsumugi::graphics
