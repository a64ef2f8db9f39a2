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
struct PngFixture {
  int width = 1, height = 1;
  int bitDepth = 8;
  int colourType = 0;
  bool interlace = false;
  std::vector<Bytes> rows;
  Bytes palette;
  Bytes trns;
};
Bytes craftPng(const PngFixture& fixture);

// A BMP. `rows` are the stored bytes of each row, top row of the picture first (the writer puts
// them bottom-up unless the height is negative); they are padded to the 4-byte stride here.
struct BmpFixture {
  int width = 1, height = 1;  // negative height: rows stored top-down
  int bits = 24;
  bool core = false;  // 12-byte OS/2 header with 3-byte palette entries
  uint32_t compression = 0;
  std::vector<uint32_t> palette;  // 0x00RRGGBB entries
  std::vector<uint32_t> masks;    // bit-field masks R, G, B(, A) after the 40-byte header
  uint32_t coloursUsed = 0;
  std::vector<Bytes> rows;
};
Bytes craftBmp(const BmpFixture& fixture);

// A TGA: the 18-byte header from these fields, an identifier, a colour map and the body as given.
struct TgaFixture {
  int imageType = 2;
  int width = 1, height = 1, bits = 24;
  int descriptor = 0;
  Bytes id;
  int mapFirst = 0, mapEntryBits = 0;
  Bytes map;  // mapEntryBits / 8 bytes per entry
  Bytes body;
};
Bytes craftTga(const TgaFixture& fixture);

// Adds the alpha extension to a JPEG: an APP2 "ALP" segment of `type` after SOI with `payload`
// split over APP2 segments (types below 0x10) or appended at the end (0x11 and up).
Bytes withAlphaSegments(const Bytes& jpeg, uint8_t type, const Bytes& payload);

// An image with a recognisable pattern (every byte differs from its neighbours).
ImagePtr patternImage(int width, int height, int depth, uint32_t seed = 1);

inline uint32_t pixelAt(const Image& image, int x, int y) {
  return image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
}
bool samePixels(const Image& a, const Image& b);

}  // namespace tsumugi::test
