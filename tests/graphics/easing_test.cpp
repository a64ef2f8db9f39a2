#include "graphics/easing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace tsumugi::graphics {
namespace {

constexpr double kPi = std::numbers::pi;

// The curves written out as equations of t in 0..1 (base 0, change 1), each in its own closed
// form rather than built from another curve, so the table's derived forms are checked.
using Formula = std::function<double(double)>;

double bounceOutFormula(double t) {
  if (t < 1 / 2.75) return 7.5625 * t * t;
  if (t < 2 / 2.75) return 7.5625 * (t - 1.5 / 2.75) * (t - 1.5 / 2.75) + 0.75;
  if (t < 2.5 / 2.75) return 7.5625 * (t - 2.25 / 2.75) * (t - 2.25 / 2.75) + 0.9375;
  return 7.5625 * (t - 2.625 / 2.75) * (t - 2.625 / 2.75) + 0.984375;
}

std::map<int, Formula> formulas() {
  const double s = 1.70158, s2 = 2.5949094;
  const double w = 2 * kPi / 0.3, w2 = 2 * kPi / 0.45;
  std::map<int, Formula> f;
  f[0] = [](double t) { return t; };
  // Ease-in.
  f[-1] = [](double t) { return 1 - std::cos(t * kPi / 2); };
  f[-2] = [](double t) { return t * t; };
  f[-3] = [](double t) { return t * t * t; };
  f[-4] = [](double t) { return std::pow(t, 4); };
  f[-5] = [](double t) { return std::pow(t, 5); };
  f[-6] = [](double t) { return std::pow(2, 10 * (t - 1)); };
  f[-7] = [](double t) { return -(std::sqrt(1 - t * t) - 1); };
  f[-8] = [w](double t) { return -std::pow(2, 10 * (t - 1)) * std::sin((t - 1 - 0.075) * w); };
  f[-9] = [s](double t) { return t * t * ((s + 1) * t - s); };
  f[-10] = [](double t) { return 1 - bounceOutFormula(1 - t); };
  // Ease-out.
  f[1] = [](double t) { return std::sin(t * kPi / 2); };
  f[2] = [](double t) { return -t * (t - 2); };
  f[3] = [](double t) { return std::pow(t - 1, 3) + 1; };
  f[4] = [](double t) { return -(std::pow(t - 1, 4) - 1); };
  f[5] = [](double t) { return std::pow(t - 1, 5) + 1; };
  f[6] = [](double t) { return 1 - std::pow(2, -10 * t); };
  f[7] = [](double t) { return std::sqrt(1 - (t - 1) * (t - 1)); };
  f[8] = [w](double t) { return std::pow(2, -10 * t) * std::sin((t - 0.075) * w) + 1; };
  f[9] = [s](double t) { return (t - 1) * (t - 1) * ((s + 1) * (t - 1) + s) + 1; };
  f[10] = bounceOutFormula;
  // In-out, on u = 2t.
  f[11] = [](double t) { return -(std::cos(kPi * t) - 1) / 2; };
  f[12] = [](double t) {
    double u = 2 * t;
    return u < 1 ? u * u / 2 : -((u - 1) * (u - 3) - 1) / 2;
  };
  f[13] = [](double t) {
    double u = 2 * t;
    return u < 1 ? u * u * u / 2 : (std::pow(u - 2, 3) + 2) / 2;
  };
  f[14] = [](double t) {
    double u = 2 * t;
    return u < 1 ? std::pow(u, 4) / 2 : -(std::pow(u - 2, 4) - 2) / 2;
  };
  f[15] = [](double t) {
    double u = 2 * t;
    return u < 1 ? std::pow(u, 5) / 2 : (std::pow(u - 2, 5) + 2) / 2;
  };
  f[16] = [](double t) {
    double u = 2 * t;
    return u < 1 ? std::pow(2, 10 * (u - 1)) / 2 : (-std::pow(2, -10 * (u - 1)) + 2) / 2;
  };
  f[17] = [](double t) {
    double u = 2 * t;
    return u < 1 ? -(std::sqrt(1 - u * u) - 1) / 2 : (std::sqrt(1 - (u - 2) * (u - 2)) + 1) / 2;
  };
  f[18] = [w2](double t) {
    double u = 2 * t - 1;
    return u < 0 ? -0.5 * std::pow(2, 10 * u) * std::sin((u - 0.1125) * w2)
                 : std::pow(2, -10 * u) * std::sin((u - 0.1125) * w2) * 0.5 + 1;
  };
  f[19] = [s2](double t) {
    double u = 2 * t;
    if (u < 1) return 0.5 * (u * u * ((s2 + 1) * u - s2));
    u -= 2;
    return 0.5 * (u * u * ((s2 + 1) * u + s2) + 2);
  };
  f[20] = [](double t) {
    return t < 0.5 ? (1 - bounceOutFormula(1 - 2 * t)) / 2 : bounceOutFormula(2 * t - 1) / 2 + 0.5;
  };
  // Out-in: the ease-out over the first half, the ease-in over the second.
  for (int i = 1; i <= 10; ++i) {
    Formula out = f[i], in = f[-i];
    f[-10 - i] = [out, in](double t) { return t < 0.5 ? out(2 * t) / 2 : in(2 * t - 1) / 2 + 0.5; };
  }
  return f;
}

TEST(Easing, EveryCurveFollowsItsFormula) {
  const std::map<int, Formula> f = formulas();
  ASSERT_EQ(static_cast<int>(f.size()), kEasingCount);
  for (int index = kEasingMin; index <= kEasingMax; ++index) {
    EasingFunction curve = easingFunction(index);
    for (double t : {0.05, 0.1, 0.2, 0.25, 0.3, 0.4, 0.45, 0.55, 0.6, 0.7, 0.75, 0.8, 0.9, 0.95}) {
      double expected = f.at(index)(t);
      EXPECT_NEAR(curve(t, 0, 1), expected, 1e-9) << "index " << index << " t " << t;
      // base + change * g(t), for any base and change.
      EXPECT_NEAR(curve(t, 10, -200), 10 - 200 * expected, 1e-6) << "index " << index;
    }
  }
}

TEST(Easing, EndsAreExact) {
  for (int index = kEasingMin; index <= kEasingMax; ++index) {
    EasingFunction curve = easingFunction(index);
    EXPECT_EQ(curve(0, 7, 300), 7) << index;
    EXPECT_EQ(curve(1, 7, 300), 307) << index;
    EXPECT_EQ(ease(255, 0, 500, index), 0) << index;
    EXPECT_EQ(ease(255, 500, 500, index), 255) << index;
    EXPECT_EQ(easeFloat(-640, 500, 500, index), -640) << index;
  }
}

TEST(Easing, CharacteristicPoints) {
  // Back: ease-in dips to about -0.1 at t = 2s / 3(s + 1); ease-out overshoots to about 1.1 at
  // the mirrored time.
  const double s = 1.70158, tMin = 2 * s / (3 * (s + 1));
  EXPECT_NEAR(easingFunction(-9)(tMin, 0, 1), -0.100004, 1e-6);
  EXPECT_NEAR(easingFunction(9)(1 - tMin, 0, 1), 1.100004, 1e-6);
  for (double t = 0.01; t < 1; t += 0.01) EXPECT_GE(easingFunction(-9)(t, 0, 1), -0.100005);
  // Elastic out: at 1 after a quarter period and every half period from there.
  for (double t : {0.075, 0.225, 0.375, 0.525}) EXPECT_NEAR(easingFunction(8)(t, 0, 1), 1, 1e-12);
  EXPECT_GT(easingFunction(8)(0.15, 0, 1), 1.2);  // the first overshoot
  // Bounce out: touches 1 at each landing and peaks at 3/4, 15/16 and 63/64 between them.
  EasingFunction bounce = easingFunction(10);
  for (double t : {1 / 2.75, 2 / 2.75, 2.5 / 2.75}) EXPECT_NEAR(bounce(t, 0, 1), 1, 1e-12);
  EXPECT_NEAR(bounce(1.5 / 2.75, 0, 1), 0.75, 1e-12);
  EXPECT_NEAR(bounce(2.25 / 2.75, 0, 1), 0.9375, 1e-12);
  EXPECT_NEAR(bounce(2.625 / 2.75, 0, 1), 0.984375, 1e-12);
  // In-out and out-in curves pass the middle at one half.
  for (int index :
       {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, -11, -12, -13, -14, -15, -16, -17, -18, -19, -20}) {
    EXPECT_NEAR(easingFunction(index)(0.5, 0, 1), 0.5, 1e-9) << index;
  }
}

TEST(Easing, IntegerAndFloatForms) {
  // Linear is integer arithmetic truncated toward zero; the others truncate the curve.
  EXPECT_EQ(ease(255, 1, 3, 0), 85);
  EXPECT_EQ(ease(-100, 1, 3, 0), -33);
  EXPECT_EQ(ease(2000000, 1999999, 2000000, 0), 1999999);  // no overflow of the product
  EXPECT_EQ(ease(100, 250, 1000, 2), 43);                  // 43.75
  EXPECT_EQ(ease(-100, 250, 1000, 2), -43);
  EXPECT_DOUBLE_EQ(easeFloat(100, 250, 1000, 2), 43.75);
  EXPECT_DOUBLE_EQ(easeFloat(100, 1, 3, 0), 100.0 / 3);
  // Duration 0 gives the range at once; elapsed outside 0..duration is held to it.
  EXPECT_EQ(ease(255, 0, 0, 3), 255);
  EXPECT_EQ(easeFloat(64, 5, 0, 0), 64);
  EXPECT_EQ(ease(255, -50, 100, 0), 0);
  EXPECT_EQ(ease(255, 150, 100, 9), 255);
  // An index outside the table is linear.
  EXPECT_EQ(ease(100, 25, 100, 21), 25);
  EXPECT_EQ(easeFloat(100, 25, 100, -99), 25);
}

TEST(Easing, InOutForms) {
  struct Case {
    int in, out;
  } cases[] = {{3, 13},  {-3, 13}, {10, 20}, {-10, 20},  {1, 11},
               {-1, 11}, {0, 0},   {11, 11}, {-15, -15}, {20, 20}};
  for (const Case& c : cases) EXPECT_EQ(inOutEasing(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tsumugi::graphics
