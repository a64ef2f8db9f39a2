/*
 * Paces frames by comparing elapsed milliseconds times multiplier against period, so whole
 * milliseconds add up to a fractional frame time.
 */
#include "graphics/frame_pacer.h"

#include <numeric>

namespace tsumugi::graphics {

void FramePacer::configure(int fps) {
  if (fps <= 1) fps = 60;
  // At 60 fps, gcd(1000, 60) = 20 gives period 50 and multiplier 3, so each frame needs elapsed·3
  // ≥ 50, about 16.7 ms.
  int g = std::gcd(1000, fps);
  period_ = 1000 / g;
  multiplier_ = fps / g;
}

void FramePacer::wait(uint32_t (*now)(), void (*sleep)(uint32_t)) {
  // After a stall the carried excess is dropped so that the frames that follow are not all let
  // through at once.
  if (accumulator_ > period_) accumulator_ = 0;
  uint32_t t = now();
  // Unsigned subtraction keeps the elapsed time right when the 32-bit clock wraps.
  auto elapsed = [&] { return static_cast<int64_t>(static_cast<uint32_t>(t - last_)); };
  while (elapsed() * multiplier_ + accumulator_ < period_) {
    sleep(1);
    t = now();
  }
  // The remainder is carried over: at 60 fps, 17 ms gives 51 − 50 = 1, so the next frame needs 49.
  accumulator_ += elapsed() * multiplier_ - period_;
  last_ = t;
}

}  // namespace tsumugi::graphics
