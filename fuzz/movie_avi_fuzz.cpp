// Arbitrary bytes after a "RIFF....AVI " start: the AVI's header lists walked by their chunk
// sizes (nested lists, pad bytes, the video stream's header and format, the movi list), then its
// frame chunks walked as a decode thread does it, inside the movi list only.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "movie/movie_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tsumugi::movie;
  // The first twelve bytes are always an AVI's, so that every input reaches the list walk.
  auto owned = std::make_shared<tsumugi::Bytes>(size_t{12} + size);
  std::memcpy(owned->data(), "RIFF\0\0\0\0AVI ", 12);
  const uint32_t riff = uint32_t(size + 4);
  std::memcpy(owned->data() + 4, &riff, 4);
  if (size) std::memcpy(owned->data() + 12, data, size);
  std::shared_ptr<const tsumugi::Bytes> bytes = owned;
  std::span<const uint8_t> all(*bytes);
  const HeaderRead read =
      readMovieHeader(all.first(std::min(all.size(), kHeaderWindow)), all.size());
  if (!read.header) return 0;
  const MovieHeader& h = *read.header;
  if (h.dataOffset > h.framesEnd || h.framesEnd > all.size()) __builtin_trap();
  MemorySource source(bytes);
  ChunkWalker walker(h, source);
  std::vector<uint8_t> scratch;
  for (size_t steps = 0;; ++steps) {
    const Chunk c = walker.next();
    if (c.kind != Chunk::kFrame) break;
    if (steps > all.size()) __builtin_trap();
    if (c.dataOffset < h.dataOffset || c.dataOffset + c.size > h.framesEnd) __builtin_trap();
    (void)walker.data(c, scratch);
  }
  return 0;
}
