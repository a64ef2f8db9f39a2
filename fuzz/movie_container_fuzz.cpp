// Arbitrary bytes as an "MJPG" or "THOR" movie file: the header read (any magic is tried), then
// the walk over every frame chunk with each frame's bytes fetched, as a decode thread does it.
// The walk must end (at the end, the end mark or a fault) without reading outside the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "movie/movie_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tsumugi::movie;
  auto bytes = std::make_shared<const tsumugi::Bytes>(data, data + size);
  std::span<const uint8_t> all(*bytes);
  for (uint32_t fps : {0u, 30u}) {
    const HeaderRead read = readMovieHeader(all.first(std::min(size, kHeaderWindow)), size, fps);
    if (!read.header) continue;
    const MovieHeader& h = *read.header;
    if (h.width < 1 || h.width > kMaxMovieSide || h.frameCount == 0 || h.framesEnd > size) {
      __builtin_trap();
    }
    MemorySource source(bytes);
    ChunkWalker walker(h, source);
    std::vector<uint8_t> scratch;
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t steps = 0;; ++steps) {
        const Chunk c = walker.next();
        if (c.kind != Chunk::kFrame) break;
        if (steps > size) __builtin_trap();  // every chunk moves on by at least 8 bytes
        const auto frame = walker.data(c, scratch);
        if (frame.size() != c.size || c.dataOffset + c.size > size) __builtin_trap();
      }
      walker.rewind();
    }
  }
  return 0;
}
