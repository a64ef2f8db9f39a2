/*
 * One generator is created lazily by theGenerator on the first draw. seedRandom replaces it at
 * once, and resetRandom drops it so that the next draw seeds it again.
 */
#include "script/script_random.h"

#include <ctime>
#include <optional>
#include <random>

#include "platform/clock.h"

namespace tsumugi::script {
namespace {

std::optional<std::mt19937> generator;

std::mt19937& theGenerator() {
  if (!generator) {
    generator.emplace(platform::fixedClockActive() ? kFixedRandomSeed
                                                   : static_cast<uint32_t>(std::time(nullptr)));
  }
  return *generator;
}

}  // namespace

uint32_t nextRandom() {
  return static_cast<uint32_t>(theGenerator()());
}

int32_t randomInRange(int32_t min, int32_t max) {
  // This arithmetic wraps. For example, min -2 and max 2 give a span of 5, while the full int32
  // range wraps the span to 0, so r is used whole.
  const uint32_t span = static_cast<uint32_t>(max) - static_cast<uint32_t>(min) + 1u;
  const uint32_t r = nextRandom();
  return static_cast<int32_t>(static_cast<uint32_t>(min) + (span == 0 ? r : r % span));
}

void seedRandom(uint32_t seed) {
  generator.emplace(seed);
}

void resetRandom() {
  generator.reset();
}

}  // namespace tsumugi::script
