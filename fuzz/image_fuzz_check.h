// The body every image-decoder fuzz target shares: decode arbitrary bytes as one format, whatever
// their first bytes say, and check that a decoded image has the size its header gave and is fully
// written (reading every pixel lets ASan/UBSan catch the rest).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/codecs.h"

inline int fuzzImageDecoder(tsumugi::ImageFormat format, const uint8_t* data, size_t size) {
  auto image = tsumugi::decodeImageAs(format, {data, size});
  if (!image.ok()) return 0;
  const tsumugi::Image& im = **image;
  if (im.width < 1 || im.height < 1 || im.pixelCount != im.width * im.height) __builtin_trap();
  uint32_t sum = 0;
  for (int i = 0; i < im.pixelCount; ++i) sum += im.pixels[i];
  // A use of the sum the optimiser cannot drop.
  return sum == 0x12345678u && im.name[0] == 1 ? 1 : 0;
}
