// Arbitrary bytes as a sound file: classified, opened as WAVE or Ogg Vorbis with its loop
// comments, read to the end within a budget, seeked and read again.
// The mutator mends the checksum of every Ogg page (ogg_page_mutator.h).
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "ogg_page_mutator.h"
#include "sound/decoder.h"
#include "sound/sound_data.h"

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
