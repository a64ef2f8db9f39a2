// Workers: where a task runs under each clock, that a stop wakes a waiting loop at once and is
// joined, and that the bands of a parallel loop cover every item exactly once.
#include "core/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/clock.h"

namespace tsumugi::core {
namespace {

class WorkerTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::useRealClock(); }
};

TEST_F(WorkerTest, ATaskRunsOnItsOwnThreadUnlessWorkersAreStepped) {
  for (bool fixed : {false, true}) {
    if (fixed) platform::useFixedClock(0);
    EXPECT_EQ(workersStepped(), fixed);
    std::thread::id ranOn;
    Worker worker;
    worker.run([&] { ranOn = std::this_thread::get_id(); });
    worker.join();
    EXPECT_EQ(ranOn == std::this_thread::get_id(), fixed);
  }
}

TEST_F(WorkerTest, AStopWakesAWaitingLoopAndJoinsIt) {
  std::atomic<int> steps{0};
  std::atomic<bool> left{false};
  {
    Worker worker;
    worker.start([&](std::stop_token stop) {
      // A deadline an hour away: only the stop ends this wait.
      while (Worker::sleepUntil(stop, std::chrono::steady_clock::now() + std::chrono::hours(1))) {
        ++steps;
      }
      left = true;
    });
    EXPECT_TRUE(worker.joinable());
    worker.stop();
    EXPECT_FALSE(worker.joinable());
    EXPECT_TRUE(left);
    // A second loop on the same worker, left to the destructor to stop.
    left = false;
    worker.start([&](std::stop_token stop) {
      while (Worker::sleepUntil(stop, std::chrono::steady_clock::now() + std::chrono::hours(1))) {
      }
      left = true;
    });
  }
  EXPECT_TRUE(left);
  EXPECT_EQ(steps, 0);
}

TEST_F(WorkerTest, BandsCoverEveryItemOnceForAnySplit) {
  struct Case {
    int count;
    int parts;
  };
  const Case cases[] = {{0, 4}, {1, 1}, {1, 8}, {7, 2}, {7, 7}, {100, 3}, {1000, 16}, {50, 40}};
  for (bool fixed : {false, true}) {
    if (fixed) platform::useFixedClock(0);
    for (const Case& c : cases) {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(c.count));
      std::atomic<int> bands{0};
      forEachBand(c.count, c.parts, [&](int begin, int end) {
        ++bands;
        for (int i = begin; i < end; ++i) ++seen[static_cast<size_t>(i)];
      });
      for (int i = 0; i < c.count; ++i) {
        EXPECT_EQ(seen[static_cast<size_t>(i)], 1) << c.count << "/" << c.parts << " item " << i;
      }
      EXPECT_LE(bands, std::max(1, std::min({c.count, c.parts, 16})));
    }
  }
}

}  // namespace
}  // namespace tsumugi::core
