// The random generator of "rand": one MT19937 generator, seeded once, on first use, with the
// current time, or with a fixed value when the engine runs on the fixed clock so that scripted
// runs repeat. Main thread only.
#pragma once

#include <cstdint>

namespace tsumugi::script {

inline constexpr uint32_t kFixedRandomSeed = 5489;

// min + (r mod (max - min + 1)) with r the generator's next 32-bit output, in 32-bit unsigned
// arithmetic; when max - min + 1 is 0 the value is min + r.
int32_t randomInRange(int32_t min, int32_t max);
uint32_t nextRandom();

// Reseeds (tests); the next draw uses the new sequence.
void seedRandom(uint32_t seed);
void resetRandom();  // back to "seed on first use"

}  // namespace tsumugi::script
