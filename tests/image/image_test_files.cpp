/*
 * Builds small image files byte by byte from fixture structs, so decoder tests know every pixel.
 * PNG goes through libpng, with a write callback that appends to a vector. BMP and TGA headers are
 * assembled by hand with the little-endian put16 and put32 helpers, in header field order.
 * withAlphaSegments splices alpha segments into an existing JPEG, patternImage fills a record with
 * pseudo-random pixels, and samePixels compares two records.
 */
#include "image_test_files.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace tsumugi::test {
namespace {

// This is the libpng write callback: the io pointer is the vector registered by png_set_write_fn,
// so each piece libpng emits is appended in order.
void appendBytes(png_structp png, png_bytep data, size_t count) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

}  // namespace

Bytes craftPng(const PngFixture& fixture) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Any libpng error jumps back here, and the writer then returns an empty vector instead of a
  // partial file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  // With Adam7 chosen, png_write_image still takes full rows and runs the passes itself, so
  // fixtures list their rows the same way in both cases.
  png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colourType,
               fixture.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // Palette bytes are read as RGB triples and one or two trailing bytes are dropped; for example,
  // six bytes give two entries.
  for (size_t i = 0; i + 2 < fixture.palette.size(); i += 3) {
    palette.push_back({fixture.palette[i], fixture.palette[i + 1], fixture.palette[i + 2]});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_color_16 trnsColour{};
  if (!fixture.trns.empty()) {
    if (fixture.colourType == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, fixture.trns.data(), int(fixture.trns.size()), nullptr);
    } else {
      // Outside palettes, the first two bytes form one big-endian 16-bit sample, so {0, 5} is grey
      // 5. Red copies that sample, and green and blue are set only when six bytes are given.
      trnsColour.gray = uint16_t(fixture.trns[0] << 8 | fixture.trns[1]);
      trnsColour.red = trnsColour.gray;
      if (fixture.trns.size() >= 6) {
        trnsColour.green = uint16_t(fixture.trns[2] << 8 | fixture.trns[3]);
        trnsColour.blue = uint16_t(fixture.trns[4] << 8 | fixture.trns[5]);
      }
      png_set_tRNS(png, info, nullptr, 0, &trnsColour);
    }
  }
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (const Bytes& row : fixture.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {
void put16(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

Bytes craftBmp(const BmpFixture& fixture) {
  Bytes palette;
  for (uint32_t entry : fixture.palette) {
    palette.insert(palette.end(), {uint8_t(entry), uint8_t(entry >> 8), uint8_t(entry >> 16)});
    if (!fixture.core) palette.push_back(0);
  }
  Bytes masks;
  for (uint32_t mask : fixture.masks) put32(masks, mask);
  const uint32_t dib = fixture.core ? 12 : 40;
  // Pixel data starts after the 14-byte file header, the DIB header, the masks and the palette.
  // For a 40-byte header with two entries that is 14 + 40 + 2 * 4 = 62.
  const uint32_t offset = 14 + dib + uint32_t(masks.size() + palette.size());
  Bytes out = {'B', 'M'};
  put32(out, 0);
  put32(out, 0);
  put32(out, offset);
  put32(out, dib);
  if (fixture.core) {
    // The 12-byte header has 16-bit fields, so only the low 16 bits of width and height are kept.
    put16(out, uint32_t(fixture.width));
    put16(out, uint32_t(fixture.height));
    put16(out, 1);
    put16(out, uint32_t(fixture.bits));
  } else {
    put32(out, uint32_t(fixture.width));
    put32(out, uint32_t(fixture.height));
    put16(out, 1);
    put16(out, uint32_t(fixture.bits));
    put32(out, fixture.compression);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, fixture.coloursUsed);
    put32(out, 0);
  }
  out.insert(out.end(), masks.begin(), masks.end());
  out.insert(out.end(), palette.begin(), palette.end());
  // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which round up to 4
  // words, or 16 bytes.
  const size_t stride = (size_t(fixture.bits) * size_t(fixture.width) + 31) / 32 * 4;
  const bool topDown = fixture.height < 0;
  for (size_t i = 0; i < fixture.rows.size(); ++i) {
    // For a positive height the last fixture row is written first, because such a file stores its
    // rows bottom-up.
    Bytes row = fixture.rows[topDown ? i : fixture.rows.size() - 1 - i];
    row.resize(stride, 0);
    out.insert(out.end(), row.begin(), row.end());
  }
  const uint32_t size = uint32_t(out.size());
  for (int i = 0; i < 4; ++i) out[2 + size_t(i)] = uint8_t(size >> (8 * i));
  return out;
}

Bytes craftTga(const TgaFixture& fixture) {
  Bytes out;
  out.push_back(uint8_t(fixture.id.size()));
  out.push_back(fixture.map.empty() ? 0 : 1);
  out.push_back(uint8_t(fixture.imageType));
  const int entryBytes = fixture.mapEntryBits / 8;
  put16(out, uint32_t(fixture.mapFirst));
  // This is the map length in entries; for example, 12 map bytes at 24 bits per entry give 4.
  put16(out, fixture.map.empty() ? 0 : uint32_t(fixture.map.size() / size_t(entryBytes)));
  out.push_back(uint8_t(fixture.mapEntryBits));
  put32(out, 0);
  put16(out, uint32_t(fixture.width));
  put16(out, uint32_t(fixture.height));
  out.push_back(uint8_t(fixture.bits));
  out.push_back(uint8_t(fixture.descriptor));
  out.insert(out.end(), fixture.id.begin(), fixture.id.end());
  out.insert(out.end(), fixture.map.begin(), fixture.map.end());
  out.insert(out.end(), fixture.body.begin(), fixture.body.end());
  return out;
}

Bytes withAlphaSegments(const Bytes& jpeg, uint8_t type, const Bytes& payload) {
  Bytes segments;
  auto segment = [&](const Bytes& content) {
    segments.insert(segments.end(), {0xFF, 0xE2});
    const size_t length = content.size() + 2;
    segments.push_back(uint8_t(length >> 8));
    segments.push_back(uint8_t(length));
    segments.insert(segments.end(), content.begin(), content.end());
  };
  Bytes head = {'A', 'L', 'P', type};
  if (type >= 0x10) {
    // The stored value is where the appended payload will start: the 2-byte SOI, plus this 12-byte
    // segment (marker, length, ALP, type and this number), plus the rest of the JPEG, gives
    // jpeg.size() + 12.
    put32(head, uint32_t(jpeg.size() + 12));  // the one segment comes before the picture data
    segment(head);
  } else {
    put32(head, uint32_t(payload.size()));
    // The first segment already holds 8 header bytes, so 0xFFF5 payload bytes bring its length
    // field to 0xFFFF; each continuation segment takes up to 0xFFFD. For example, 75000 bytes
    // split into 65525 and then 9475.
    size_t used = std::min<size_t>(payload.size(), 0xFFF5);
    head.insert(head.end(), payload.begin(), payload.begin() + ptrdiff_t(used));
    segment(head);
    while (used < payload.size()) {
      const size_t piece = std::min<size_t>(payload.size() - used, 0xFFFD);
      segment(Bytes(payload.begin() + ptrdiff_t(used), payload.begin() + ptrdiff_t(used + piece)));
      used += piece;
    }
  }
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  if (type >= 0x10) out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

ImagePtr patternImage(int width, int height, int depth, uint32_t seed) {
  ImagePtr image = makeImage(width, height, depth);
  // Each pixel is one linear congruential step xored with its own value shifted right by 13, so
  // neighbouring bytes differ; below depth 32, alpha is forced to 0xFF.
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
  // Depth is not compared, so records of different depth with equal pixel words count as the same.
  return a.width == b.width && a.height == b.height &&
         std::memcmp(a.pixels, b.pixels, size_t(a.pixelCount) * 4) == 0;
}

}  // namespace tsumugi::test
