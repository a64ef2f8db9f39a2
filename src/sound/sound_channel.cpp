/*
 * Runs one channel across three threads. The main thread loads, plays, pauses, seeks and sets
 * fades. The streaming step (a worker every kStepMs, or the device's fixed-clock stepping) applies
 * the fades and refills whichever ring half the mixer's cursor has left. Play, resume and seek
 * each stop the stream, seek the decoder, rewind the ring, set the state and start the stream
 * again, in that order. fillHalf follows the loop points and, after the end, keeps filling silence
 * until the last audio has been played, then marks the channel ended.
 */
#include "sound/sound_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/clock.h"
#include "platform/text_edge.h"
#include "sound/sound_device.h"

namespace tsumugi::sound {
namespace {

// A wrapping millisecond clock; Fade takes elapsed time as an unsigned difference, so a wrap
// inside a fade still gives the right elapsed time.
uint32_t now() {
  return platform::timeGetTime();
}

// Unsigned 8-bit PCM is silent at 0x80, signed 16-bit PCM at 0.
void writeSilence(uint8_t* out, size_t bytes, int bits) {
  std::memset(out, bits == 8 ? 0x80 : 0, bytes);
}

}  // namespace

void SoundChannel::init(SoundDevice* device, int index) {
  device_ = device;
  index_ = index;
  name_.clear();
}

bool SoundChannel::load(std::string_view name, std::shared_ptr<const SoundData> data) {
  // Releasing first stops any stream and lets go of the previous file before the new one is
  // opened.
  release();
  name_ = std::string(name);
  OpenResult opened = openDecoder(data);
  if (!opened.decoder) {
    const char8_t* why = opened.failure == OpenFailure::kCallbacks
                             ? u8" コールバックが作成出来ませんでした"
                         : opened.failure == OpenFailure::kInfo ? u8" 情報が取得出来ませんでした"
                                                                : u8" 未対応の形式です";
    device_->report(name_ + platform::engineText(why));
    // The data that failed to open is handed to uncache, as a released file would be.
    if (data) device_->uncache(name_, data);
    name_.clear();
    return false;
  }
  data_ = std::move(data);
  decoder_ = std::move(opened.decoder);
  if (!decoder_->warning().empty()) {
    device_->report(name_ + platform::engineText(u8": 再生情報の引数の数が不正です"));
  }
  totalSamples_ = decoder_->totalSamples();
  totalMs_ = decoder_->totalMs();
  const LoopPoints& lp = decoder_->loopPoints();
  // Goes through setLoopPoints so the decoder's values are clamped to the total just stored.
  setLoopPoints(lp.start, lp.loopStart, lp.loopEnd);

  {
    std::lock_guard lock(fadeMutex_);
    volume_ = {100, 100};
    pan_ = {0, 0};
    // The second volume keeps its target but any fade on it ends; volume and pan return to their
    // defaults.
    second_ = {second_.to, second_.to};
    stopWhenFaded_ = false;
  }
  pausedPos_ = 0;

  auto ring = std::make_unique<StreamRing>();
  ring->format = decoder_->format();
  ring->globalFocus = device_->globalFocus();
  // The half size is snapped to whole blocks so each half holds whole frames. For example, 64 KB
  // of stereo 16-bit (blockAlign 4) gives 65,536 bytes and 16,384 frames, while blockAlign 6 would
  // give 65,532 bytes. Both halves start out silent.
  const int kb = std::clamp(device_->options().streamBufferKb, 16, 1024);
  ring->halfBytes = static_cast<size_t>(kb) * 1024;
  ring->halfBytes -= ring->halfBytes % static_cast<size_t>(ring->format.blockAlign);
  ring->halfFrames = static_cast<uint32_t>(ring->halfBytes / ring->format.blockAlign);
  ring->bytes.assign(ring->halfBytes * 2, ring->format.bits == 8 ? 0x80 : 0);
  {
    // Swapped under the device's mix lock, which release also takes before dropping the ring.
    std::lock_guard lock(device_->mixMutex());
    ring_ = std::move(ring);
  }
  state_.store(kStopped, std::memory_order_release);
  applyGain(now(), nullptr);
  return true;
}

const std::string& SoundChannel::fileName() {
  // The streaming side only marks the end; the name itself belongs to this (main) thread.
  if (ended_.exchange(false, std::memory_order_acq_rel)) name_.clear();
  return name_;
}

void SoundChannel::setLoopPoints(int64_t start, int64_t loopStart, int64_t loopEnd) {
  // Example with 1,000 total samples: a start of 1,500 becomes 1,000, and a loop start of 800 with
  // a loop end of 500 gives a loop end of 1,000.
  start = std::clamp<int64_t>(start, 0, totalSamples_);
  loopStart = std::clamp<int64_t>(loopStart, 0, totalSamples_);
  // A loop that ends at or before its start would seek forever; such a loop runs to the end.
  if (loopEnd <= loopStart || loopEnd > totalSamples_) loopEnd = totalSamples_;
  startPoint_.store(start, std::memory_order_release);
  loopStart_.store(loopStart, std::memory_order_release);
  loopEnd_.store(loopEnd, std::memory_order_release);
}

LoopPoints SoundChannel::loopPoints() const {
  return {startPoint_.load(), loopStart_.load(), loopEnd_.load()};
}

void SoundChannel::rewindRing(int64_t from) {
  // The cursor returns to frame 0 and both halves claim the new position, so nowSample answers
  // correctly before any fill; clearing fresh makes the streaming side refill both halves.
  ring_->cursor.store(0, std::memory_order_release);
  ring_->halfSample[0].store(from, std::memory_order_release);
  ring_->halfSample[1].store(from, std::memory_order_release);
  ring_->fresh[0].store(false, std::memory_order_release);
  ring_->fresh[1].store(false, std::memory_order_release);
}

void SoundChannel::play(int loops, int fadeMs, int64_t start) {
  if (!ring_) return;
  stopStreaming();
  // loops counts passes: 3 leaves 2 to come after the first pass, and 0 or less is endless (−1).
  remainingLoops_.store(loops <= 0 ? -1 : loops - 1, std::memory_order_release);
  {
    std::lock_guard lock(fadeMutex_);
    const double target = volume_.to;
    stopWhenFaded_ = false;
    // A fade-in runs from silence to the volume last set; below 2 ms the target applies at once.
    if (fadeMs >= 2) {
      volume_ = {0, target, now(), static_cast<uint32_t>(fadeMs)};
    } else {
      volume_ = {target, target};
    }
  }
  int64_t from;
  // A saved position, left by pause or by a seek while not playing, wins over both start and the
  // start point.
  if (pausedPos_ != 0) {
    from = pausedPos_;
    pausedPos_ = 0;
  } else {
    from = start > 0 ? start : startPoint_.load(std::memory_order_acquire);
  }
  decoder_->seekSample(from);
  rewindRing(from);
  // Clears any end countdown and end mark left by an earlier play.
  countdown_ = 0;
  ended_.store(false, std::memory_order_release);
  state_.store(kPlaying, std::memory_order_release);
  applyGain(now(), nullptr);  // a fade-in starts from silence, not from the last volume
  startStreaming();
}

void SoundChannel::stop(int fadeMs) {
  // Without a running stream no streaming step would finish the fade, so the channel is released
  // at once.
  if (fadeMs < 2 || !streaming()) {
    release();
    return;
  }
  std::lock_guard lock(fadeMutex_);
  const uint32_t t = now();
  // Fades down from the volume heard now; once the fade ends, applyGain reports stopDone and
  // streamCycle leaves.
  volume_ = {volume_.at(t), 0, t, static_cast<uint32_t>(fadeMs)};
  stopWhenFaded_ = true;
}

void SoundChannel::pause(bool flag) {
  if (!ring_) return;
  if (flag) {
    if (state() != kPlaying || !streaming()) return;
    // What is heard, not what was decoded ahead, so that resuming loses nothing.
    const int64_t at = std::max<int64_t>(nowSample(), 1);
    // stopStreaming leaves the state at kStopped, so kPaused is stored after it; at is at least 1
    // because a paused position of 0 means not paused.
    stopStreaming();
    pausedPos_ = at;
    state_.store(kPaused, std::memory_order_release);
  } else if (pausedPos_ != 0) {
    stopStreaming();
    decoder_->seekSample(pausedPos_);
    rewindRing(pausedPos_);
    pausedPos_ = 0;
    countdown_ = 0;
    state_.store(kPlaying, std::memory_order_release);
    startStreaming();
  }
}

void SoundChannel::seekSample(int64_t sample) {
  if (!decoder_) return;
  sample = std::max<int64_t>(sample, 0);
  // Only a playing stream is restarted; otherwise the sample waits in pausedPos_ for the next play
  // or resume.
  if (state() == kPlaying && streaming()) {
    stopStreaming();
    decoder_->seekSample(sample);
    rewindRing(sample);
    countdown_ = 0;
    state_.store(kPlaying, std::memory_order_release);
    startStreaming();
  } else {
    // Sample 0 is stored as 1, because 0 means no saved position.
    pausedPos_ = std::max<int64_t>(sample, 1);
  }
}

void SoundChannel::seekMs(int64_t ms) {
  const int rate = sampleRate();
  if (rate == 0) return;
  // Example: 1,500 ms at 44,100 Hz is sample 66,150.
  seekSample(std::max<int64_t>(ms, 0) * rate / 1000);
}

int64_t SoundChannel::nowSample() {
  if (!decoder_) return 0;
  // Without a ring, or when not streaming with a saved position, the answer is the saved position
  // or else the decoder's own position.
  if (!ring_ || (!streaming() && pausedPos_ != 0)) {
    return pausedPos_ != 0 ? pausedPos_ : decoder_->tellSample();
  }
  // The cursor's upper 32 bits are the frame within the ring, and the frame's offset within its
  // half is added to the sample that half was filled from. Example: with 16,384 frames per half,
  // frame 20,000 lies in half 1 and gives halfSample[1] + 3,616.
  const uint64_t frame = ring_->cursor.load(std::memory_order_acquire) >> 32;
  const int h = frame < ring_->halfFrames ? 0 : 1;
  return ring_->halfSample[h].load(std::memory_order_acquire) +
         static_cast<int64_t>(frame - (h ? ring_->halfFrames : 0));
}

int64_t SoundChannel::nowMs() {
  const int rate = sampleRate();
  return rate ? nowSample() * 1000 / rate : 0;
}

void SoundChannel::setVolume(int value, int fadeMs) {
  std::lock_guard lock(fadeMutex_);
  const uint32_t t = now();
  // Each setter starts its fade from the value heard now, so retargeting a running fade does not
  // jump; below 2 ms the duration is 0 and the new value applies at once.
  volume_ = {volume_.at(t), double(std::clamp(value, 0, 100)), t,
             fadeMs >= 2 ? static_cast<uint32_t>(fadeMs) : 0};
}

void SoundChannel::setSecondVolume(int value, int fadeMs, uint32_t at) {
  std::lock_guard lock(fadeMutex_);
  // A given start time lets the fade begin at a time other than now.
  const uint32_t t = at != 0 ? at : now();
  second_ = {second_.at(t), double(std::clamp(value, 0, 100)), t,
             fadeMs >= 2 ? static_cast<uint32_t>(fadeMs) : 0};
}

void SoundChannel::setPan(int value, int fadeMs) {
  std::lock_guard lock(fadeMutex_);
  const uint32_t t = now();
  pan_ = {pan_.at(t), double(std::clamp(value, -100, 100)), t,
          fadeMs >= 2 ? static_cast<uint32_t>(fadeMs) : 0};
}

void SoundChannel::setMix(int mix) {
  mix_.store(mix, std::memory_order_release);
  // A channel without a running stream still shows the new value at once.
  if (ring_ && !streaming()) applyGain(now(), nullptr);
}

double SoundChannel::volumeNow() const {
  std::lock_guard lock(fadeMutex_);
  return volume_.at(now());
}
double SoundChannel::volumeTarget() const {
  std::lock_guard lock(fadeMutex_);
  return volume_.to;
}
double SoundChannel::secondVolumeNow() const {
  std::lock_guard lock(fadeMutex_);
  return second_.at(now());
}
double SoundChannel::panNow() const {
  std::lock_guard lock(fadeMutex_);
  return pan_.at(now());
}

// Copies the three fades under the lock and does the logarithms outside it. stopDone turns true
// only when a stop is pending and its volume fade has finished.
void SoundChannel::applyGain(uint32_t t, bool* stopDone) {
  double volume, second, pan;
  {
    std::lock_guard lock(fadeMutex_);
    volume = volume_.at(t);
    second = second_.at(t);
    pan = pan_.at(t);
    if (stopDone) *stopDone = stopWhenFaded_ && !volume_.running(t);
  }
  const StereoGain g =
      stereoGain(volumeHundredthsDb(volume, second, mix_.load(std::memory_order_acquire)),
                 panHundredthsDb(pan));
  if (ring_) {
    ring_->gainLeft.store(g.left, std::memory_order_release);
    ring_->gainRight.store(g.right, std::memory_order_release);
  }
}

void SoundChannel::release() {
  // The stream stops first so no streaming step touches the ring or the decoder while they are
  // dropped.
  stopStreaming();
  if (ring_) {
    std::lock_guard lock(device_->mixMutex());
    ring_.reset();
  }
  decoder_.reset();
  if (data_) {
    device_->uncache(name_, data_);
    data_.reset();
  }
  name_.clear();
  ended_.store(false, std::memory_order_release);
  state_.store(kStopped, std::memory_order_release);
  pausedPos_ = 0;
}

void SoundChannel::startStreaming() {
  running_.store(1, std::memory_order_release);
  // On the fixed clock the first half is filled right here, and the device calls streamCycle for
  // the later halves.
  if (device_->stepped()) {
    fillHalf(0);
    ring_->playing.store(true, std::memory_order_release);
    return;
  }
  // The worker fills the first half before the ring starts playing, so no decoding happens
  // on the calling thread.
  streamer_.start([this](std::stop_token stop) { streamLoop(stop); });
}

void SoundChannel::stopStreaming() {
  // Only a running stream is asked to stop. kPaused makes fillHalf write only silence, and
  // running_ 0 marks the request. With a stepped device there is no worker to call streamLeave, so
  // it runs here instead.
  if (running_.load(std::memory_order_acquire) == 1) {
    state_.store(kPaused, std::memory_order_release);
    running_.store(0, std::memory_order_release);
    if (!streamer_.joinable()) streamLeave();
  }
  // The stop request wakes the worker from its wait; it leaves and is joined.
  streamer_.stop();
}

void SoundChannel::streamLoop(std::stop_token stop) {
  // The first half is filled before the ring is marked playing; after that a step runs every
  // kStepMs.
  fillHalf(0);
  ring_->playing.store(true, std::memory_order_release);
  while (core::Worker::sleepUntil(
      stop, std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs))) {
    if (!streamCycle(now())) break;
  }
  streamLeave();
}

void SoundChannel::streamLeave() {
  // running_ −1 means there is no stream at all, the value startStreaming later sets back to 1.
  if (ring_) ring_->playing.store(false, std::memory_order_release);
  state_.store(kStopped, std::memory_order_release);
  running_.store(-1, std::memory_order_release);
}

bool SoundChannel::streamCycle(uint32_t t) {
  bool stopDone = false;
  applyGain(t, &stopDone);
  if (stopDone) return false;
  // Refills the half the cursor is not in once that half is no longer fresh: with the cursor in
  // half 1, an unfresh half 0 is refilled. A paused or stopped channel only updates its gains.
  if (state() == kPlaying) {
    const int h = ring_->cursorHalf();
    if (h == 1 && !ring_->fresh[0].load(std::memory_order_acquire)) fillHalf(0);
    if (h == 0 && !ring_->fresh[1].load(std::memory_order_acquire)) fillHalf(1);
  }
  return true;
}

void SoundChannel::fillHalf(int k) {
  StreamRing& ring = *ring_;
  const PcmFormat& f = ring.format;
  uint8_t* out = ring.bytes.data() + static_cast<size_t>(k) * ring.halfBytes;
  // The half's start sample is taken before reading, so nowSample can add the cursor's offset
  // within the half.
  ring.halfSample[k].store(decoder_->tellSample(), std::memory_order_release);
  size_t done = 0;
  // Pads the rest of the half with silence and marks the half as filled.
  auto finish = [&] {
    writeSilence(out + done, ring.halfBytes - done, f.bits);
    ring.fresh[k].store(true, std::memory_order_release);
  };
  // After the end, each fill is silent and counts down. The fill that hits the end sets the count
  // to 2, and the next fill brings it to 1. The fill after that, which comes once the cursor has
  // left the half holding the last audio, brings it to 0 and marks the channel stopped and ended.
  if (state() != kPlaying || countdown_ > 0) {
    if (countdown_ > 0 && --countdown_ == 0) {
      state_.store(kStopped, std::memory_order_release);
      ended_.store(true, std::memory_order_release);
    }
    return finish();
  }
  bool readSinceSeek = false;
  while (done < ring.halfBytes) {
    size_t want = ring.halfBytes - done;
    const int remaining = remainingLoops_.load(std::memory_order_acquire);
    const int64_t loopEnd = loopEnd_.load(std::memory_order_acquire);
    int64_t pos = decoder_->tellSample();
    // While loops remain, reads stop exactly at the loop end.
    if (remaining != 0 && pos < loopEnd) {
      // Example: with a loop end of 1,000, a position of 900 and blockAlign 4, the read is limited
      // to 400 bytes.
      want = std::min<size_t>(want, static_cast<size_t>(loopEnd - pos) * f.blockAlign);
    }
    const long n = decoder_->read(out + done, want);
    // A decoding error ends the channel at once, with the rest of the half left silent.
    if (n < 0) {
      state_.store(kStopped, std::memory_order_release);
      ended_.store(true, std::memory_order_release);
      return finish();
    }
    if (n == 0) {
      // The end of the data; a file with nothing to play between its start and end stops too.
      if (remaining == 0 || (!readSinceSeek && pos == startPoint_.load())) {
        countdown_ = 2;
        return finish();
      }
      // With passes left, the end of the data counts as one pass and playback restarts from the
      // start point, not the loop start; −1 is never decremented.
      if (remaining > 0) remainingLoops_.store(remaining - 1, std::memory_order_release);
      decoder_->seekSample(startPoint_.load(std::memory_order_acquire));
      readSinceSeek = false;
      continue;
    }
    readSinceSeek = true;
    done += static_cast<size_t>(n);
    pos = decoder_->tellSample();
    int left = remainingLoops_.load(std::memory_order_acquire);
    // A read that reaches the loop end with passes left uses one pass and jumps to the loop start;
    // the last pass runs on to the end of the data.
    if (left != 0 && pos >= loopEnd) {
      if (left > 0) remainingLoops_.store(left - 1, std::memory_order_release);
      decoder_->seekSample(loopStart_.load(std::memory_order_acquire));
    }
  }
  finish();
}

}  // namespace tsumugi::sound
