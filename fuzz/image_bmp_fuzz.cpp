// Arbitrary bytes through the BMP decoder.
#include "image_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzImageDecoder(tsumugi::ImageFormat::Bmp, data, size);
}
