// A mutator for inputs made of Ogg pages: libFuzzer's change (or a few flipped bits, as a damaged
// file has them), then the right checksum written into every whole page, so that damaged headers
// and packets get past libogg's page check to the decoders behind it. Included by one fuzz target
// source each (it defines LLVMFuzzerCustomMutator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>

#include "sound/vorbis_headers.h"

// libFuzzer's own mutator; absent (null) in the replay program, which never mutates.
extern "C" [[gnu::weak]] size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Writes the right checksum into every whole page found by its capture pattern.
void mendPageChecksums(uint8_t* data, size_t size) {
  size_t at = 0;
  while (at + 27 <= size) {
    if (data[at] != 'O' || data[at + 1] != 'g' || data[at + 2] != 'g' || data[at + 3] != 'S') {
      ++at;
      continue;
    }
    const size_t segments = data[at + 26];
    size_t pageSize = 27 + segments;
    if (at + pageSize > size) return;
    for (size_t i = 0; i < segments; ++i) pageSize += data[at + 27 + i];
    if (at + pageSize > size) return;
    const uint32_t crc = tsumugi::sound::oggPageChecksum(std::span(data + at, pageSize));
    for (int i = 0; i < 4; ++i) data[at + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    at += pageSize;
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  std::minstd_rand random(seed);
  if (size > 0 && random() % 2 == 0) {
    // A few flipped bits, as a damaged file has them.
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) data[random() % size] ^= uint8_t(1u << (random() % 8));
  } else {
    size = LLVMFuzzerMutate(data, size, maxSize);
  }
  mendPageChecksums(data, size);
  return size;
}
