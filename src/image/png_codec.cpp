// PNG through libpng: reading from memory through a ByteReader, writing to memory. The layer
// tags travel as the text chunks "Name", "Left", "Top" (hexadecimal) and "Mode" (decimal).
#include <png.h>

#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/inflate.h"
#include "image/codec_table.h"

namespace tsumugi::image_detail {
namespace {

// The full eight-byte signature that decodePng compares before either decoding path.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// libpng reports errors through these; the text is kept for the caller, then libpng jumps back.
struct PngErrors {
  // Fixed size; onPngError cuts longer texts to fit.
  char message[160] = "";
};
// Registered as libpng's error handler. png_longjmp returns to the setjmp in runPngRead or
// runPngWrite.
void onPngError(png_structp png, png_const_charp text) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", text);
  png_longjmp(png, 1);
}
// Warnings are dropped.
void onPngWarning(png_structp, png_const_charp) {}

// png_error reaches onPngError and does not return, so a short read ends the decode with this
// message.
void readFromReader(png_structp png, png_bytep out, size_t count) {
  auto* reader = static_cast<ByteReader*>(png_get_io_ptr(png));
  if (!reader->read(out, count)) png_error(png, "the file ends inside a chunk");
}

// Whether every chunk up to IEND lies inside the data. libpng allocates a text chunk's declared
// length before it reads the chunk, so a damaged length would ask for up to 2 GiB.
bool chunksInsideData(std::span<const uint8_t> data) {
  // Walks from after the signature; each chunk is a 4-byte length, a 4-byte type, the data and a
  // 4-byte CRC. Fewer than eight remaining bytes end the walk without failing.
  ByteReader reader(data);
  reader.skip(8);
  while (reader.has(8)) {
    const uint32_t length = reader.readU32Be();
    const std::string_view type = reader.text(4);
    if (!reader.has(size_t{length} + 4)) return false;  // the data and the CRC
    reader.skip(size_t{length} + 4);
    if (type == "IEND") break;
  }
  return true;
}

// "Left" and "Top" are hexadecimal after optional blanks; the 32-bit wrap lets negative
// positions written as unsigned hexadecimal come back negative.
int32_t parseHex(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  uint32_t value = 0;
  for (;; ++text) {
    const char c = *text;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    // Each digit shifts in four bits, and reading stops at the first non-hex character. "ffffffff"
    // gives 0xFFFFFFFF, returned as -1, and "-10" gives -16. More than eight digits keep only the
    // last eight.
    value = value << 4 | uint32_t(digit);
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}
int32_t parseDecimal(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  uint32_t value = 0;
  // Decimal digits accumulate the same way: "-5" gives -5, and values beyond 32 bits wrap modulo
  // 2^32.
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + uint32_t(*text - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// Later chunks with the same key overwrite earlier ones, and a missing text is read as empty. The
// name uses the chunk's recorded length rather than its terminator.
void applyTextChunks(png_structp png, png_infop info, Image& image) {
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  for (int i = 0; i < count; ++i) {
    const char* key = texts[i].key;
    const char* value = texts[i].text ? texts[i].text : "";
    if (std::strcmp(key, "Name") == 0) {
      setImageName(image, std::string_view(value, texts[i].text_length));
    } else if (std::strcmp(key, "Left") == 0) {
      image.left = parseHex(value);
    } else if (std::strcmp(key, "Top") == 0) {
      image.top = parseHex(value);
    } else if (std::strcmp(key, "Mode") == 0) {
      image.mode = parseDecimal(value);
    }
  }
}

// The libpng part runs in its own frame without C++ objects, since libpng leaves by longjmp.
int runPngRead(png_structp png, png_infop info, png_infop endInfo, Image& image, png_bytep* rows) {
  // 12 is the failure code that decodePng reports with the kept libpng message.
  if (setjmp(png_jmpbuf(png))) return 12;
  // libpng refuses any header whose width or height exceeds kMaxImageSide.
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
  if (width != png_uint_32(image.width) || height != png_uint_32(image.height)) {
    png_error(png, "the image size does not match the header");
  }
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // These transforms bring every colour type and depth to one layout: 8-bit samples, grey widened
  // to RGB, palettes expanded, tRNS turned into alpha, BGR order, and an opaque 0xFF filler after
  // each pixel without alpha. The result is four bytes per pixel, as in the record.
  png_set_strip_16(png);
  png_set_packing(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (hasTrns) png_set_tRNS_to_alpha(png);
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  const bool hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns;
  if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // Lets png_read_image handle Adam7 images by running all passes over the rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Checks that the transforms produced exactly four bytes per pixel before libpng writes into the
  // record's rows.
  if (png_get_rowbytes(png, info) != size_t(image.width) * 4) {
    png_error(png, "unexpected row layout after conversion");
  }
  png_read_image(png, rows);
  png_read_end(png, endInfo);
  // Depth is 32 whenever the file has an alpha channel or tRNS, even if every pixel is opaque.
  image.depth = hasAlpha ? 32 : 24;
  return 0;
}

// Passed as libpng's io pointer; writeToVector appends each block libpng emits.
struct WriteTarget {
  Bytes* bytes;
};
void writeToVector(png_structp png, png_bytep data, size_t count) {
  auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
  target->bytes->insert(target->bytes->end(), data, data + count);
}
// There is nothing to flush, since output goes to memory.
void flushNothing(png_structp) {}

// Writes rows of `rowBytes` with the given colour type; `bgrFiller` marks 32-bit pixel rows.
int runPngWrite(png_structp png, png_infop info, png_bytep* rows, int width, int height,
                int colourType, bool bgr, bool stripFiller, int level, bool interlace,
                png_textp texts, int textCount) {
  // Returns 0 after a libpng error so that writePng reports the kept message.
  if (setjmp(png_jmpbuf(png))) return 0;
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_write_info(png, info);
  // bgr reorders the record's BGR bytes to PNG's RGB order. stripFiller drops the fourth byte of
  // each 32-bit pixel, so the record's rows are written as RGB.
  if (bgr) png_set_bgr(png);
  if (stripFiller) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows);
  // Text set after png_write_info is written by png_write_end, after the image data; decodePng
  // reads tags from both places.
  if (textCount > 0) png_set_text(png, info, texts, textCount);
  png_write_end(png, info);
  return 1;
}

Result<Bytes> writePng(png_bytep* rows, int width, int height, int colourType, bool bgr,
                       bool stripFiller, int level, bool interlace, png_textp texts, int textCount,
                       size_t reserve) {
  PngErrors errors;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, onPngError, onPngWarning);
  if (png == nullptr) return Error{"PNG: cannot create the encoder"};
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Error{"PNG: cannot create the encoder"};
  }
  Bytes bytes;
  bytes.reserve(reserve);
  WriteTarget target{&bytes};
  png_set_write_fn(png, &target, writeToVector, flushNothing);
  // The level is clamped to zlib's 0 to 9; for example 12 becomes 9 and -1 becomes 0.
  const int done = runPngWrite(png, info, rows, width, height, colourType, bgr, stripFiller,
                               level < 0   ? 0
                               : level > 9 ? 9
                                           : level,
                               interlace, texts, textCount);
  // Destroyed on both paths, after runPngWrite has returned.
  png_destroy_write_struct(&png, &info);
  if (!done) return Error{std::string("PNG: ") + errors.message};
  return bytes;
}

// The common layouts (8-bit grey, grey+alpha, RGB, RGBA and palette, not interlaced, no
// compressed text) are decoded here: chunks walked with a ByteReader, the image data inflated
// in one shot by the engine's inflater, rows unfiltered and converted straight into the record.
// Anything else, and anything this path finds odd, goes to libpng, which has the last word.
enum class FastPath { Done, NotHandled };

// The Paeth predictor picks, of left a, up b and corner c, the one closest to a + b - c, with ties
// going to a, then b. For a=10, b=20, c=15: p=15, distances 5, 5 and 0, so c.
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Reverses one row's filter in place; bpp is the distance to the left neighbour. previous is null
// for the first row, where up and corner count as zero, so Up leaves that row unchanged. An
// unknown filter type returns false.
bool unfilterRow(uint8_t* row, const uint8_t* previous, size_t length, int bpp, int filter) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (size_t i = size_t(bpp); i < length; ++i) row[i] = uint8_t(row[i] + row[i - size_t(bpp)]);
      return true;
    case 2:
      if (previous) {
        for (size_t i = 0; i < length; ++i) row[i] = uint8_t(row[i] + previous[i]);
      }
      return true;
    case 3:
      for (size_t i = 0; i < length; ++i) {
        const int left = i >= size_t(bpp) ? row[i - size_t(bpp)] : 0;
        const int up = previous ? previous[i] : 0;
        row[i] = uint8_t(row[i] + ((left + up) >> 1));
      }
      return true;
    case 4:
      for (size_t i = 0; i < length; ++i) {
        const int left = i >= size_t(bpp) ? row[i - size_t(bpp)] : 0;
        const int up = previous ? previous[i] : 0;
        const int corner = previous && i >= size_t(bpp) ? previous[i - size_t(bpp)] : 0;
        row[i] = uint8_t(row[i] + paeth(left, up, corner));
      }
      return true;
  }
  return false;
}

// Returns NotHandled on anything outside the supported layouts or slightly off. That covers a bad
// CRC on a critical chunk, IHDR not first, sizes that differ from the record, other depths or
// interlace, unknown critical chunks, compressed text, an inflate of the wrong length, and an
// unknown filter.
FastPath decodePngFast(std::span<const uint8_t> data, Image& image) {
  ByteReader reader(data);
  reader.skip(8);
  int colourType = -1, channels = 0;
  uint32_t palette[256];
  int paletteSize = 0;
  bool hasTrns = false;
  std::vector<uint8_t> joined;
  std::span<const uint8_t> compressed;
  int idatCount = 0;
  bool ended = false;
  struct Text {
    std::string_view key, value;
  };
  std::vector<Text> texts;
  while (!ended) {
    const uint32_t length = reader.readU32Be();
    const auto typeAndData = reader.bytes(size_t(length) + 4);
    const uint32_t crc = reader.readU32Be();
    // The type, data and CRC were taken in one read. A failed read or a length with the top bit
    // set ends the fast path.
    if (reader.failed() || length > 0x7FFFFFFF) return FastPath::NotHandled;
    const std::string_view type(reinterpret_cast<const char*>(typeAndData.data()), 4);
    const auto body = typeAndData.subspan(4);
    // A chunk is critical when bit 5 of its first type letter is clear (upper case). Only critical
    // chunks have their CRC checked here; ancillary ones are taken or skipped unchecked.
    const bool critical = (type[0] & 0x20) == 0;
    if (critical && uint32_t(crc32(0, typeAndData.data(), uInt(typeAndData.size()))) != crc) {
      return FastPath::NotHandled;
    }
    ByteReader chunk(body);
    // IHDR must come first; until it is read, colourType stays -1.
    if (colourType < 0 && type != "IHDR") return FastPath::NotHandled;
    if (type == "IHDR") {
      const uint32_t width = chunk.readU32Be(), height = chunk.readU32Be();
      const int depth = chunk.readU8();
      colourType = chunk.readU8();
      const int compression = chunk.readU8(), filter = chunk.readU8(), interlace = chunk.readU8();
      if (chunk.failed() || width != uint32_t(image.width) || height != uint32_t(image.height) ||
          depth != 8 || compression != 0 || filter != 0 || interlace != 0) {
        return FastPath::NotHandled;
      }
      // Bytes per pixel for each colour type: grey and palette 1, grey with alpha 2, RGB 3, RGBA
      // 4.
      switch (colourType) {
        case 0:
        case 3:
          channels = 1;
          break;
        case 4:
          channels = 2;
          break;
        case 2:
          channels = 3;
          break;
        case 6:
          channels = 4;
          break;
        default:
          return FastPath::NotHandled;
      }
    } else if (type == "PLTE") {
      // Each entry is three bytes, stored as an opaque ARGB word. A length not divisible by three,
      // or above 768 bytes, goes to libpng.
      if (length % 3 != 0 || length / 3 > 256) return FastPath::NotHandled;
      paletteSize = int(length / 3);
      for (int i = 0; i < paletteSize; ++i) {
        const uint32_t r = chunk.readU8(), g = chunk.readU8(), b = chunk.readU8();
        palette[i] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    } else if (type == "tRNS") {
      // Only palette transparency is handled here, and it must follow PLTE. tRNS longer than the
      // palette, or tRNS on any other colour type, goes to libpng. Each byte sets the alpha of the
      // matching entry.
      if (colourType != 3 || int(length) > paletteSize) return FastPath::NotHandled;
      for (uint32_t i = 0; i < length; ++i) {
        palette[i] = (palette[i] & 0xFFFFFF) | uint32_t(chunk.readU8()) << 24;
      }
      hasTrns = true;
    } else if (type == "IDAT") {
      // A single IDAT is used in place. From the second one on, all bodies are copied into joined
      // in order.
      if (++idatCount == 1) {
        compressed = body;
      } else {
        if (idatCount == 2) joined.assign(compressed.begin(), compressed.end());
        joined.insert(joined.end(), body.begin(), body.end());
      }
    } else if (type == "IEND") {
      ended = true;
    } else if (type == "tEXt") {
      const auto* zero = static_cast<const uint8_t*>(std::memchr(body.data(), 0, body.size()));
      // A tEXt without a zero separator is skipped. Otherwise key and value are views into the
      // data, applied after the pixels.
      if (zero == nullptr) continue;
      const size_t keyLength = size_t(zero - body.data());
      texts.push_back({{reinterpret_cast<const char*>(body.data()), keyLength},
                       {reinterpret_cast<const char*>(zero + 1), body.size() - keyLength - 1}});
    } else if (critical || type == "zTXt" || type == "iTXt") {
      return FastPath::NotHandled;
    }
  }
  // A palette image needs a PLTE before the data ends; other ancillary chunks were ignored above.
  if (idatCount == 0 || (colourType == 3 && paletteSize == 0)) return FastPath::NotHandled;
  if (idatCount > 1) compressed = joined;
  const size_t rowBytes = size_t(image.width) * size_t(channels);
  // Each row is one filter-type byte plus width × channels; width 3 RGB gives 9 + 1 = 10 bytes.
  // The inflated data must fill this buffer exactly.
  std::vector<uint8_t> raw((rowBytes + 1) * size_t(image.height));
  auto inflated = inflateZlib(compressed, raw);
  if (!inflated || inflated->written != raw.size()) return FastPath::NotHandled;

  const uint8_t* previous = nullptr;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* line = raw.data() + size_t(y) * (rowBytes + 1);
    // Rows are unfiltered in order, because each filter reads the already restored row above.
    if (!unfilterRow(line + 1, previous, rowBytes, channels, line[0])) return FastPath::NotHandled;
    previous = line + 1;
    const uint8_t* in = line + 1;
    uint32_t* out = image.pixels + size_t(y) * size_t(image.width);
    const int width = image.width;
    switch (colourType) {
      case 0:
        for (int x = 0; x < width; ++x) out[x] = 0xFF000000u | uint32_t(in[x]) * 0x010101u;
        break;
      case 3:
        // Indices past the palette become opaque black.
        for (int x = 0; x < width; ++x) out[x] = in[x] < paletteSize ? palette[in[x]] : 0xFF000000u;
        break;
      case 4:
        for (int x = 0; x < width; ++x) {
          // Grey with alpha: the first byte is the grey value, copied into all three colour bytes,
          // and the second is the alpha.
          out[x] = uint32_t(in[2 * x + 1]) << 24 | uint32_t(in[2 * x]) * 0x010101u;
        }
        break;
      case 2:
        for (int x = 0; x < width; ++x, in += 3) {
          out[x] = 0xFF000000u | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        }
        break;
      case 6:
        for (int x = 0; x < width; ++x, in += 4) {
          out[x] = uint32_t(in[3]) << 24 | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        }
        break;
    }
  }
  // Types 4 and 6 carry alpha (bit 2), and a palette with tRNS counts as alpha too.
  image.depth = (colourType & 4) || hasTrns ? 32 : 24;
  for (const Text& text : texts) {
    // The value is copied into a std::string because parseHex and parseDecimal need a terminated
    // string.
    const std::string value(text.value);
    if (text.key == "Name") {
      setImageName(image, text.value);
    } else if (text.key == "Left") {
      image.left = parseHex(value.c_str());
    } else if (text.key == "Top") {
      image.top = parseHex(value.c_str());
    } else if (text.key == "Mode") {
      image.mode = parseDecimal(value.c_str());
    }
  }
  return FastPath::Done;
}

}  // namespace

// Checks only the first two signature bytes; decodePng checks all eight.
bool sniffPng(std::span<const uint8_t> data) {
  return data.size() >= 2 && data[0] == 0x89 && data[1] == 'P';
}

// Skips the 8-byte signature and IHDR's 4-byte length and expects the IHDR type. The bit-depth
// byte is passed over, so bits follows the colour type alone: 2 gives 24, 4 and 6 give 32, grey
// and palette give 8. Sides above 0x7FFFFFFF are clamped to fit an int.
bool readPngHeader(ByteReader reader, ImageHeader& header) {
  reader.skip(12);
  const auto type = reader.text(4);
  const uint32_t width = reader.readU32Be();
  const uint32_t height = reader.readU32Be();
  reader.skip(1);
  const uint8_t colourType = reader.readU8();
  if (reader.failed() || type != "IHDR") return false;
  header.width = width > 0x7FFFFFFF ? 0x7FFFFFFF : int(width);
  header.height = height > 0x7FFFFFFF ? 0x7FFFFFFF : int(height);
  header.bits = colourType == 2 ? 24 : (colourType == 4 || colourType == 6) ? 32 : 8;
  return true;
}

DecodeStatus decodePng(std::span<const uint8_t> data, Image& image) {
  if (data.size() < 8 || std::memcmp(data.data(), kSignature, 8) != 0) {
    return decodeFailure(12, "not a PNG file (bad signature)");
  }
  // Everything the fast path rejects is decoded by libpng from the start of the data.
  if (decodePngFast(data, image) == FastPath::Done) return {};
  if (!chunksInsideData(data)) return decodeFailure(12, "a chunk runs past the end of the file");
  PngErrors errors;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, onPngError, onPngWarning);
  if (png == nullptr) return decodeFailure(10, "cannot create the PNG decoder");
  png_infop info = png_create_info_struct(png);
  // endInfo collects the chunks that follow the image data, so text placed there also reaches the
  // record.
  png_infop endInfo = png_create_info_struct(png);
  if (info == nullptr || endInfo == nullptr) {
    png_destroy_read_struct(&png, &info, &endInfo);
    return decodeFailure(11, "cannot create the PNG decoder");
  }
  ByteReader reader(data);
  png_set_read_fn(png, &reader, readFromReader);
  // libpng writes straight into the record; each row pointer addresses one line of pixels.
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows[size_t(y)] = reinterpret_cast<png_bytep>(image.pixels + size_t(y) * size_t(image.width));
  }
  const int code = runPngRead(png, info, endInfo, image, rows.data());
  if (code == 0) {
    // Text from before and after the image data is applied; on a duplicate key the one after the
    // data wins.
    applyTextChunks(png, info, image);
    applyTextChunks(png, endInfo, image);
  }
  png_destroy_read_struct(&png, &info, &endInfo);
  if (code != 0) return decodeFailure(code, std::string("damaged PNG: ") + errors.message);
  return {};
}

Result<Bytes> encodePng(Image& image, SaveOptions options) {
  const int bits = saveBits(image, options.bits);
  const int width = image.width, height = image.height;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  std::vector<uint8_t> grey;
  int colourType;
  // bits up to 8 are saved as 8-bit grey, up to 24 as RGB with the filler byte stripped, and above
  // 24 as RGBA.
  if (bits <= 8) {
    colourType = PNG_COLOR_TYPE_GRAY;
    grey.resize(size_t(image.pixelCount));
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = greyOf(image.pixels[i]);
    for (int y = 0; y < height; ++y) rows[size_t(y)] = grey.data() + size_t(y) * size_t(width);
  } else {
    colourType = bits <= 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
    for (int y = 0; y < height; ++y) {
      rows[size_t(y)] = reinterpret_cast<png_bytep>(image.pixels + size_t(y) * size_t(width));
    }
  }
  std::string left, top, mode;
  png_text texts[4] = {};
  int textCount = 0;
  if (hasTags(image)) {
    replaceNameExtension(image, "png");
    char number[16];
    // Left and top are written as unsigned hexadecimal, so -1 becomes "ffffffff", which parseHex
    // turns back into -1.
    std::snprintf(number, sizeof number, "%x", unsigned(image.left));
    left = number;
    std::snprintf(number, sizeof number, "%x", unsigned(image.top));
    top = number;
    std::snprintf(number, sizeof number, "%d", image.mode);
    mode = number;
    const char* keys[4] = {"Name", "Left", "Top", "Mode"};
    const char* values[4] = {image.name, left.c_str(), top.c_str(), mode.c_str()};
    for (int i = 0; i < 4; ++i) {
      texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
      texts[i].key = const_cast<char*>(keys[i]);
      texts[i].text = const_cast<char*>(values[i]);
      texts[i].text_length = std::strlen(values[i]);
    }
    textCount = 4;
  }
  // Sizes the output reserve: one to four bytes per pixel, plus 1024.
  const int bytesPerPixel = colourType == PNG_COLOR_TYPE_GRAY  ? 1
                            : colourType == PNG_COLOR_TYPE_RGB ? 3
                                                               : 4;
  // options.b is the compression level, and a nonzero options.c asks for Adam7 interlacing.
  return writePng(rows.data(), width, height, colourType, colourType != PNG_COLOR_TYPE_GRAY,
                  colourType == PNG_COLOR_TYPE_RGB, options.b, options.c != 0, texts, textCount,
                  size_t(image.pixelCount) * size_t(bytesPerPixel) + 1024);
}

// Writes a one-byte-per-pixel grey PNG, not interlaced and without text; encodeJpeg uses it for
// alpha planes. The span must hold width × height bytes.
Result<Bytes> encodeGreyPng(std::span<const uint8_t> grey, int width, int height, int level) {
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[size_t(y)] = const_cast<png_bytep>(grey.data()) + size_t(y) * size_t(width);
  }
  return writePng(rows.data(), width, height, PNG_COLOR_TYPE_GRAY, false, false, level, false,
                  nullptr, 0, grey.size() + 1024);
}

}  // namespace tsumugi::image_detail
