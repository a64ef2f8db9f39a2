// TGA: colour-mapped, true-colour and grey images, raw or run-length encoded (image types 1-3
// and 9-11), either row origin. The saver writes true-colour files, raw or with every row
// run-length encoded.
#include <algorithm>
#include <array>
#include <cstring>

#include "image/codec_table.h"

namespace tsumugi::image_detail {
namespace {

// Fields follow the 18-byte TGA header in file order, each widened to int so later range checks
// and arithmetic need no casts.
struct TgaHeader {
  int idLength = 0, mapType = 0, imageType = 0;
  int mapFirst = 0, mapLength = 0, mapEntryBits = 0;
  int width = 0, height = 0, bits = 0, descriptor = 0;
};

// Reads the whole 18-byte header little-endian; the four skipped bytes are the x- and y-origin
// fields, which the decoder never uses. The result is false only when the data ran out before the
// last byte.
bool readTga(ByteReader& reader, TgaHeader& h) {
  h.idLength = reader.readU8();
  h.mapType = reader.readU8();
  h.imageType = reader.readU8();
  h.mapFirst = reader.readU16Le();
  h.mapLength = reader.readU16Le();
  h.mapEntryBits = reader.readU8();
  reader.skip(4);
  h.width = reader.readU16Le();
  h.height = reader.readU16Le();
  h.bits = reader.readU8();
  h.descriptor = reader.readU8();
  return reader.ok();
}

// Widens each 5-bit channel to 0..255 with rounding: 31 gives (7905 + 15) / 31 = 255 and 16 gives
// 4095 / 31 = 132. Bit 15 is ignored and alpha is forced opaque.
uint32_t expand555(uint32_t v) {
  auto widen = [](uint32_t five) { return (five * 255 + 15) / 31; };
  return 0xFF000000 | widen((v >> 10) & 31) << 16 | widen((v >> 5) & 31) << 8 | widen(v & 31);
}

// Reads one stored pixel of `bytes` bytes and turns it into a BGRA word.
uint32_t readPixel(const uint8_t* in, int bytes, bool grey, const uint32_t* map, int mapSize) {
  // One stored byte is a map index, a grey level or nothing. An index at or past mapSize yields
  // opaque black, and grey 0x80 becomes 0xFF808080. Two bytes are 5-5-5, three bytes are stored
  // blue first and made opaque, and four bytes keep their stored alpha.
  switch (bytes) {
    case 1:
      if (map) return in[0] < mapSize ? map[in[0]] : 0xFF000000;
      return grey ? 0xFF000000 | uint32_t(in[0]) * 0x010101 : 0xFF000000;
    case 2:
      return expand555(uint32_t(in[0]) | uint32_t(in[1]) << 8);
    case 3:
      return 0xFF000000 | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
    default:
      return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
  }
}

}  // namespace

// Needs at least 17 bytes so that the depth byte at offset 16 exists. Type 0 passes this check but
// decodeTga later rejects it.
bool sniffTga(std::span<const uint8_t> data) {
  if (data.size() <= 16) return false;
  const uint8_t type = data[2], bits = data[16];
  return data[1] <= 1 && (type <= 3 || (type >= 9 && type <= 11)) &&
         (bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32);
}

// Takes the reader by value, so the caller's reader stays at its position; only the size and depth
// are reported.
bool readTgaHeader(ByteReader reader, ImageHeader& header) {
  TgaHeader h;
  if (!readTga(reader, h)) return false;
  header.width = h.width;
  header.height = h.height;
  header.bits = h.bits;
  return true;
}

DecodeStatus decodeTga(std::span<const uint8_t> data, Image& image) {
  ByteReader reader(data);
  TgaHeader h;
  if (!readTga(reader, h)) return decodeFailure(51, "the header is cut short");
  // Types 9, 10 and 11 mask to 1, 2 and 3, so the raw and RLE variants share one kind.
  const int kind = h.imageType & 7;  // 1 colour-mapped, 2 true-colour, 3 grey
  const bool rle = h.imageType >= 9;
  if (kind == 1 && h.bits != 8) return decodeFailure(53, "colour-mapped images must be 8-bit");
  if (kind != 1 && h.bits != 8 && h.bits != 15 && h.bits != 16 && h.bits != 24 && h.bits != 32) {
    return decodeFailure(54, "unsupported depth " + std::to_string(h.bits));
  }
  if (kind == 0) return decodeFailure(57, "the file holds no image data");
  // The image must already be sized from readTgaHeader; pixelCount and the row loops below rely on
  // that size.
  if (h.width != image.width || h.height != image.height) {
    return decodeFailure(57, "size does not match the header");
  }
  // Skips the image ID field, which sits between the header and the colour map.
  reader.skip(size_t(h.idLength));
  std::array<uint32_t, 256> map{};
  int mapSize = 0;
  if (h.mapType == 1) {
    // Bits round up to whole bytes, so 15 and 16 give 2, 24 gives 3 and 32 gives 4. One-byte
    // entries cannot become BGRA words, so a mapped image with them is refused.
    const int entryBytes = (h.mapEntryBits + 7) / 8;
    if (entryBytes < 2 && kind == 1) return decodeFailure(53, "unsupported colour map");
    // The reader moves past the whole map even when some entries are dropped below, so the pixel
    // data starts in the right place.
    ByteReader table = reader.sub(size_t(h.mapLength) * size_t(entryBytes));
    if (reader.failed()) return decodeFailure(57, "the colour map is cut short");
    for (int i = 0; i < h.mapLength; ++i) {
      const auto bytes = table.bytes(size_t(entryBytes));
      const int index = h.mapFirst + i;
      // Entries at index 256 or above are read and thrown away. mapSize ends one past the highest
      // filled index, so indices below mapFirst read as the zero word and indices at or past
      // mapSize read as opaque black.
      if (index < 256 && entryBytes >= 2 && entryBytes <= 4) {
        map[size_t(index)] = readPixel(bytes.data(), entryBytes, false, nullptr, 0);
        mapSize = std::max(mapSize, index + 1);
      }
    }
  }
  // Depth in whole bytes: 8 gives 1, 15 or 16 gives 2, 24 gives 3 and 32 gives 4.
  const int pixelBytes = (h.bits + 7) / 8;
  const uint32_t* mapPointer = kind == 1 ? map.data() : nullptr;
  const bool grey = kind == 3;
  const size_t total = size_t(image.pixelCount);
  // Pixels arrive in file order; rows are placed by the origin bits afterwards.
  size_t done = 0;
  if (!rle) {
    // All raw pixel bytes are taken at once, so a short file fails before any pixel is written.
    const auto bytes = reader.bytes(total * size_t(pixelBytes));
    if (reader.failed()) return decodeFailure(57, "fewer pixels than the header promises");
    for (; done < total; ++done) {
      image.pixels[done] = readPixel(bytes.data() + done * size_t(pixelBytes), pixelBytes, grey,
                                     mapPointer, mapSize);
    }
  } else {
    while (done < total) {
      // The top bit marks a run packet and the low seven bits hold the count minus one, so one
      // packet covers 1 to 128 pixels. The count is clipped to the pixels still missing, so a
      // packet that runs past the end cannot write beyond the buffer.
      const uint8_t packet = reader.readU8();
      const size_t count = std::min<size_t>(size_t(packet & 0x7F) + 1, total - done);
      if (packet & 0x80) {
        const auto bytes = reader.bytes(size_t(pixelBytes));
        // A short packet stops the loop; the check after the loop then reports the missing pixels.
        if (reader.failed()) break;
        const uint32_t value = readPixel(bytes.data(), pixelBytes, grey, mapPointer, mapSize);
        for (size_t i = 0; i < count; ++i) image.pixels[done++] = value;
      } else {
        // A raw packet consumes all the bytes its header declares, even when count was clipped, so
        // the reader stays aligned.
        const auto bytes = reader.bytes(((packet & 0x7F) + 1) * size_t(pixelBytes));
        if (reader.failed()) break;
        for (size_t i = 0; i < count; ++i) {
          image.pixels[done++] = readPixel(bytes.data() + i * size_t(pixelBytes), pixelBytes, grey,
                                           mapPointer, mapSize);
        }
      }
    }
    if (done < total) return decodeFailure(57, "fewer pixels than the header promises");
  }
  const int width = image.width, height = image.height;
  // Rows are swapped in pairs from both ends; with an odd height the middle row stays where it is.
  if ((h.descriptor & 0x20) == 0) {  // bottom-left origin: the first stored row is the last
    for (int y = 0; y < height / 2; ++y) {
      uint32_t* a = image.pixels + size_t(y) * size_t(width);
      uint32_t* b = image.pixels + size_t(height - 1 - y) * size_t(width);
      std::swap_ranges(a, a + width, b);
    }
  }
  if (h.descriptor & 0x10) {  // right-to-left rows
    for (int y = 0; y < height; ++y) {
      uint32_t* row = image.pixels + size_t(y) * size_t(width);
      std::reverse(row, row + width);
    }
  }
  // Only 32-bit files report depth 32; grey, mapped, 15-, 16- and 24-bit files all report 24.
  image.depth = h.bits == 32 ? 32 : 24;
  return {};
}

Result<Bytes> encodeTga(Image& image, SaveOptions options) {
  const int requested = saveBits(image, options.bits);
  if (requested <= 8) return Error{"TGA files of 8 bits or fewer cannot be written"};
  // Requested depths round up to a depth TGA can store: 9 to 16 become 16, 17 to 24 become 24,
  // anything higher becomes 32.
  const int bits = requested <= 16 ? 16 : requested <= 24 ? 24 : 32;
  const int bytes = bits / 8;
  // A nonzero options.b selects run-length encoding.
  const bool rle = options.b != 0;
  const int width = image.width, height = image.height;
  Bytes out(18, 0);
  // The per-row allowance leaves room for packet header bytes, so most rows append without
  // reallocating.
  out.reserve(18 + size_t(image.pixelCount) * size_t(bytes) + size_t(height) * 64);
  // Type 10 is run-length true-colour and type 2 is raw true-colour.
  out[2] = rle ? 10 : 2;
  // Width and height go little-endian at offsets 12 to 15, keeping only the low 16 bits of each.
  out[12] = uint8_t(width), out[13] = uint8_t(width >> 8);
  out[14] = uint8_t(height), out[15] = uint8_t(height >> 8);
  out[16] = uint8_t(bits);
  // The descriptor claims 8 alpha bits only for 32-bit output. Bit 5 stays clear, which marks a
  // bottom-left origin, so the loop below writes rows from the last row up.
  out[17] = bits == 32 ? 8 : 0;
  // At 16 bits the top five bits of red (pixel bits 19-23), green (11-15) and blue (3-7) are
  // packed as 5-5-5. Otherwise memcpy takes the word's first `bytes` bytes in memory order, which
  // on a little-endian host is blue, green, red, then alpha.
  auto stored = [&](uint32_t pixel, uint8_t* to) {
    if (bits == 16) {
      const uint32_t v =
          ((pixel >> 19) & 31) << 10 | ((pixel >> 11) & 31) << 5 | ((pixel >> 3) & 31);
      to[0] = uint8_t(v), to[1] = uint8_t(v >> 8);
    } else {
      std::memcpy(to, &pixel, size_t(bytes));
    }
  };
  uint8_t cell[4];
  for (int y = height - 1; y >= 0; --y) {
    const uint32_t* row = image.pixels + size_t(y) * size_t(width);
    if (!rle) {
      for (int x = 0; x < width; ++x) {
        stored(row[x], cell);
        out.insert(out.end(), cell, cell + bytes);
      }
      continue;
    }
    // Runs of equal pixels become run packets; other pixels gather in raw packets.
    int x = 0;
    while (x < width) {
      int run = 1;
      while (x + run < width && run < 128 && row[x + run] == row[x]) ++run;
      // Two or more equal pixels become a run packet; a lone pixel starts a raw packet instead.
      if (run >= 2) {
        out.push_back(uint8_t(0x80 | (run - 1)));
        stored(row[x], cell);
        out.insert(out.end(), cell, cell + bytes);
        x += run;
        continue;
      }
      int raw = 1;
      // A raw packet grows until the next two pixels are equal, which leaves that pair for a run
      // packet. For the row A B C C, the raw packet takes A and B and stops because C equals C;
      // the two C pixels then form a run packet.
      while (x + raw < width && raw < 128 &&
             !(x + raw + 1 < width && row[x + raw] == row[x + raw + 1])) {
        ++raw;
      }
      // The raw header has its top bit clear and holds the count minus one.
      out.push_back(uint8_t(raw - 1));
      for (int i = 0; i < raw; ++i) {
        stored(row[x + i], cell);
        out.insert(out.end(), cell, cell + bytes);
      }
      x += raw;
    }
  }
  return out;
}

}  // namespace tsumugi::image_detail
