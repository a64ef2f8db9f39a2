// Workers: the engine's own threads. A worker belongs to the module whose data it works on; that
// module starts it and stops it, and a worker is always joined (at the latest by its
// destructor) before that data is released. A worker and the main thread share only atomic
// words: the writer completes what a word announces and then stores it with release, the reader
// loads it with acquire before touching that data.
//
// Under the fixed clock (--fixed-clock, tests) no worker thread runs: the work is stepped on the
// main thread, so a scripted run decodes, streams and mixes the same way on every machine. A
// task then runs on the calling thread before `run` returns, bands run one after the other, and
// a module whose worker loops (sound streaming) steps the loop's body itself as the clock
// advances (a clock listener, platform/clock.h).
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace tsumugi::core {

// True under the fixed clock: workers are stepped on the main thread.
bool workersStepped();

class Worker {
 public:
  Worker() = default;
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts `loop` on the worker's own thread, after stopping an earlier one. The loop returns
  // soon after its stop token is asked to stop (sleepUntil wakes at once). Never under stepped
  // workers: there the owner steps the loop's body on the main thread.
  void start(std::function<void(std::stop_token)> loop);
  // Runs `task` once: on the worker's own thread, or, when workers are stepped, on the calling
  // thread before run returns.
  void run(std::function<void()> task);

  // Whether a thread was started and is not joined yet.
  bool joinable() const { return thread_.joinable(); }
  // Asks the loop to stop and waits for its thread; nothing happens when none was started.
  void stop();
  // Waits for a task's thread to end by itself.
  void join();

  // For a loop: sleeps until `deadline` on the steady clock. False, at once, when the stop was
  // asked for.
  static bool sleepUntil(std::stop_token stop, std::chrono::steady_clock::time_point deadline);

 private:
  std::jthread thread_;
};

// Calls band(begin, end) over the items [0, count) split into `parts` contiguous bands (at most
// one per item): the first band on the calling thread, the others on worker threads, all
// finished when it returns. Each band may write only what its own items own, so the result does
// not depend on the split.
void forEachBand(int count, int parts, const std::function<void(int begin, int end)>& band);

}  // namespace tsumugi::core
