/*
 * Turns a sound file held in memory into PCM for one channel. openDecoder picks one of two
 * decoders. WaveDecoder copies whole blocks straight out of the data chunk. VorbisDecoder first
 * screens the Ogg headers, then drives libvorbisfile through four callbacks over a MemorySource
 * read position. Each decoder keeps the SoundData alive through a shared pointer, so the bytes
 * they read stay valid, and a Vorbis decoder is handed out only after open() succeeds.
 */
#include "sound/decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "sound/vorbis_headers.h"

namespace tsumugi::sound {
namespace {

// The data source handed to libvorbisfile: the cached file and a read position.
struct MemorySource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

// fread-style: returns the number of whole items copied. Comparing count with left / size avoids
// overflowing size × count. A request larger than what is left copies all remaining bytes, and n /
// size drops a partial last item. Example: size 1, count 4096, with 1000 bytes left, returns 1000.
size_t memoryRead(void* out, size_t size, size_t count, void* source) {
  auto* s = static_cast<MemorySource*>(source);
  if (s == nullptr || size == 0) return 0;
  const size_t left = s->size - s->pos;
  const size_t n = count > left / size ? left : size * count;
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
  return n == size * count ? count : n / size;
}

// fseek-style: returns 0 on success and −1 on a bad origin or a target outside 0…size, in which
// case the position is pinned to the nearer end.
int memorySeek(void* source, ogg_int64_t offset, int origin) {
  auto* s = static_cast<MemorySource*>(source);
  if (s == nullptr) return -1;
  ogg_int64_t base = 0;
  switch (origin) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<ogg_int64_t>(s->pos);
      break;
    case SEEK_END:
      base = static_cast<ogg_int64_t>(s->size);
      break;
    default:
      return -1;
  }
  const ogg_int64_t target = base + offset;
  if (target < 0) {
    s->pos = 0;
    return -1;
  }
  if (target > static_cast<ogg_int64_t>(s->size)) {
    s->pos = s->size;
    return -1;
  }
  s->pos = static_cast<size_t>(target);
  return 0;
}

// The bytes belong to the shared SoundData, so closing frees nothing and only checks the source.
int memoryClose(void* source) {
  return source != nullptr ? 0 : -1;
}

long memoryTell(void* source) {
  auto* s = static_cast<MemorySource*>(source);
  return s != nullptr ? static_cast<long>(s->pos) : -1;
}

// Negative error values from the time functions become 0; fractions are truncated.
int64_t atLeastZero(double v) {
  return v < 0 ? 0 : static_cast<int64_t>(v);
}

class VorbisDecoder final : public Decoder {
 public:
  explicit VorbisDecoder(std::shared_ptr<const SoundData> data) : data_(std::move(data)) {
    source_.data = data_->bytes.data();
    source_.size = data_->bytes.size();
  }
  ~VorbisDecoder() override {
    if (open_) ov_clear(&file_);
  }

  OpenFailure open() {
    // libvorbis trusts parts of the setup header that its audio decoding divides by or
    // indexes with: a damaged header is refused before libvorbis sees it.
    const OggVorbisCheck check = checkOggVorbisHeaders(data_->bytes);
    if (check.outcome == OggVorbisCheck::Outcome::kNoHeaders) return OpenFailure::kCallbacks;
    if (check.outcome == OggVorbisCheck::Outcome::kBadHeader) return OpenFailure::kInfo;
    const ov_callbacks callbacks{memoryRead, memorySeek, memoryClose, memoryTell};
    if (ov_open_callbacks(&source_, &file_, nullptr, 0, callbacks) < 0) {
      return OpenFailure::kCallbacks;
    }
    // Set before the info check so the destructor clears libvorbisfile's state even when that
    // check fails.
    open_ = true;
    const vorbis_info* info = ov_info(&file_, -1);
    // Only mono or stereo at 1,000–384,000 Hz is accepted.
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate < 1000 ||
        info->rate > 384000) {
      return OpenFailure::kInfo;
    }
    format_.channels = info->channels;
    format_.rate = static_cast<int>(info->rate);
    // ov_read is asked for 16-bit words below, so the output is 16-bit whatever the source: stereo
    // at 44,100 Hz gives blockAlign 4 and byteRate 176,400.
    format_.bits = 16;
    format_.blockAlign = 2 * info->channels;
    format_.byteRate = static_cast<uint32_t>(format_.rate) * format_.blockAlign;
    loops_.loopEnd = totalSamples();

    std::vector<std::string> comments;
    if (const vorbis_comment* vc = ov_comment(&file_, -1)) {
      for (int i = 0; i < vc->comments; ++i) {
        if (vc->user_comments[i] == nullptr) continue;
        // Without a length table the comment is taken as empty.
        comments.emplace_back(vc->user_comments[i],
                              vc->comment_lengths ? vc->comment_lengths[i] : 0);
      }
    }
    // An error becomes the warning and keeps the whole-file defaults; a value holding loop points
    // replaces them; an empty value also keeps the defaults.
    auto found = findLoopPoints(comments, format_.rate);
    if (!found) {
      warning_ = found.error();
    } else if (found->has_value()) {
      loops_ = **found;
    }
    return OpenFailure::kNone;
  }

  void seekSample(int64_t sample) override { ov_pcm_seek(&file_, std::max<int64_t>(sample, 0)); }
  // libvorbisfile seeks by seconds; negative milliseconds seek to the start.
  void seekMs(int64_t ms) override { ov_time_seek(&file_, std::max<int64_t>(ms, 0) / 1000.0); }
  int64_t tellSample() override { return std::max<int64_t>(ov_pcm_tell(&file_), 0); }
  int64_t tellMs() override { return atLeastZero(ov_time_tell(&file_) * 1000.0); }
  int64_t totalSamples() override { return std::max<int64_t>(ov_pcm_total(&file_, -1), 0); }
  int64_t totalMs() override { return atLeastZero(ov_time_total(&file_, -1) * 1000.0); }
  long read(uint8_t* out, size_t bytes) override {
    const size_t block = static_cast<size_t>(format_.blockAlign);
    // Requests are cut to whole blocks: 1,023 bytes of stereo 16-bit become 1,020, and less than
    // one block returns 0 without decoding.
    bytes -= bytes % block;
    if (bytes == 0) return 0;
    int bitstream = 0;
    // Arguments are little-endian (0), 16-bit words (2) and signed (1); the length is capped at 1
    // MiB to fit ov_read's int argument.
    const long n = ov_read(&file_, reinterpret_cast<char*>(out),
                           static_cast<int>(std::min<size_t>(bytes, 1 << 20)), 0, 2, 1, &bitstream);
    // A later link of a chained file with another channel count would misalign the blocks.
    if (n > 0 && n % static_cast<long>(block) != 0) return OV_EBADLINK;
    return n;
  }

 private:
  std::shared_ptr<const SoundData> data_;
  MemorySource source_;
  OggVorbis_File file_{};
  bool open_ = false;
};

class WaveDecoder final : public Decoder {
 public:
  explicit WaveDecoder(std::shared_ptr<const SoundData> data) : data_(std::move(data)) {
    format_ = data_->wave.format;
    loops_.loopEnd = totalSamples();
  }

  // WAVE positions are byte offsets into the data chunk, converted to and from samples through
  // blockAlign.
  void seekSample(int64_t sample) override { setPos(sample * format_.blockAlign); }
  // Example: 1,500 ms at 176,400 bytes per second is 264,600 bytes, before setPos clamps and snaps
  // it.
  void seekMs(int64_t ms) override { setPos(ms * static_cast<int64_t>(format_.byteRate) / 1000); }
  int64_t tellSample() override { return pos_ / format_.blockAlign; }
  int64_t tellMs() override { return pos_ * 1000 / format_.byteRate; }
  int64_t totalSamples() override { return size() / format_.blockAlign; }
  int64_t totalMs() override { return size() * 1000 / format_.byteRate; }
  long read(uint8_t* out, size_t bytes) override {
    // setPos and this read keep pos_ within the data, so the difference is never negative; at the
    // end n is 0.
    size_t n = std::min<size_t>(bytes, static_cast<size_t>(size() - pos_));
    n -= n % static_cast<size_t>(format_.blockAlign);
    // dataOffset is where the data chunk's samples begin within the whole file.
    std::memcpy(out, data_->bytes.data() + data_->wave.dataOffset + pos_, n);
    pos_ += static_cast<int64_t>(n);
    return static_cast<long>(n);
  }

 private:
  int64_t size() const { return static_cast<int64_t>(data_->wave.dataSize); }
  // Byte positions stay on whole blocks inside the data.
  void setPos(int64_t bytes) {
    bytes = std::clamp<int64_t>(bytes, 0, size());
    // Example with blockAlign 4: 10 becomes 8, and anything past the data becomes its size,
    // snapped down.
    pos_ = bytes - bytes % format_.blockAlign;
  }

  std::shared_ptr<const SoundData> data_;
  int64_t pos_ = 0;
};

}  // namespace

// Null data or an unknown type fails as kUnsupported; WAVE needs no opening step.
OpenResult openDecoder(std::shared_ptr<const SoundData> data) {
  OpenResult result;
  if (!data) {
    result.failure = OpenFailure::kUnsupported;
    return result;
  }
  switch (data->type) {
    case SoundType::kWave:
      result.decoder = std::make_unique<WaveDecoder>(std::move(data));
      return result;
    case SoundType::kVorbis: {
      // A Vorbis decoder that fails to open is dropped here, and its destructor clears any
      // libvorbisfile state.
      auto vorbis = std::make_unique<VorbisDecoder>(std::move(data));
      result.failure = vorbis->open();
      if (result.failure == OpenFailure::kNone) result.decoder = std::move(vorbis);
      return result;
    }
    default:
      result.failure = OpenFailure::kUnsupported;
      return result;
  }
}

}  // namespace tsumugi::sound
