// Arbitrary bytes through the TGA decoder.
#include "image_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzImageDecoder(tsumugi::ImageFormat::Tga, data, size);
}
