// The sound device: the 30 channels, the sound cache, our mixer and where its output goes
// (the platform's audio stream, a null output paced by the clock, and the capture file), the
// window-focus muting and the ducking of music and effects while a voice plays.
//
// One device exists between createSoundDevice (sd_create) and destroySoundDevice (shut-down).
// The script (main) thread drives channels and the cache. The mixer runs on the audio thread
// (or the null output's worker). Under the fixed clock workers are stepped (core/worker.h): the
// device opens no audio stream and starts no worker, and instead steps itself on the main
// thread, 10 ms at a time, as the engine clock advances: ducking, the channels' streaming steps,
// then 10 ms of mixing, so a run's output is the same on every machine.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/worker.h"
#include "platform/audio.h"
#include "platform/result.h"
#include "sound/sound_channel.h"

namespace tsumugi::sound {

inline constexpr int kChannelCount = 30;
inline constexpr int kOutputRate = 44100;
inline constexpr int kStepMs = 10;
inline constexpr int kFirstVoiceChannel = 20;

struct DeviceOptions {
  bool openOutput = true;             // real clock: try the platform's audio stream
  std::filesystem::path capturePath;  // non-empty: write the mixed output here
  int streamBufferKb = 64;            // half a channel's ring
  // Loads a file's bytes by resource name; an error after it reported the failure itself.
  std::function<Result<Bytes>(std::string_view name)> loadBytes;
  // Shows a failure to the player.
  std::function<void(std::string_view message)> report;
};

// The ducking settings, read by the device when it evaluates the voice channel.
struct DuckSettings {
  std::atomic<int> bgmVolDown{1};
  std::atomic<int> seVolDown{1};
  std::atomic<int> bgmMin{15};
  std::atomic<int> bgmMax{30};
  std::atomic<int> seMin{50};
  std::atomic<int> seMax{100};
  std::atomic<int> fadeMs{250};
};

class SoundDevice {
 public:
  explicit SoundDevice(DeviceOptions options);
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  SoundChannel& channel(int index) { return channels_[static_cast<size_t>(index)]; }

  // The cached file for a name (loaded on first use; null after a reported failure).
  std::shared_ptr<const SoundData> cached(std::string_view name);
  // Lets go of the cache entry for a name when it still holds `data`.
  void uncache(std::string_view name, const std::shared_ptr<const SoundData>& data);
  size_t cacheSize() const { return cache_.size(); }
  // Loads a name into a channel through the cache.
  bool loadChannel(int index, std::string_view name);

  void report(std::string_view message);
  const DeviceOptions& options() const { return options_; }
  DuckSettings& duck() { return duck_; }
  bool ducked() const { return duckFlag_.load(std::memory_order_acquire); }

  // Whether the game window has the input focus; channels loaded without global focus are
  // silent while it has not.
  void setFocused(bool focused) { focused_.store(focused, std::memory_order_release); }
  // The GlobalFocus setting, taken by each channel when it loads.
  void setGlobalFocus(bool on) { globalFocus_.store(on, std::memory_order_release); }
  bool globalFocus() const { return globalFocus_.load(std::memory_order_acquire); }

  // The mixer: `frames` stereo frames of every playing channel into out.
  void mix(int16_t* out, int frames);
  // Whether the device steps itself by the clock instead of running threads (fixed at
  // creation).
  bool stepped() const { return stepped_; }
  // Stepped: runs every 10 ms step up to `now`.
  void advanceTo(uint32_t now);

  // Changes to the ring halves apply to channels loaded afterwards.
  void setStreamBufferKb(int kb) { options_.streamBufferKb = kb; }
  std::mutex& mixMutex() { return mixMutex_; }

 private:
  void step(uint32_t now);
  void duckCheck(uint32_t now);

  DeviceOptions options_;
  const bool stepped_;
  std::array<SoundChannel, kChannelCount> channels_;
  std::unordered_map<uint64_t, std::shared_ptr<const SoundData>> cache_;
  DuckSettings duck_;
  std::atomic<bool> duckFlag_{false};
  std::atomic<bool> focused_{true};
  std::atomic<bool> globalFocus_{true};
  std::mutex mixMutex_;  // the mixer against channels attaching and dropping rings
  std::vector<float> accumulator_;
  platform::WavCapture capture_;
  uint32_t lastStep_ = 0;
  core::Worker nullOutput_;
};

// The device, once created (null before sd_create and after shut-down).
SoundDevice* soundDevice();
Result<void> createSoundDevice(DeviceOptions options);
void destroySoundDevice();

}  // namespace tsumugi::sound
