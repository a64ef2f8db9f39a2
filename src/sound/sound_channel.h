// One of the 30 sound channels: a loaded file, its decoder, a ring of two halves that a
// streaming thread keeps filled ahead of the mixer's cursor, loop points and loop counts, and
// the volume, second volume and pan with their fades.
//
// Threads: the script (main) thread loads, plays, stops, seeks and sets values; the channel's
// streaming worker decodes into the ring and runs the fades every 10 ms; the mixer (audio
// thread) reads the ring and advances the cursor. They share single atomic words, plus the
// fade records under a small lock that is never held while decoding. Stopping the streaming
// worker is cooperative: it is woken, finishes its step and is joined. When the device is
// stepped (the fixed clock) there are no streaming workers; the device runs each channel's step
// on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/worker.h"
#include "sound/decoder.h"
#include "sound/gain.h"
#include "sound/sound_data.h"

namespace tsumugi::sound {

class SoundDevice;

enum ChannelState : int { kPlaying = 0, kPaused = 1, kStopped = 2 };

// A value moving linearly from `from` to `to` over `duration` ms from `start`.
struct Fade {
  double from = 0;
  double to = 0;
  uint32_t start = 0;
  uint32_t duration = 0;
  double at(uint32_t now) const {
    const uint32_t elapsed = now - start;
    if (duration == 0 || elapsed >= duration) return to;
    return from + (to - from) * elapsed / duration;
  }
  bool running(uint32_t now) const { return duration != 0 && now - start < duration; }
};

// The ring the mixer plays: two halves of the decoder's own PCM format.
struct StreamRing {
  PcmFormat format;
  std::vector<uint8_t> bytes;
  size_t halfBytes = 0;
  uint32_t halfFrames = 0;
  bool globalFocus = true;                      // keeps sounding while the window is not focused
  std::atomic<uint64_t> cursor{0};              // frames within the ring, 32.32 fixed point
  std::atomic<bool> fresh[2] = {false, false};  // filled and not yet played past
  std::atomic<int64_t> halfSample[2] = {0, 0};  // decoder position each half was filled from
  std::atomic<bool> playing{false};
  std::atomic<float> gainLeft{0};
  std::atomic<float> gainRight{0};

  int cursorHalf() const {
    return (cursor.load(std::memory_order_acquire) >> 32) < halfFrames ? 0 : 1;
  }
};

class SoundChannel {
 public:
  SoundChannel() = default;
  SoundChannel(const SoundChannel&) = delete;
  SoundChannel& operator=(const SoundChannel&) = delete;
  ~SoundChannel() { release(); }

  void init(SoundDevice* device, int index);
  int index() const { return index_; }

  // Loads `data` (already classified) under `name`, ready to play. False after a reported
  // failure; the channel is then empty.
  bool load(std::string_view name, std::shared_ptr<const SoundData> data);
  bool loaded() const { return decoder_ != nullptr; }
  // The file name; empty when nothing is loaded, after a stop, and once the sound has ended.
  const std::string& fileName();
  void clearFileName() { name_.clear(); }

  // loops 0 = endless; fade-in in ms (below 2: none); start sample (0: the start point).
  void play(int loops, int fadeMs, int64_t start);
  // Below 2 ms: silent and released at once; else fades out and then stops.
  void stop(int fadeMs);
  void pause(bool flag);
  void seekSample(int64_t sample);
  void seekMs(int64_t ms);
  int64_t nowSample();
  int64_t nowMs();
  int64_t totalSamples() const { return totalSamples_; }
  int64_t totalMs() const { return totalMs_; }
  int sampleRate() const { return decoder_ ? decoder_->format().rate : 0; }
  void setLoopPoints(int64_t start, int64_t loopStart, int64_t loopEnd);
  LoopPoints loopPoints() const;

  void setVolume(int value, int fadeMs);
  // `at`: the time the fade starts (0: now).
  void setSecondVolume(int value, int fadeMs, uint32_t at = 0);
  void setPan(int value, int fadeMs);
  // The mix of category and master values (mixValue).
  void setMix(int mix);
  // Volume, second volume and pan as now heard, and the volume a running fade heads for.
  double volumeNow() const;
  double volumeTarget() const;
  double secondVolumeNow() const;
  double panNow() const;
  int state() const { return state_.load(std::memory_order_acquire); }
  int64_t pausedPosition() const { return pausedPos_; }
  // Passes still to come after the current one (−1 endless).
  int remainingLoops() const { return remainingLoops_.load(std::memory_order_acquire); }
  void clearPausedPosition() { pausedPos_ = 0; }
  bool streaming() const { return running_.load(std::memory_order_acquire) == 1; }

  // Stops the stream, drops the ring and the decoder, lets go of the cached file.
  void release();

  // The streaming step, for the device's fixed-clock stepping and the thread. False: leave.
  bool streamCycle(uint32_t now);
  void streamLeave();
  StreamRing* ring() const { return ring_.get(); }

 private:
  void startStreaming();
  void stopStreaming();
  void streamLoop(std::stop_token stop);
  void fillHalf(int k);
  void applyGain(uint32_t now, bool* stopDone);
  void rewindRing(int64_t from);

  SoundDevice* device_ = nullptr;
  int index_ = 0;
  std::string name_;
  std::shared_ptr<const SoundData> data_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<StreamRing> ring_;
  int64_t totalSamples_ = 0;
  int64_t totalMs_ = 0;

  std::atomic<int64_t> startPoint_{0};
  std::atomic<int64_t> loopStart_{0};
  std::atomic<int64_t> loopEnd_{0};
  std::atomic<int> remainingLoops_{0};  // −1 endless
  std::atomic<int> state_{kStopped};
  std::atomic<int> running_{-1};  // 1 running, 0 asked to stop, −1 not running
  std::atomic<bool> ended_{false};
  std::atomic<int> mix_{100};
  int countdown_ = 0;      // streaming side: silent halves left after the end
  int64_t pausedPos_ = 0;  // main side: 0 = not paused

  mutable std::mutex fadeMutex_;
  Fade volume_{100, 100};
  Fade second_{100, 100};
  Fade pan_{0, 0};
  bool stopWhenFaded_ = false;

  core::Worker streamer_;
};

}  // namespace tsumugi::sound
