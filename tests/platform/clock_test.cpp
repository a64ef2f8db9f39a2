#include "platform/clock.h"

#include <gtest/gtest.h>

namespace tsumugi::platform {
namespace {

class FixedClockTest : public ::testing::Test {
 protected:
  void TearDown() override { useRealClock(); }
};

TEST_F(FixedClockTest, AdvancesOnlyBySleepsAndFrames) {
  useFixedClock(1000);
  EXPECT_EQ(timeGetTime(), 1000u);
  EXPECT_EQ(timeGetTime(), 1000u);
  sleepMs(25);
  EXPECT_EQ(timeGetTime(), 1025u);
  sleepMs(0);
  EXPECT_EQ(timeGetTime(), 1025u);
  // Three frames at 60 Hz are exactly 50 ms, and so are the next three.
  for (int i = 0; i < 3; ++i) clockFramePresented();
  EXPECT_EQ(timeGetTime(), 1075u);
  for (int i = 0; i < 3; ++i) clockFramePresented();
  EXPECT_EQ(timeGetTime(), 1125u);
}

TEST_F(FixedClockTest, WrapsAt32Bits) {
  useFixedClock(0xFFFFFFF0u);
  sleepMs(0x20);
  EXPECT_EQ(timeGetTime(), 0x10u);
  // Differences taken in unsigned 32-bit arithmetic stay right across the wrap.
  EXPECT_EQ(timeGetTime() - 0xFFFFFFF0u, 0x20u);
}

TEST_F(FixedClockTest, RealClockMovesWithSleep) {
  useRealClock();
  uint32_t before = timeGetTime();
  sleepMs(5);
  uint32_t elapsed = timeGetTime() - before;
  EXPECT_GE(elapsed, 5u);
  EXPECT_FALSE(fixedClockActive());
}

}  // namespace
}  // namespace tsumugi::platform
