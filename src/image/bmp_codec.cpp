// BMP: OS/2 core and Windows info headers, 1/4/8-bit palettes, 16/24/32-bit pixels with
// optional bit-field masks, bottom-up and (negative height) top-down rows. The saver writes
// 8-bit grey, 24- or 32-bit files with a 40-byte info header.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "image/codec_table.h"

namespace tsumugi::image_detail {
namespace {

// Windows headers with any other compression value are refused; core headers carry no compression
// field and skip this check.
constexpr int kCompressionNone = 0;
constexpr int kCompressionBitFields = 3;
constexpr int kCompressionAlphaBitFields = 6;

// Width and height are kept non-negative, and topDown carries the sign of the stored height.
struct BmpLayout {
  int width = 0, height = 0;
  bool topDown = false;
  int bits = 0;
  uint32_t compression = 0;
  uint32_t dibSize = 0;
  uint32_t dataOffset = 0;
  uint32_t coloursUsed = 0;
  bool core = false;  // the 12-byte OS/2 header
};

// The reader is taken by value, so parsing moves a copy. The data offset sits at byte 10 and the
// header size at byte 14, and the result is false if any read ran past the end or the magic
// differs from the 'B','M' that sniffBmp tests.
bool readLayout(ByteReader reader, BmpLayout& layout) {
  if (reader.readU16Le() != 0x4D42) return false;
  reader.skip(8);
  layout.dataOffset = reader.readU32Le();
  layout.dibSize = reader.readU32Le();
  // Any header size below 13 is read as the 12-byte core layout: unsigned 16-bit width and height,
  // with no compression or colour count.
  if (layout.dibSize < 13) {
    layout.core = true;
    layout.width = reader.readU16Le();
    layout.height = reader.readU16Le();
    reader.skip(2);
    layout.bits = reader.readU16Le();
  } else {
    const int32_t width = reader.readI32Le();
    const int32_t height = reader.readI32Le();
    reader.skip(2);
    layout.bits = reader.readU16Le();
    layout.compression = reader.readU32Le();
    // Skips the three 32-bit fields between compression and the colour count.
    reader.skip(12);
    layout.coloursUsed = reader.readU32Le();
    // A negative width becomes 0, which decodeWithRow then rejects as an empty image.
    layout.width = width < 0 ? 0 : width;
    layout.topDown = height < 0;
    // INT32_MIN cannot be negated in 32 bits, so it maps to INT32_MAX, which the size limit then
    // refuses; a stored -100 gives topDown with height 100.
    layout.height = height == INT32_MIN ? INT32_MAX : height < 0 ? -height : height;
  }
  return reader.ok();
}

// One bit-field channel: where it sits and how to widen it to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int width = 0;
  uint8_t extract(uint32_t value) const {
    // An absent mask gives 255, so a channel without a mask, alpha in particular, reads as fully
    // opaque.
    if (mask == 0) return 0xFF;
    const uint32_t v = (value & mask) >> shift;
    // Wide fields keep their top 8 bits: a 10-bit value of 1023 shifted right by 2 gives 255.
    if (width >= 8) return uint8_t(v >> (width - 8));
    // Narrow fields scale to the full range, so that all-ones gives 255.
    const uint32_t top = (1u << width) - 1;
    // For a 5-bit field top is 31: v = 31 gives (7905 + 15) / 31 = 255, and v = 16 gives 4095 / 31
    // = 132.
    return uint8_t((v * 255 + top / 2) / top);
  }
};
Field makeField(uint32_t mask) {
  Field field;
  field.mask = mask;
  if (mask == 0) return field;
  field.shift = std::countr_zero(mask);
  // A mask with holes is taken by its span, which keeps the arithmetic bounded.
  field.width = 32 - std::countl_zero(mask) - field.shift;
  return field;
}

}  // namespace

// Only the first two bytes are tested; codecRows offers TLG first, so a file is tried as TLG
// before BMP.
bool sniffBmp(std::span<const uint8_t> data) {
  return data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
}

// Checks the magic and the compression but not the depth, which decodeBmp rejects later.
bool readBmpHeader(ByteReader reader, ImageHeader& header) {
  BmpLayout layout;
  if (!readLayout(reader, layout)) return false;
  if (!layout.core && layout.compression != kCompressionNone &&
      layout.compression != kCompressionBitFields &&
      layout.compression != kCompressionAlphaBitFields) {
    return false;
  }
  header.width = layout.width;
  header.height = layout.height;
  header.bits = layout.bits;
  return true;
}

// The record must already have the header's size: decodeWithRow allocates it that way, and
// loadImageData checks it first.
DecodeStatus decodeBmp(std::span<const uint8_t> data, Image& image) {
  ByteReader reader(data);
  BmpLayout layout;
  if (!readLayout(reader, layout)) return decodeFailure(30, "not a BMP file");
  const bool bitFields = !layout.core && (layout.compression == kCompressionBitFields ||
                                          layout.compression == kCompressionAlphaBitFields);
  if (!layout.core && layout.compression != kCompressionNone && !bitFields) {
    return decodeFailure(31, "compressed BMP files are not supported");
  }
  const int bits = layout.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return decodeFailure(32, "unsupported depth " + std::to_string(bits));
  }
  // Refuses records from loadImageData callers whose size differs from the file's.
  if (layout.width != image.width || layout.height != image.height) {
    return decodeFailure(32, "size does not match the header");
  }

  std::array<uint32_t, 256> palette{};
  // Filled with opaque black before the stored entries are read, so indices past them read as
  // black.
  palette.fill(0xFF000000);
  if (bits <= 8) {
    const uint32_t entries = 1u << bits;
    // A colour count of 0, or one at or above 2^bits, means the full table.
    uint32_t count =
        layout.coloursUsed != 0 && layout.coloursUsed < entries ? layout.coloursUsed : entries;
    const uint32_t entrySize = layout.core ? 3 : 4;
    // The palette ends where the pixels start; files that store fewer entries than the depth
    // allows are common, and indices past the stored entries read as black.
    const uint64_t paletteStart = 14 + uint64_t{layout.dibSize};
    const uint64_t room = layout.dataOffset > paletteStart ? layout.dataOffset - paletteStart : 0;
    count = uint32_t(std::min<uint64_t>(count, room / entrySize));
    if (count == 0) return decodeFailure(32, "the palette is missing");
    ByteReader table = ByteReader(data).subAt(paletteStart, count * entrySize);
    if (table.failed()) return decodeFailure(32, "the palette is cut short");
    for (uint32_t i = 0; i < count; ++i) {
      // Entries are stored blue, green, red, and four-byte entries carry one extra byte that is
      // skipped.
      const uint32_t b = table.readU8(), g = table.readU8(), r = table.readU8();
      if (entrySize == 4) table.skip(1);
      palette[i] = 0xFF000000 | r << 16 | g << 8 | b;
    }
  }

  Field red, green, blue, alpha;
  bool maskedAlpha = false;
  if (bits == 16 || bits == 32) {
    if (bitFields) {
      // Masks are read right after a 14- plus 40-byte header; 16 bytes are read, but only the
      // first 12 are required.
      ByteReader masks = ByteReader(data).subAt(54, 16);
      const uint32_t r = masks.readU32Le(), g = masks.readU32Le(), b = masks.readU32Le();
      const uint32_t a = masks.readU32Le();
      const bool alphaMaskPresent =
          layout.compression == kCompressionAlphaBitFields || layout.dibSize >= 56;
      // Only the three colour masks must be present; if the alpha read failed, masks.failed()
      // stops it being used.
      if (ByteReader(data).subAt(54, 12).failed()) {
        return decodeFailure(32, "the colour masks are cut short");
      }
      red = makeField(r), green = makeField(g), blue = makeField(b);
      if (alphaMaskPresent && !masks.failed() && a != 0) {
        alpha = makeField(a);
        maskedAlpha = true;
      }
    } else if (bits == 16) {
      // Without masks, 16-bit pixels use three 5-bit fields and leave the top bit unused, so they
      // read as opaque.
      red = makeField(0x7C00), green = makeField(0x03E0), blue = makeField(0x001F);
    }
  }

  // Rows are padded to 4 bytes: 24 bits at width 3 gives 72 bits, so stride 12 and rowBytes 9.
  const uint64_t stride = (uint64_t(bits) * uint64_t(layout.width) + 31) / 32 * 4;
  const uint64_t rowBytes = (uint64_t(bits) * uint64_t(layout.width) + 7) / 8;
  ByteReader pixels =
      ByteReader(data).subAt(layout.dataOffset, stride * uint64_t(layout.height - 1) + rowBytes);
  if (pixels.failed()) return decodeFailure(32, "the pixel data is cut short");

  const int width = image.width;
  for (int y = 0; y < image.height; ++y) {
    // Bottom-up files store the image's last row first.
    const int fileRow = layout.topDown ? y : image.height - 1 - y;
    ByteReader row = pixels.subAt(uint64_t(fileRow) * stride, rowBytes);
    const uint8_t* in = row.current();
    uint32_t* out = image.pixels + size_t(y) * size_t(width);
    switch (bits) {
      case 1:
      case 4:
      case 8: {
        const int perByte = 8 / bits;
        const uint32_t indexMask = (1u << bits) - 1;
        for (int x = 0; x < width; ++x) {
          // The leftmost pixel sits in the high bits: at 4 bits, x = 0 gives shift 4 and x = 1
          // gives shift 0.
          const int shift = 8 - bits * (x % perByte + 1);
          out[x] = palette[(in[x / perByte] >> shift) & indexMask];
        }
        break;
      }
      case 16:
        for (int x = 0; x < width; ++x) {
          const uint32_t v = uint32_t(in[2 * x]) | uint32_t(in[2 * x + 1]) << 8;
          out[x] = uint32_t(alpha.extract(v)) << 24 | uint32_t(red.extract(v)) << 16 |
                   uint32_t(green.extract(v)) << 8 | blue.extract(v);
        }
        break;
      case 24:
        for (int x = 0; x < width; ++x) {
          out[x] =
              0xFF000000 | uint32_t(in[3 * x + 2]) << 16 | uint32_t(in[3 * x + 1]) << 8 | in[3 * x];
        }
        break;
      case 32:
        if (bitFields) {
          for (int x = 0; x < width; ++x) {
            const uint32_t v = uint32_t(in[4 * x]) | uint32_t(in[4 * x + 1]) << 8 |
                               uint32_t(in[4 * x + 2]) << 16 | uint32_t(in[4 * x + 3]) << 24;
            out[x] = uint32_t(alpha.extract(v)) << 24 | uint32_t(red.extract(v)) << 16 |
                     uint32_t(green.extract(v)) << 8 | blue.extract(v);
          }
        } else {
          // Stored bytes are copied into the record unchanged, the fourth byte included.
          std::memcpy(out, in, size_t(width) * 4);
        }
        break;
    }
  }
  // Plain 32-bit files keep their fourth byte as alpha; masks decide for bit-field files.
  image.depth = (bits == 32 && !bitFields) || maskedAlpha ? 32 : 24;
  // A default status has code 0, which means success.
  return {};
}

Result<Bytes> encodeBmp(Image& image, SaveOptions options) {
  const int requested = saveBits(image, options.bits);
  // A request of 8 or fewer bits gives 8-bit grey, 9 to 24 bits gives 24, and anything higher
  // gives 32.
  const int bits = requested <= 8 ? 8 : requested <= 24 ? 24 : 32;
  const int bytesPerPixel = bits / 8;
  const uint32_t width = uint32_t(image.width), height = uint32_t(image.height);
  // Rows are padded to 4 bytes: width 3 at 24 bits needs 9 bytes, rounded up to 12.
  const uint32_t stride = (width * uint32_t(bytesPerPixel) + 3) & ~3u;
  const uint32_t paletteSize = bits == 8 ? 1024 : 0;
  const uint32_t imageSize = stride * height;
  // Zero-filled, so the header fields never written (compression, resolution and colour counts)
  // stay 0.
  Bytes out(54 + paletteSize + imageSize, 0);
  auto put16 = [&](size_t at, uint32_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put32(2, imageSize + paletteSize + 54);
  put32(10, paletteSize + 54);
  put32(14, 40);
  put32(18, width);
  // A positive height declares the file bottom-up, which is why the loop below writes rows in
  // reverse.
  put32(22, height);
  put16(26, 1);
  put16(28, uint32_t(bits));
  put32(34, imageSize);
  // Entry j is j * 0x010101, so blue, green and red all equal j and the fourth byte is 0.
  for (uint32_t j = 0; j < paletteSize / 4; ++j) put32(54 + 4 * j, j * 0x010101);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = out.data() + 54 + paletteSize + size_t(height - 1 - y) * stride;
    const uint32_t* in = image.pixels + size_t(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      if (bits == 8) {
        row[x] = greyOf(in[x]);
      } else {
        // Copies the first 3 or 4 bytes of the pixel's in-memory form, the reverse of the
        // decoder's plain 32-bit copy.
        std::memcpy(row + size_t(x) * size_t(bytesPerPixel), &in[x], size_t(bytesPerPixel));
      }
    }
  }
  return out;
}

}  // namespace tsumugi::image_detail
