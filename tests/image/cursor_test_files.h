// Cursor files built by hand for tests: bitmap images with their masks, .cur/.ico directories,
// .ani files and PNG images, small enough to reason about byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "image/codecs.h"

namespace tsumugi::cursor_test_files {

using Bytes = std::vector<uint8_t>;

// Keeps the low 16 bits of v and writes the low byte first, which is how these formats store
// numbers.
inline void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes the low half first, so all four bytes go out low byte first.
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void putText(Bytes& b, std::string_view text) {
  b.insert(b.end(), text.begin(), text.end());
}

// A bitmap image as cursor files hold it. `pixels` are top row first: palette indexes for 1, 4
// and 8 bits, 0xAARRGGBB otherwise; `mask` bits likewise (empty: all clear).
inline Bytes bitmap(int w, int h, int bits, const std::vector<uint32_t>& pixels,
                    const std::vector<int>& mask = {}, const std::vector<uint32_t>& palette = {}) {
  // The 40-byte header stores twice the height, because the colour rows and the mask rows follow
  // each other. It stores the palette length as the colour count.
  Bytes b;
  put32(b, 40);
  put32(b, static_cast<uint32_t>(w));
  put32(b, static_cast<uint32_t>(h * 2));
  put16(b, 1);
  put16(b, static_cast<uint32_t>(bits));
  put32(b, 0);
  for (int i = 0; i < 3; ++i) put32(b, 0);
  put32(b, static_cast<uint32_t>(palette.size()));
  put32(b, 0);
  for (uint32_t c : palette) put32(b, c & 0xFFFFFF);
  // Rows pad to whole 4-byte words: 3 pixels take 4 bytes at 4 bits and 12 bytes at 24 bits.
  const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pixels[static_cast<size_t>(y) * w + x];
      if (bits < 8) {
        const int perByte = 8 / bits;
        // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
        row[x / perByte] |= static_cast<uint8_t>(v << (8 - bits * (x % perByte + 1)));
      } else if (bits == 8) {
        row[x] = static_cast<uint8_t>(v);
      } else {
        // Bytes go out low byte first, so 0xAARRGGBB is written as blue, green, red, then alpha at
        // 32 bits.
        for (int k = 0; k < bits / 8; ++k)
          row[x * (bits / 8) + k] = static_cast<uint8_t>(v >> 8 * k);
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  // The mask has one bit per pixel and its own row padding. Its rows run bottom first like the
  // colours, with the leftmost pixel in bit 7.
  const size_t maskStride = (static_cast<size_t>(w) + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(maskStride, 0);
    for (int x = 0; x < w && !mask.empty(); ++x) {
      if (mask[static_cast<size_t>(y) * w + x]) row[x / 8] |= static_cast<uint8_t>(0x80 >> x % 8);
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

struct Entry {
  int hotX = 0, hotY = 0;
  Bytes image;
};

// Type 2 makes a cursor and type 1 an icon. The images follow the 6-byte header and the 16 bytes
// per entry, in entry order.
inline Bytes directory(const std::vector<Entry>& entries, uint16_t type = 2) {
  Bytes b;
  put16(b, 0);
  put16(b, type);
  put16(b, static_cast<uint32_t>(entries.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (const Entry& e : entries) {
    put32(b, 0);  // sizes and colours: the parser reads the image's own header
    put16(b, static_cast<uint32_t>(e.hotX));
    put16(b, static_cast<uint32_t>(e.hotY));
    put32(b, static_cast<uint32_t>(e.image.size()));
    put32(b, offset);
    offset += static_cast<uint32_t>(e.image.size());
  }
  for (const Entry& e : entries) b.insert(b.end(), e.image.begin(), e.image.end());
  return b;
}

// The size counts the data alone; odd data gets one zero pad byte.
inline void chunk(Bytes& b, std::string_view id, const Bytes& data) {
  putText(b, id);
  put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) b.push_back(0);
}

inline Bytes animated(const std::vector<Bytes>& frames, const std::vector<uint32_t>& sequence = {},
                      uint32_t flags = 1) {
  // anih holds nine words with the flags last. seq is written only for a non-empty sequence. The
  // RIFF size counts everything after it.
  Bytes header;
  for (uint32_t v : {36u, 0u, 0u, 0u, 0u, 0u, 0u, 10u, flags}) put32(header, v);
  Bytes body;
  putText(body, "ACON");
  chunk(body, "anih", header);
  if (!sequence.empty()) {
    Bytes seq;
    for (uint32_t s : sequence) put32(seq, s);
    chunk(body, "seq ", seq);
  }
  Bytes list;
  putText(list, "fram");
  for (const Bytes& f : frames) chunk(list, "icon", f);
  chunk(body, "LIST", list);
  Bytes b;
  putText(b, "RIFF");
  put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline Bytes pngOf(int w, int h, const std::vector<uint32_t>& pixels) {
  // A failed encode fails the calling test and returns no bytes.
  ImagePtr image = makeImage(w, h, 32);
  for (size_t i = 0; i < pixels.size(); ++i) image->pixels[i] = pixels[i];
  auto bytes = encodeImage(*image, kSavePng, {32, 6, 0});
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : Bytes{};
}

}  // namespace tsumugi::cursor_test_files
