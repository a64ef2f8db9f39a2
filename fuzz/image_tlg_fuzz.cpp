// Arbitrary bytes through the TLG decoder.
#include "image_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzImageDecoder(tsumugi::ImageFormat::Tlg, data, size);
}
