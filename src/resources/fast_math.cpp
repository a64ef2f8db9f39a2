#include "resources/fast_math.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>

namespace tsumugi {
namespace {

// Filled once and then only read.
struct Tables {
  std::array<float, 257> arctangent;  // atan(k / 256)
  std::array<float, 65536> sine;
};

const Tables& tables() {
  static const std::unique_ptr<Tables> t = [] {
    auto made = std::make_unique<Tables>();
    // 257 entries cover ratios 0/256 through 256/256, so the index 256 produced by equal
    // magnitudes stays in range.
    for (int k = 0; k <= 256; ++k) made->arctangent[k] = static_cast<float>(std::atan(k / 256.0));
    for (int k = 0; k < 65536; ++k) {
      made->sine[k] = static_cast<float>(std::sin(2 * std::numbers::pi * k / 65536));
    }
    return made;
  }();
  return *t;
}

}  // namespace

float atan2_fast(int32_t y, int32_t x) {
  constexpr float kPi = std::numbers::pi_v<float>;
  // Widened to 64 bits first, since the absolute value of the smallest int32 does not fit in
  // int32.
  int64_t ax = std::llabs(int64_t{x});
  int64_t ay = std::llabs(int64_t{y});
  if (ax == 0 && ay == 0) return 0;
  const auto& atan = tables().arctangent;
  // The angle from the x axis within the first quadrant.
  float angle = ay <= ax ? atan[256 * ay / ax] : kPi / 2 - atan[256 * ax / ay];
  if (x < 0) angle = kPi - angle;
  // Quadrants are restored by reflection. Example: x -1, y 0 gives pi - 0 = pi, and y is not
  // negative, so pi.
  return y < 0 ? -angle : angle;
}

const std::array<float, 65536>& sineTable() {
  return tables().sine;
}

}  // namespace tsumugi
