/*
 * Runs engine work on one std::jthread per Worker or, under the fixed clock, on the calling
 * thread. start and run first stop and join any earlier thread, so a Worker holds at most one;
 * forEachBand has every band finished before it returns.
 */
#include "core/worker.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace tsumugi::core {

bool workersStepped() {
  return platform::fixedClockActive();
}

void Worker::start(std::function<void(std::stop_token)> loop) {
  assert(!workersStepped());
  stop();
  thread_ = std::jthread(std::move(loop));
}

void Worker::run(std::function<void()> task) {
  stop();
  if (workersStepped()) {
    task();
    return;
  }
  thread_ = std::jthread(std::move(task));
}

void Worker::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void Worker::join() {
  if (thread_.joinable()) thread_.join();
}

bool Worker::sleepUntil(std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // The predicate is never true, so the wait ends only at the deadline or on a stop request; the
  // local mutex guards no shared data.
  woken.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

void forEachBand(int count, int parts, const std::function<void(int begin, int end)>& band) {
  constexpr int kMostParts = 16;
  parts = std::clamp(std::min(parts, count), 1, kMostParts);
  // A count of 10 in 3 parts gives the bands 0..3, 3..6 and 6..10; int64_t keeps count × part from
  // overflowing int.
  auto begin = [&](int part) { return static_cast<int>(int64_t{count} * part / parts); };
  if (parts == 1 || workersStepped()) {
    for (int part = 0; part < parts; ++part) band(begin(part), begin(part + 1));
    return;
  }
  std::array<std::jthread, kMostParts - 1> threads;
  for (int part = 1; part < parts; ++part) {
    threads[size_t(part - 1)] = std::jthread(band, begin(part), begin(part + 1));
  }
  band(0, begin(1));
  // The threads join as they go out of scope.
}

}  // namespace tsumugi::core
