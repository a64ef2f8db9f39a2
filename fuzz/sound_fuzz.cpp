// Arbitrary bytes as a sound file: classified, opened as WAVE or Ogg Vorbis with its loop
// comments, read to the end within a budget, seeked and read again.
// The mutator mends the checksum of every Ogg page after libFuzzer's change (or a few flipped
// bits), so that damaged headers and packets get past libogg's page check to the decoder.
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "sound/decoder.h"
#include "sound/sound_data.h"
#include "sound/vorbis_headers.h"

// libFuzzer's own mutator; absent (null) in the replay program, which never mutates.
extern "C" [[gnu::weak]] size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Writes the right checksum into every whole page found by its capture pattern.
void mendPageChecksums(uint8_t* data, size_t size) {
  size_t at = 0;
  while (at + 27 <= size) {
    if (data[at] != 'O' || data[at + 1] != 'g' || data[at + 2] != 'g' || data[at + 3] != 'S') {
      ++at;
      continue;
    }
    const size_t segments = data[at + 26];
    size_t pageSize = 27 + segments;
    if (at + pageSize > size) return;
    for (size_t i = 0; i < segments; ++i) pageSize += data[at + 27 + i];
    if (at + pageSize > size) return;
    const uint32_t crc = tsumugi::sound::oggPageChecksum(std::span(data + at, pageSize));
    for (int i = 0; i < 4; ++i) data[at + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    at += pageSize;
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  std::minstd_rand random(seed);
  if (size > 0 && random() % 2 == 0) {
    // A few flipped bits, as a damaged file has them.
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) data[random() % size] ^= uint8_t(1u << (random() % 8));
  } else {
    size = LLVMFuzzerMutate(data, size, maxSize);
  }
  mendPageChecksums(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tsumugi::sound;
  auto sound = makeSoundData(std::vector<uint8_t>(data, data + size));
  OpenResult opened = openDecoder(sound);
  if (!opened.decoder) return 0;
  Decoder& d = *opened.decoder;
  const PcmFormat& f = d.format();
  if (f.blockAlign <= 0 || f.rate <= 0) __builtin_trap();
  std::vector<uint8_t> buffer(4096 * 4);
  size_t budget = 4 << 20;
  const int64_t total = d.totalSamples();
  for (int pass = 0; pass < 2; ++pass) {
    while (budget > 0) {
      const long n = d.read(buffer.data(), buffer.size());
      if (n <= 0) break;
      if (n % f.blockAlign != 0 || static_cast<size_t>(n) > buffer.size()) __builtin_trap();
      budget -= std::min<size_t>(budget, static_cast<size_t>(n));
    }
    d.seekSample(total / 2);
    d.seekMs(d.totalMs() / 3);
    (void)d.tellSample();
    (void)d.tellMs();
  }
  return 0;
}
