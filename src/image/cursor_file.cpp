#include "image/cursor_file.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/byte_reader.h"
#include "image/codecs.h"

namespace tsumugi {
namespace {

constexpr uint16_t kIconType = 1;
constexpr uint16_t kCursorType = 2;
constexpr size_t kDirectoryEntrySize = 16;
constexpr uint32_t kInfoHeaderSize = 40;
// The size the pointer is usually drawn at: the image nearest to it looks as the author meant.
constexpr int kPreferredSide = 32;
// A directory may list thousands of images; only the best few are worth decoding.
constexpr size_t kMaxDecodeTries = 4;
// The .ani header flag saying the frames are icon or cursor files (not raw bitmaps).
constexpr uint32_t kAniFramesAreIcons = 1;

Error failure(std::string why) {
  return Error{std::move(why)};
}

// One image of a directory, described by its own header (directory sizes and depths are often
// wrong, and a cursor entry's depth field holds its hot spot instead).
struct Candidate {
  size_t index = 0;
  std::span<const uint8_t> bytes;
  bool png = false;
  int width = 0;
  int height = 0;
  int bits = 0;
  int hotX = 0;
  int hotY = 0;
};

bool validSide(int64_t side) {
  return side >= 1 && side <= kMaxCursorFileSide;
}

bool supportedDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// Reads the image's own header into the candidate; false when it is neither a PNG nor a bitmap
// of a size and depth a cursor can have.
bool describe(Candidate& c) {
  if (sniffImageFormat(c.bytes) == ImageFormat::Png) {
    std::optional<ImageHeader> header = readImageHeader(c.bytes);
    if (!header || !validSide(header->width) || !validSide(header->height)) return false;
    c.png = true;
    c.width = header->width;
    c.height = header->height;
    c.bits = 32;
    return true;
  }
  ByteReader r(c.bytes);
  const uint32_t headerSize = r.readU32Le();
  const int32_t width = r.readI32Le();
  const int32_t height = r.readI32Le();
  r.skip(2);
  const int bits = r.readU16Le();
  if (r.failed() || headerSize < kInfoHeaderSize) return false;
  // The height counts the colour rows and the mask rows.
  if (!validSide(width) || height < 2 || !validSide(height / 2) || !supportedDepth(bits)) {
    return false;
  }
  c.width = width;
  c.height = height / 2;
  c.bits = bits;
  return true;
}

// Smaller is better: distance from the preferred size, then larger, then deeper, then earlier.
auto rank(const Candidate& c) {
  const int side = std::max(c.width, c.height);
  return std::array<int64_t, 4>{std::abs(side - kPreferredSide), -side, -c.bits,
                                static_cast<int64_t>(c.index)};
}

void putPixel(CursorPicture& out, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint8_t* p = &out.rgba[(static_cast<size_t>(y) * out.width + x) * 4];
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

// The picture of a decoded image; alpha below `transparentBelow` becomes fully transparent.
CursorPicture pictureFromImage(const Image& im, uint8_t transparentBelow) {
  CursorPicture out;
  out.width = im.width;
  out.height = im.height;
  out.rgba.resize(static_cast<size_t>(im.width) * im.height * 4);
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      const uint32_t p = im.pixels[static_cast<size_t>(y) * im.width + x];
      const uint8_t alpha = im.depth == 32 ? static_cast<uint8_t>(p >> 24) : 0xFF;
      if (alpha < transparentBelow) {
        putPixel(out, x, y, 0, 0, 0, 0);
      } else {
        putPixel(out, x, y, static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                 static_cast<uint8_t>(p), alpha);
      }
    }
  }
  return out;
}

Result<CursorPicture> decodePngEntry(const Candidate& c) {
  Result<ImagePtr> image = decodeImageAs(ImageFormat::Png, c.bytes);
  if (!image) return failure("its PNG image cannot be read: " + image.error());
  const Image& im = **image;
  if (!validSide(im.width) || !validSide(im.height)) return failure("its PNG image is too large");
  return pictureFromImage(im, 0);
}

// A bitmap image: info header, palette (1, 4 and 8 bits), colour rows bottom first, then the
// AND mask rows bottom first; rows are padded to four bytes.
Result<CursorPicture> decodeBitmapEntry(const Candidate& c) {
  ByteReader r(c.bytes);
  const uint32_t headerSize = r.readU32Le();
  r.skip(10);  // width, height, planes: described already
  const int bits = r.readU16Le();
  const uint32_t compression = r.readU32Le();
  r.skip(12);
  const uint32_t coloursUsed = r.readU32Le();
  if (r.failed()) return failure("its bitmap header is cut short");
  if (compression != 0) return failure("its bitmap is compressed");
  r.seek(headerSize);
  if (r.failed()) return failure("its bitmap header is cut short");

  std::array<uint32_t, 256> palette{};
  if (bits <= 8) {
    const uint32_t maxColours = 1u << bits;
    const uint32_t count = coloursUsed == 0 ? maxColours : coloursUsed;
    if (count > maxColours) return failure("its palette has too many colours");
    for (uint32_t i = 0; i < count; ++i) palette[i] = r.readU32Le() & 0xFFFFFF;
    if (r.failed()) return failure("its palette is cut short");
  }

  const int w = c.width;
  const int h = c.height;
  const size_t colourStride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
  const size_t maskStride = (static_cast<size_t>(w) + 31) / 32 * 4;
  std::span<const uint8_t> colour = r.bytes(colourStride * h);
  if (r.failed()) return failure("its colour data is cut short");
  std::span<const uint8_t> mask;
  if (r.has(maskStride * h)) mask = r.bytes(maskStride * h);

  // The colour of pixel x of a stored row, as 0xRRGGBB, and its alpha for 32-bit rows.
  auto colourAt = [&](const uint8_t* row, int x, uint8_t& alpha) -> uint32_t {
    alpha = 0xFF;
    switch (bits) {
      case 1:
        return palette[(row[x / 8] >> (7 - x % 8)) & 1];
      case 4:
        return palette[(row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF];
      case 8:
        return palette[row[x]];
      case 24: {
        const uint8_t* p = row + static_cast<size_t>(x) * 3;
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
      }
      default: {
        const uint8_t* p = row + static_cast<size_t>(x) * 4;
        alpha = p[3];
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
      }
    }
  };

  // 32-bit images whose alpha is all zero were made before alpha channels and rely on the mask.
  bool useAlpha = false;
  if (bits == 32) {
    for (size_t i = 3; i < colour.size() && !useAlpha; i += 4) useAlpha = colour[i] != 0;
  }
  if (!useAlpha && mask.empty()) return failure("its mask is cut short");

  CursorPicture out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const size_t stored = static_cast<size_t>(h - 1 - y);
    const uint8_t* row = colour.data() + stored * colourStride;
    const uint8_t* maskRow = mask.empty() ? nullptr : mask.data() + stored * maskStride;
    for (int x = 0; x < w; ++x) {
      uint8_t alpha = 0xFF;
      const uint32_t rgb = colourAt(row, x, alpha);
      const auto r8 = static_cast<uint8_t>(rgb >> 16);
      const auto g8 = static_cast<uint8_t>(rgb >> 8);
      const auto b8 = static_cast<uint8_t>(rgb);
      if (useAlpha) {
        putPixel(out, x, y, r8, g8, b8, alpha);
      } else if (((maskRow[x / 8] >> (7 - x % 8)) & 1) == 0) {
        putPixel(out, x, y, r8, g8, b8, 0xFF);
      } else if (rgb == 0) {
        putPixel(out, x, y, 0, 0, 0, 0);
      } else {
        // A set mask bit with a colour inverts the screen below; a colour cursor cannot, so
        // such pixels are drawn black, as the platform does for its own monochrome cursors.
        putPixel(out, x, y, 0, 0, 0, 0xFF);
      }
    }
  }
  return out;
}

Result<CursorPicture> decodeCandidate(const Candidate& c) {
  Result<CursorPicture> picture = c.png ? decodePngEntry(c) : decodeBitmapEntry(c);
  if (!picture) return picture;
  picture->hotX = std::clamp(c.hotX, 0, picture->width - 1);
  picture->hotY = std::clamp(c.hotY, 0, picture->height - 1);
  return picture;
}

}  // namespace

Result<CursorPicture> decodeCursor(std::span<const uint8_t> data) {
  ByteReader r(data);
  const uint16_t reserved = r.readU16Le();
  const uint16_t type = r.readU16Le();
  const uint16_t count = r.readU16Le();
  if (r.failed() || reserved != 0 || (type != kIconType && type != kCursorType)) {
    return failure("not a cursor or icon file");
  }
  if (count == 0) return failure("the file holds no image");
  if (!r.has(static_cast<size_t>(count) * kDirectoryEntrySize)) {
    return failure("its image directory is cut short");
  }

  std::vector<Candidate> candidates;
  for (size_t i = 0; i < count; ++i) {
    r.skip(4);  // width, height, colour count, reserved: the image's own header says better
    const uint16_t hotX = r.readU16Le();
    const uint16_t hotY = r.readU16Le();
    const uint32_t size = r.readU32Le();
    const uint32_t offset = r.readU32Le();
    Candidate c;
    c.index = i;
    ByteReader image = ByteReader(data).subAt(offset, size);
    if (image.failed()) continue;
    c.bytes = image.rest();
    if (!describe(c)) continue;
    // Icons used as cursors point with their centre.
    c.hotX = type == kCursorType ? hotX : c.width / 2;
    c.hotY = type == kCursorType ? hotY : c.height / 2;
    candidates.push_back(c);
  }
  if (candidates.empty()) return failure("none of its images is a usable bitmap or PNG");
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return rank(a) < rank(b); });

  std::string firstError;
  for (size_t i = 0; i < candidates.size() && i < kMaxDecodeTries; ++i) {
    Result<CursorPicture> picture = decodeCandidate(candidates[i]);
    if (picture) return picture;
    if (firstError.empty()) {
      firstError = "image " + std::to_string(candidates[i].index) + ": " + picture.error();
    }
  }
  return failure(firstError);
}

Result<CursorPicture> decodeAnimatedCursor(std::span<const uint8_t> data) {
  ByteReader r(data);
  if (r.text(4) != "RIFF") return failure("not an animated cursor");
  const uint32_t riffSize = r.readU32Le();
  if (r.text(4) != "ACON") return failure("not an animated cursor");
  if (r.failed() || riffSize < 4) return failure("its RIFF header is damaged");
  // Writers get the RIFF size wrong both ways; the chunks are read as far as the bytes go.
  ByteReader body = r.sub(std::min<size_t>(riffSize - 4, r.remaining()));

  bool framesAreIcons = true;
  bool haveSequence = false;
  uint32_t firstStep = 0;
  std::vector<std::span<const uint8_t>> frames;
  while (body.remaining() >= 8) {
    const std::string_view id = body.text(4);
    const uint32_t size = body.readU32Le();
    if (size > body.remaining()) {
      // A chunk cut short ends the file; the frames read so far may still serve.
      break;
    }
    ByteReader chunk = body.sub(size);
    if (size % 2 != 0 && body.remaining() > 0) body.skip(1);
    if (id == "anih") {
      chunk.skip(32);  // size, frames, steps, width, height, bits, planes, rate
      const uint32_t flags = chunk.readU32Le();
      if (chunk.failed()) return failure("its header chunk is cut short");
      framesAreIcons = (flags & kAniFramesAreIcons) != 0;
    } else if (id == "seq ") {
      firstStep = chunk.readU32Le();
      haveSequence = chunk.ok();
    } else if (id == "LIST" && chunk.text(4) == "fram") {
      while (chunk.remaining() >= 8) {
        const std::string_view sub = chunk.text(4);
        const uint32_t subSize = chunk.readU32Le();
        if (subSize > chunk.remaining()) break;
        std::span<const uint8_t> bytes = chunk.bytes(subSize);
        if (subSize % 2 != 0 && chunk.remaining() > 0) chunk.skip(1);
        if (sub == "icon") frames.push_back(bytes);
      }
    }
  }
  if (!framesAreIcons) return failure("its frames are raw bitmaps, which are not supported");
  if (frames.empty()) return failure("it holds no frame");
  const size_t first = haveSequence && firstStep < frames.size() ? firstStep : 0;
  Result<CursorPicture> picture = decodeCursor(frames[first]);
  if (!picture) return failure("frame " + std::to_string(first) + ": " + picture.error());
  return picture;
}

Result<CursorPicture> decodeCursorFile(std::span<const uint8_t> data) {
  const bool riff =
      data.size() >= 4 && data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F';
  return riff ? decodeAnimatedCursor(data) : decodeCursor(data);
}

Result<CursorPicture> cursorFromImage(const Image& image) {
  if (image.width < 1 || image.height < 1 || image.pixels == nullptr ||
      image.width > kMaxImageCursorSide || image.height > kMaxImageCursorSide) {
    return failure("an image of " + std::to_string(image.width) + " x " +
                   std::to_string(image.height) + " pixels cannot be a cursor");
  }
  return pictureFromImage(image, 0x80);
}

}  // namespace tsumugi
