#include "image_test_files.h"

#include <png.h>

#include <cstring>

namespace tsumugi::test {
namespace {

void appendBytes(png_structp png, png_bytep data, size_t count) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

}  // namespace

Bytes craftPng(const PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
               spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (size_t i = 0; i + 2 < spec.palette.size(); i += 3) {
    palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_color_16 trnsColour{};
  if (!spec.trns.empty()) {
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, spec.trns.data(), int(spec.trns.size()), nullptr);
    } else {
      trnsColour.gray = uint16_t(spec.trns[0] << 8 | spec.trns[1]);
      trnsColour.red = trnsColour.gray;
      if (spec.trns.size() >= 6) {
        trnsColour.green = uint16_t(spec.trns[2] << 8 | spec.trns[3]);
        trnsColour.blue = uint16_t(spec.trns[4] << 8 | spec.trns[5]);
      }
      png_set_tRNS(png, info, nullptr, 0, &trnsColour);
    }
  }
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (const Bytes& row : spec.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

ImagePtr patternImage(int width, int height, int depth, uint32_t seed) {
  ImagePtr image = makeImage(width, height, depth);
  uint32_t state = seed * 2654435761u + 12345;
  for (int i = 0; i < image->pixelCount; ++i) {
    state = state * 1664525u + 1013904223u;
    uint32_t value = state ^ (state >> 13);
    if (depth != 32) value |= 0xFF000000u;
    image->pixels[i] = value;
  }
  return image;
}

bool samePixels(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height &&
         std::memcmp(a.pixels, b.pixels, size_t(a.pixelCount) * 4) == 0;
}

}  // namespace tsumugi::test
