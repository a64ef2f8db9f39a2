#include "platform/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Every listener hears each move of the fixed clock, in the order they were added, with the
// new time; a removed one hears nothing more, and adding one twice keeps one.
std::vector<std::string> heard;

TEST_F(FixedClockTest, ListenersHearEachMoveInOrder) {
  auto first = [](uint32_t now) { heard.push_back("first " + std::to_string(now)); };
  auto second = [](uint32_t now) { heard.push_back("second " + std::to_string(now)); };
  useFixedClock(100);
  heard.clear();
  addClockListener(first);
  addClockListener(second);
  addClockListener(first);
  sleepMs(10);
  clockFramePresented();
  removeClockListener(first);
  sleepMs(5);
  removeClockListener(second);
  sleepMs(5);
  EXPECT_EQ(heard, (std::vector<std::string>{"first 110", "second 110", "first 127", "second 127",
                                             "second 132"}));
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
