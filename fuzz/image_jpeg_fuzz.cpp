// Arbitrary bytes (seeds with alpha segments of every encoding) through the JPEG decoder.
#include "image_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzImageDecoder(tsumugi::ImageFormat::Jpeg, data, size);
}
