// The software frame pacer: holds frames to LimitFPS or the display's refresh rate by the
// engine clock when vertical sync is done in software. Frame time P/M milliseconds is kept as
// the fraction period/multiplier so that 60 Hz (50/3 ms) paces without drift. Owned by the
// renderer; main thread only.
#pragma once

#include <cstdint>

namespace tsumugi::graphics {

class FramePacer {
 public:
  // Frames per second to hold to; 0 and 1 (displays that report no rate) mean 60.
  void configure(int framesPerSecond);
  int period() const { return period_; }
  int multiplier() const { return multiplier_; }

  // Sleeps one millisecond at a time until a frame time has passed since the previous call.
  void wait(uint32_t (*now)(), void (*sleep)(uint32_t));

 private:
  int period_ = 50;
  int multiplier_ = 3;
  int64_t accumulator_ = 0;
  uint32_t last_ = 0;
};

}  // namespace tsumugi::graphics
