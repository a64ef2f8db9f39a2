// The mixer against its floor, measured in the same run: 30 channels of 44.1 kHz stereo Vorbis
// streamed, mixed and stepped for 10 s of output under the fixed clock, against plain
// libvorbisfile decoding the same 30 streams from memory. The difference is what the engine
// adds: rings, refills, gains and the mix.
#include <benchmark/benchmark.h>
#include "reference.h"

#include <cstring>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "platform/clock.h"
#include "reference.h"
#include "sound/sound_device.h"
#include "sound/tone.h"

namespace {

using namespace tsumugi;

constexpr int kStreams = 30;
constexpr int kSeconds = 10;

const std::vector<uint8_t>& tenSecondsOfVorbis() {
  static const std::vector<uint8_t> bytes = [] {
    sound::ToneRecipe recipe;
    recipe.frequency = 523.25;
    recipe.milliseconds = kSeconds * 1000;
    return *sound::encodeToneOgg(recipe);
  }();
  return bytes;
}

void BM_Mixer30VorbisChannels10s(benchmark::State& state) {
  const auto& ogg = tenSecondsOfVorbis();
  platform::useFixedClock(0);
  for (auto _ : state) {
    sound::DeviceOptions o;
    o.loadBytes = [&](std::string_view) -> Result<Bytes> { return ogg; };
    (void)sound::createSoundDevice(std::move(o));
    sound::SoundDevice& d = *sound::soundDevice();
    for (int i = 0; i < kStreams; ++i) {
      d.channel(i).setMix(100);
      // Every channel its own name, so each holds its own copy like distinct files would.
      d.loadChannel(i, "bgm" + std::to_string(i) + ".ogg");
      d.channel(i).play(1, 0, 0);
    }
    platform::sleepMs(kSeconds * 1000);
    sound::destroySoundDevice();
  }
  platform::useRealClock();
  state.counters["audio_s"] = kSeconds;
}
BENCHMARK(BM_Mixer30VorbisChannels10s)->Unit(benchmark::kMillisecond);

struct Memory {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

size_t readMem(void* out, size_t size, size_t count, void* src) {
  auto* m = static_cast<Memory*>(src);
  const size_t n = std::min(size * count, m->size - m->pos);
  std::memcpy(out, m->data + m->pos, n);
  m->pos += n;
  return n / size;
}
int seekMem(void* src, ogg_int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(src);
  const ogg_int64_t base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? ogg_int64_t(m->pos)
                                                : ogg_int64_t(m->size);
  if (base + offset < 0 || base + offset > ogg_int64_t(m->size)) return -1;
  m->pos = size_t(base + offset);
  return 0;
}
long tellMem(void* src) {
  return long(static_cast<Memory*>(src)->pos);
}

void BM_Reference_VorbisFileDecode30Streams10s(benchmark::State& state) {
  const auto& ogg = tenSecondsOfVorbis();
  std::vector<char> out(65536);
  for (auto _ : state) {
    for (int i = 0; i < kStreams; ++i) {
      std::vector<uint8_t> copy = ogg;
      Memory m{copy.data(), copy.size(), 0};
      OggVorbis_File vf;
      ov_open_callbacks(&m, &vf, nullptr, 0, {readMem, seekMem, nullptr, tellMem});
      int bitstream = 0;
      while (ov_read(&vf, out.data(), int(out.size()), 0, 2, 1, &bitstream) > 0) {
      }
      benchmark::DoNotOptimize(out.data());
      ov_clear(&vf);
    }
  }
  state.counters["audio_s"] = kSeconds;
}
BENCHMARK(BM_Reference_VorbisFileDecode30Streams10s)->Unit(benchmark::kMillisecond);
TSUMUGI_BENCH_REFERENCE(BM_Mixer30VorbisChannels10s, BM_Reference_VorbisFileDecode30Streams10s);

TSUMUGI_BENCH_REFERENCE(BM_Mixer30VorbisChannels10s, BM_Reference_VorbisFileDecode30Streams10s);
}  // namespace
