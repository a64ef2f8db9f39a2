// The decoder a sound channel reads through: seven operations over one file held in memory
// (seek and tell in samples and milliseconds, totals, read), for Ogg Vorbis (libvorbisfile over
// memory callbacks) and PCM WAVE (straight from the data chunk). openDecoder picks the kind from
// the file's type and reads the Ogg loop comments.
// A decoder belongs to one channel; only the thread that streams the channel uses it, or the
// main thread while no streaming thread runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.h"
#include "sound/sound_data.h"

namespace tsumugi::sound {

class Decoder {
 public:
  virtual ~Decoder() = default;

  // Read output: little-endian signed 16-bit for Vorbis, the file's own samples for WAVE.
  const PcmFormat& format() const { return format_; }
  // From the loop comments, else start 0, loop start 0, loop end = total samples.
  const LoopPoints& loopPoints() const { return loops_; }
  // A problem found while opening that did not stop it (a malformed loop comment).
  const std::string& warning() const { return warning_; }

  virtual void seekSample(int64_t sample) = 0;
  virtual void seekMs(int64_t ms) = 0;
  // Negative answers of the underlying decoder come back as 0.
  virtual int64_t tellSample() = 0;
  virtual int64_t tellMs() = 0;
  virtual int64_t totalSamples() = 0;
  virtual int64_t totalMs() = 0;
  // Bytes written (whole blocks), 0 at the end of the data, negative on a decoding error.
  virtual long read(uint8_t* out, size_t bytes) = 0;

 protected:
  PcmFormat format_;
  LoopPoints loops_;
  std::string warning_;
};

// Why opening failed, for the caller's message.
enum class OpenFailure { kNone, kCallbacks, kInfo, kUnsupported };

struct OpenResult {
  std::unique_ptr<Decoder> decoder;
  OpenFailure failure = OpenFailure::kNone;
};

OpenResult openDecoder(std::shared_ptr<const SoundData> data);

}  // namespace tsumugi::sound
