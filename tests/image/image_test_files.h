// Crafted image files for the image tests: each writer builds a small file of one format and
// layout from the values given, so tests know every pixel without stored blobs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/image.h"

namespace tsumugi::test {

using Bytes = std::vector<uint8_t>;

// A PNG written with libpng directly. `rows` holds the packed samples of each row as PNG stores
// them (big-endian 16-bit samples, packed low depths). palette: RGB triples; trns: as the chunk.
struct PngSpec {
  int width = 1, height = 1;
  int bitDepth = 8;
  int colourType = 0;
  bool interlace = false;
  std::vector<Bytes> rows;
  Bytes palette;
  Bytes trns;
};
Bytes craftPng(const PngSpec& spec);

// An image with a recognisable pattern (every byte differs from its neighbours).
ImagePtr patternImage(int width, int height, int depth, uint32_t seed = 1);

inline uint32_t pixelAt(const Image& image, int x, int y) {
  return image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
}
bool samePixels(const Image& a, const Image& b);

}  // namespace tsumugi::test
