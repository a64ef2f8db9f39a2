#include <gtest/gtest.h>

#include "graphics/frame_pacer.h"

namespace tsumugi::graphics {
namespace {

uint32_t fakeNow = 0;
uint32_t readFake() {
  return fakeNow;
}
void sleepFake(uint32_t ms) {
  fakeNow += ms;
}

TEST(FramePacer, RatesAsFractionsOfASecond) {
  FramePacer p;
  struct Case {
    int fps, period, multiplier;
  } cases[] = {{60, 50, 3}, {0, 50, 3}, {1, 50, 3}, {75, 40, 3}, {30, 100, 3}, {144, 125, 18}};
  for (const Case& c : cases) {
    p.configure(c.fps);
    EXPECT_EQ(p.period(), c.period) << c.fps;
    EXPECT_EQ(p.multiplier(), c.multiplier) << c.fps;
  }
}

// At 60 frames a second, sixty paced frames take one second of clock, without drift.
TEST(FramePacer, HoldsTheRateWithoutDrift) {
  FramePacer p;
  p.configure(60);
  fakeNow = 5000;
  p.wait(readFake, sleepFake);  // the first frame only sets the start
  uint32_t start = fakeNow;
  for (int i = 0; i < 60; ++i) p.wait(readFake, sleepFake);
  EXPECT_NEAR(static_cast<int>(fakeNow - start), 1000, 1);
}

// A frame that already took longer than a frame time is not held further.
TEST(FramePacer, SlowFramesAreNotHeld) {
  FramePacer p;
  p.configure(60);
  fakeNow = 100;
  p.wait(readFake, sleepFake);
  fakeNow += 40;
  uint32_t before = fakeNow;
  p.wait(readFake, sleepFake);
  EXPECT_EQ(fakeNow, before);
}

}  // namespace
}  // namespace tsumugi::graphics
