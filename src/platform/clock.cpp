/*
 * Keeps either the steady clock or a fixed clock that moves only through sleepMs and
 * clockFramePresented; both go through advanceFixed, which also calls the listeners with the new
 * time.
 */
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/termination.h"

namespace tsumugi::platform {
namespace {

std::atomic<bool> fixedMode{false};
std::atomic<uint32_t> fixedNow{0};
std::atomic<uint32_t> frameCounter{0};
std::vector<ClockListener> listeners;

void advanceFixed(uint32_t ms) {
  // fetch_add returns the old value, so adding ms gives the new time; unsigned addition wraps past
  // 2^32.
  uint32_t now = fixedNow.fetch_add(ms, std::memory_order_acq_rel) + ms;
  for (ClockListener listener : listeners) listener(now);
}

uint64_t monotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

uint32_t timeGetTime() {
  if (fixedMode.load(std::memory_order_acquire)) return fixedNow.load(std::memory_order_acquire);
  // Truncating to 32 bits makes the counter wrap about every 49.7 days.
  return static_cast<uint32_t>(monotonicMs());
}

void sleepMs(uint32_t ms) {
  if (fixedMode.load(std::memory_order_acquire)) {
    advanceFixed(ms);
    return;
  }
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  // sleep_until on the steady clock is precise to well under a millisecond on Linux, so no
  // timer-resolution request is needed. A long sleep goes in slices, so that a termination
  // signal ends it within one.
  using namespace std::chrono;
  constexpr milliseconds kSlice{20};
  const steady_clock::time_point until = steady_clock::now() + milliseconds(ms);
  while (!terminationRequested()) {
    steady_clock::time_point now = steady_clock::now();
    if (now >= until) return;
    // Each pass waits at most 20 ms: a 50 ms sleep runs as 20, 20 and 10 ms, checking termination
    // between them.
    std::this_thread::sleep_until(std::min(until, now + kSlice));
  }
}

void clockFramePresented() {
  if (!fixedMode.load(std::memory_order_acquire)) return;
  uint32_t n = frameCounter.fetch_add(1, std::memory_order_acq_rel);
  // n counts from 0; frames 0 and 1 add 17 and frame 2 adds 16, so every three frames add exactly
  // 50 ms.
  advanceFixed(n % 3 == 2 ? 16 : 17);
}

void useFixedClock(uint32_t startMs) {
  fixedNow.store(startMs, std::memory_order_release);
  frameCounter.store(0, std::memory_order_release);
  // The mode flag is stored last with release order, so a thread that sees it set also sees the
  // new start time.
  fixedMode.store(true, std::memory_order_release);
}

void useRealClock() {
  fixedMode.store(false, std::memory_order_release);
}

void addClockListener(ClockListener listener) {
  // Adding the same listener twice keeps one entry.
  if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
    listeners.push_back(listener);
  }
}

void removeClockListener(ClockListener listener) {
  std::erase(listeners, listener);
}

bool fixedClockActive() {
  return fixedMode.load(std::memory_order_acquire);
}

}  // namespace tsumugi::platform
