// Arbitrary bytes through the TGA decoder, whatever their first bytes say; a decoded image
// must have the size its header gave and be fully written (ASan/UBSan catch the rest).
#include <cstddef>
#include <cstdint>

#include "image/codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = tsumugi::decodeImageAs(tsumugi::ImageFormat::Tga, {data, size});
  if (image.ok()) {
    const tsumugi::Image& im = **image;
    if (im.width < 1 || im.height < 1 || im.pixelCount != im.width * im.height) __builtin_trap();
    uint32_t sum = 0;
    for (int i = 0; i < im.pixelCount; ++i) sum += im.pixels[i];
    if (sum == 0x12345678u && im.name[0] == 1) return 1;
  }
  return 0;
}
