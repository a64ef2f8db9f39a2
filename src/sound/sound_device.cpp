/*
 * Mixes the playing channels' stream rings into 16-bit stereo and keeps a name-keyed cache of
 * loaded sound records, with one global device at a time. Mixing is driven in one of three ways:
 * by the platform audio callback, by a self-pacing worker when no stream opens, or, when workers
 * are stepped, by the fixed clock through advanceTo and step, which also cycle channel streaming.
 * Each pass first runs duckCheck, which lowers the BGM and SE channels while the first voice
 * channel plays. Mixed samples also go to the capture when one is open.
 */
#include "sound/sound_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/errors.h"
#include "platform/clock.h"
#include "platform/text_edge.h"
#include "resources/hashes.h"

namespace tsumugi::sound {
namespace {

std::unique_ptr<SoundDevice> theDevice;

// One frame of the ring as two floats on the 16-bit scale.
template <int Bits, int Channels>
inline void frameAt(const uint8_t* base, uint64_t frame, float& left, float& right) {
  if constexpr (Bits == 16) {
    const auto* p = reinterpret_cast<const int16_t*>(base) + frame * Channels;
    left = p[0];
    right = Channels == 2 ? p[1] : p[0];
  } else {
    // 8-bit samples are unsigned around 128 and scaled by 256, so 0 becomes -32768 and 255 becomes
    // 32512; mono feeds both sides.
    const uint8_t* p = base + frame * Channels;
    left = (float(p[0]) - 128.0f) * 256.0f;
    right = Channels == 2 ? (float(p[1]) - 128.0f) * 256.0f : left;
  }
}

// Adds `frames` output frames of one ring into acc, resampling by linear interpolation when
// the file's rate is not the output rate. Interpolation never reaches into the other half,
// which the streaming side may be writing.
template <int Bits, int Channels>
void mixRing(StreamRing& ring, float* acc, int frames, float gainLeft, float gainRight) {
  // The cursor is a 32.32 fixed-point frame position and step is the frames advanced per output
  // frame. A file at the output rate steps exactly 1 << 32 and never interpolates; one at half the
  // rate steps half a frame.
  const uint64_t step = (uint64_t(uint32_t(ring.format.rate)) << 32) / kOutputRate;
  const uint64_t half = ring.halfFrames;
  const uint64_t total = half * 2;
  const uint8_t* base = ring.bytes.data();
  uint64_t cursor = ring.cursor.load(std::memory_order_acquire);
  for (int i = 0; i < frames; ++i) {
    const uint64_t frame = cursor >> 32;
    const uint32_t frac = static_cast<uint32_t>(cursor);
    float l, r;
    frameAt<Bits, Channels>(base, frame, l, r);
    // frame + 1 equal to half or total would be the first frame of the other half.
    if (frac != 0 && frame + 1 != half && frame + 1 != total) {
      float l2, r2;
      frameAt<Bits, Channels>(base, frame + 1, l2, r2);
      const float t = float(frac) * (1.0f / 4294967296.0f);
      l += (l2 - l) * t;
      r += (r2 - r) * t;
    }
    acc[2 * i] += l * gainLeft;
    acc[2 * i + 1] += r * gainRight;
    uint64_t next = cursor + step;
    uint64_t nextFrame = next >> 32;
    if (nextFrame >= total) {
      next -= total << 32;
      nextFrame -= total;
    }
    // Leaving a half marks it played, so the streaming side refills it.
    if ((frame < half) != (nextFrame < half)) {
      ring.fresh[frame < half ? 0 : 1].store(false, std::memory_order_release);
    }
    cursor = next;
  }
  ring.cursor.store(cursor, std::memory_order_release);
}

void onFixedClock(uint32_t now) {
  if (theDevice) theDevice->advanceTo(now);
}

}  // namespace

SoundDevice::SoundDevice(DeviceOptions options)
    : options_(std::move(options)), stepped_(core::workersStepped()) {
  for (int i = 0; i < kChannelCount; ++i) channels_[size_t(i)].init(this, i);
  lastStep_ = platform::timeGetTime();
  if (!options_.capturePath.empty()) {
    // A capture that fails to open is reported, and the device goes on without it.
    if (auto opened = capture_.open(options_.capturePath, kOutputRate); !opened) {
      report(opened.error());
    }
  }
  // With stepped workers neither a stream nor a worker starts; the fixed clock drives mixing
  // through advanceTo instead.
  if (stepped_) return;
  if (options_.openOutput) {
    auto opened = platform::openAudioOutput(kOutputRate, [this](int16_t* out, int frames) {
      duckCheck(platform::timeGetTime());
      mix(out, frames);
    });
    if (opened) return;
    core::appendLog(platform::engineText(u8"サウンド出力を開けないため音なしで続けます: ") +
                    platform::utf8ToEngine(opened.error()));
  }
  // Without an audio stream, a worker consumes the output at its real pace, so that sounds
  // still end, ducking still happens and the capture still fills.
  nullOutput_.start([this](std::stop_token stop) {
    std::vector<int16_t> block(size_t(kOutputRate / 100) * 2);
    auto next = std::chrono::steady_clock::now();
    do {
      duckCheck(platform::timeGetTime());
      mix(block.data(), kOutputRate / 100);
      // Each deadline advances from the previous one, not from now, so late wake-ups do not add
      // drift.
      next += std::chrono::milliseconds(kStepMs);
    } while (core::Worker::sleepUntil(stop, next));
  });
}

SoundDevice::~SoundDevice() {
  // Channels are released first. The capture is finished last, after the output and the worker
  // that feed it have stopped.
  for (auto& c : channels_) c.release();
  platform::closeAudioOutput();
  nullOutput_.stop();
  capture_.finish();
}

void SoundDevice::report(std::string_view message) {
  if (options_.report) options_.report(message);
}

std::shared_ptr<const SoundData> SoundDevice::cached(std::string_view name) {
  // Records are keyed by the CRC-64 of the name; a failed load caches nothing, so the next call
  // tries again.
  const uint64_t key = crc64_hash(name);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  if (!options_.loadBytes) return nullptr;
  Result<Bytes> bytes = options_.loadBytes(name);
  if (!bytes) return nullptr;
  std::shared_ptr<const SoundData> data = makeSoundData(std::move(*bytes));
  cache_.emplace(key, data);
  return data;
}

void SoundDevice::uncache(std::string_view name, const std::shared_ptr<const SoundData>& data) {
  // Erases only when the entry is still this record, so a newer record cached under the same name
  // survives.
  if (auto it = cache_.find(crc64_hash(name)); it != cache_.end() && it->second == data) {
    cache_.erase(it);
  }
}

bool SoundDevice::loadChannel(int index, std::string_view name) {
  SoundChannel& c = channel(index);
  // Released before the lookup, so a failed load leaves the channel empty rather than holding the
  // old file.
  c.release();
  auto data = cached(name);
  if (!data) return false;
  return c.load(name, std::move(data));
}

void SoundDevice::mix(int16_t* out, int frames) {
  accumulator_.assign(size_t(frames) * 2, 0.0f);
  {
    std::lock_guard lock(mixMutex_);
    const bool focused = focused_.load(std::memory_order_acquire);
    for (auto& c : channels_) {
      StreamRing* ring = c.ring();
      if (ring == nullptr || !ring->playing.load(std::memory_order_acquire)) continue;
      float gl = ring->gainLeft.load(std::memory_order_acquire);
      float gr = ring->gainRight.load(std::memory_order_acquire);
      // While the window is unfocused, rings without globalFocus mix at zero gain.
      if (!focused && !ring->globalFocus) gl = gr = 0;
      float* acc = accumulator_.data();
      // Dispatches on bits * 10 + channels, e.g. 16-bit stereo is 162; any other layout is
      // silently skipped.
      const int key = ring->format.bits * 10 + ring->format.channels;
      switch (key) {
        case 162:
          mixRing<16, 2>(*ring, acc, frames, gl, gr);
          break;
        case 161:
          mixRing<16, 1>(*ring, acc, frames, gl, gr);
          break;
        case 82:
          mixRing<8, 2>(*ring, acc, frames, gl, gr);
          break;
        case 81:
          mixRing<8, 1>(*ring, acc, frames, gl, gr);
          break;
        default:
          break;
      }
    }
  }
  for (size_t i = 0; i < size_t(frames) * 2; ++i) {
    // The sum is clamped to the 16-bit range before rounding, and the capture receives exactly
    // what goes out.
    const float v = std::clamp(accumulator_[i], -32768.0f, 32767.0f);
    out[i] = static_cast<int16_t>(std::lrint(v));
  }
  capture_.write({out, size_t(frames) * 2});
}

void SoundDevice::advanceTo(uint32_t now) {
  // A jump of more than a minute (a huge sleep) is not mixed sample by sample.
  if (static_cast<int32_t>(now - lastStep_) > 60000) lastStep_ = now - 60000;
  while (static_cast<int32_t>(now - lastStep_) >= kStepMs) {
    lastStep_ += kStepMs;
    step(lastStep_);
  }
}

void SoundDevice::step(uint32_t now) {
  duckCheck(now);
  for (auto& c : channels_) {
    if (c.streaming() && !c.streamCycle(now)) c.streamLeave();
  }
  // The block is thrown away: mixing here only advances the ring cursors and feeds the capture.
  int16_t block[kOutputRate / 100 * 2];
  mix(block, kOutputRate / 100);
}

void SoundDevice::duckCheck(uint32_t now) {
  // The device is the one owner of ducking: it alone flips the flag and starts these fades.
  const bool voice = channels_[kFirstVoiceChannel].state() == kPlaying;
  const bool flag = duckFlag_.load(std::memory_order_acquire);
  const int fade = duck_.fadeMs.load();
  if (!flag && voice) {
    duckFlag_.store(true, std::memory_order_release);
    if (duck_.bgmVolDown.load()) {
      for (int i = 1; i <= 2; ++i) channels_[size_t(i)].setSecondVolume(duck_.bgmMin, fade, now);
    }
    if (duck_.seVolDown.load()) {
      for (int i = 3; i <= 9; ++i) channels_[size_t(i)].setSecondVolume(duck_.seMin, fade, now);
    }
  } else if (flag && !voice) {
    duckFlag_.store(false, std::memory_order_release);
    // The release fades four times slower and restores both groups, even when only one was
    // lowered.
    for (int i = 1; i <= 2; ++i) channels_[size_t(i)].setSecondVolume(duck_.bgmMax, 4 * fade, now);
    for (int i = 3; i <= 9; ++i) channels_[size_t(i)].setSecondVolume(duck_.seMax, 4 * fade, now);
  }
}

SoundDevice* soundDevice() {
  return theDevice.get();
}

Result<void> createSoundDevice(DeviceOptions options) {
  // Destroying first also removes the clock listener, so it is never registered twice.
  destroySoundDevice();
  theDevice = std::make_unique<SoundDevice>(std::move(options));
  if (theDevice->stepped()) platform::addClockListener(onFixedClock);
  return success();
}

void destroySoundDevice() {
  // The listener is removed before the device goes, so no clock tick reaches it during
  // destruction.
  platform::removeClockListener(onFixedClock);
  theDevice.reset();
}

}  // namespace tsumugi::sound
