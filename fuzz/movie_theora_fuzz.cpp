// Arbitrary bytes as the Theora payload of a "THOR" movie of 64x48 pictures and at most 8
// frames: the Ogg pages and Theora headers read, every frame decoded and converted, the stream
// rewound and decoded again. The frame cap and the picture size come from the container's
// header, whatever the stream says. The mutator mends the Ogg page checksums
// (ogg_page_mutator.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "movie/movie_file.h"
#include "movie/theora_reader.h"
#include "movie/yuv_convert.h"
#include "ogg_page_mutator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tsumugi::movie;
  constexpr int kWidth = 64, kHeight = 48;
  constexpr uint32_t kFrames = 8;
  auto owned = std::make_shared<tsumugi::Bytes>(kContainerHeaderBytes + size, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(owned->data() + at, &v, 4); };
  std::memcpy(owned->data(), "THOR", 4);
  put(4, uint32_t(owned->size()));
  put(20, 800);
  put(24, kFrames);
  put(28, kWidth);
  put(32, kHeight);
  if (size) std::memcpy(owned->data() + kContainerHeaderBytes, data, size);
  std::shared_ptr<const tsumugi::Bytes> bytes = owned;
  const HeaderRead read = readMovieHeader(*bytes, bytes->size());
  if (!read.header) __builtin_trap();
  MemorySource source(bytes);
  auto reader = TheoraReader::open(*read.header, source);
  if (!reader) return 0;
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  for (int pass = 0; pass < 2; ++pass) {
    while ((*reader)->decodeNext() == TheoraReader::kFrame) {
      const YuvFrame& f = (*reader)->frame();
      if (f.width != kWidth || f.height != kHeight) __builtin_trap();
      convertYuv(f, pixels.data(), kWidth);
    }
    if ((*reader)->framesDecoded() > int(kFrames)) __builtin_trap();
    if (!(*reader)->rewind()) break;
  }
  return 0;
}
