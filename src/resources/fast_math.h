// Table-driven trigonometry shared by sprite motion, transitions and the plugin exports: an
// arctangent that costs one integer division and one table read, and a sine table of 65536
// steps per turn. The tables are filled once, on first use, and only read afterwards: any
// thread.
#pragma once

#include <array>
#include <cstdint>

namespace tsumugi {

// The angle of (x, y) in radians, in (-pi, pi]; 0 for (0, 0). The ratio of the smaller to the
// larger magnitude is truncated to 1/256 steps.
float atan2_fast(int32_t y, int32_t x);

// sin(2 pi k / 65536) for k = 0..65535.
const std::array<float, 65536>& sineTable();

}  // namespace tsumugi
