/*
 * Sends image bytes to the per-format codecs through the row table. findRow walks codecRows in
 * order and takes the first row whose sniff accepts the data, and every reading entry point goes
 * through it, the plugin forms included. decodeWithRow reads the header, checks the size limits,
 * allocates a 24- or 32-bit record and lets the row's decoder fill it. Saving uses a separate
 * array indexed by the SaveFormat numbers. The grey weighting tables are built once at static
 * initialisation and are only read afterwards.
 */
#include "image/codecs.h"

#include <array>
#include <cstring>

#include "image/codec_table.h"

namespace tsumugi {

using image_detail::CodecRow;
using image_detail::DecodeStatus;

namespace {

// Returns a pointer into the function-static table, so it stays valid for the program's life;
// nullptr means no sniff accepted the bytes.
const CodecRow* findRow(std::span<const uint8_t> data) {
  for (const CodecRow& row : image_detail::codecRows()) {
    if (row.sniff(data)) return &row;
  }
  return nullptr;
}

// Precomputed products of each 8-bit level with the channel weights, which sum to exactly 1.0, so
// 255 on all three channels sums to 255.
struct GreyTables {
  std::array<double, 256> red, green, blue;
  GreyTables() {
    for (int i = 0; i < 256; ++i) {
      red[size_t(i)] = i * 0.298912;
      green[size_t(i)] = i * 0.586611;
      blue[size_t(i)] = i * 0.114477;
    }
  }
};
const GreyTables kGrey;

}  // namespace

namespace image_detail {

// The last value of each row is the damagedCode that loadImageData returns when the header does
// not match the record.
std::span<const CodecRow> codecRows() {
  // Recognition order matters: the first row whose sniff accepts the data decodes it.
  static const CodecRow kRows[] = {
      {ImageFormat::Tlg, sniffTlg, readTlgHeader, decodeTlg, 60},
      {ImageFormat::Bmp, sniffBmp, readBmpHeader, decodeBmp, 32},
      {ImageFormat::Png, sniffPng, readPngHeader, decodePng, 12},
      {ImageFormat::Jpeg, sniffJpeg, readJpegHeader, decodeJpeg, 21},
      {ImageFormat::Tga, sniffTga, readTgaHeader, decodeTga, 57},
  };
  return kRows;
}

void replaceNameExtension(Image& image, const char* extension) {
  // Bounded by the buffer size minus one, so an unterminated name is not read past the array. For
  // "a.bmp", length 5 and name[1] is '.', so bytes 2 to 4 are overwritten; no terminator is
  // written and the length is unchanged.
  const size_t length = strnlen(image.name, sizeof image.name - 1);
  if (length >= 4 && image.name[length - 4] == '.')
    std::memcpy(image.name + length - 3, extension, 3);
}

}  // namespace image_detail

std::string_view imageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Tlg:
      return "TLG";
    case ImageFormat::Bmp:
      return "BMP";
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::Tga:
      return "TGA";
    case ImageFormat::None:
      break;
  }
  return "unknown";
}

// The 0.5 makes the truncating cast round to nearest: pure red 0xFF0000 gives 76.22 + 0.5, which
// becomes 76.
uint8_t greyOf(uint32_t pixel) {
  const double sum = kGrey.red[(pixel >> 16) & 0xFF] + kGrey.green[(pixel >> 8) & 0xFF] +
                     kGrey.blue[pixel & 0xFF] + 0.5;
  return static_cast<uint8_t>(sum);
}

ImageFormat sniffImageFormat(std::span<const uint8_t> data) {
  const CodecRow* row = findRow(data);
  return row ? row->format : ImageFormat::None;
}

// The format is set here because readHeader functions fill only width, height and bits.
std::optional<ImageHeader> readImageHeader(std::span<const uint8_t> data) {
  const CodecRow* row = findRow(data);
  if (row == nullptr) return std::nullopt;
  ImageHeader header;
  header.format = row->format;
  if (!row->readHeader(ByteReader(data), header)) return std::nullopt;
  return header;
}

namespace {

// Checks run in order: header, non-zero size, size limit, allocation, then decode, and each
// failure is prefixed with the format name.
Result<ImagePtr> decodeWithRow(const CodecRow* row, std::span<const uint8_t> data) {
  if (row == nullptr) return Error{"not an image file the engine reads"};
  const std::string format(imageFormatName(row->format));
  ImageHeader header;
  if (!row->readHeader(ByteReader(data), header)) {
    return Error{format + ": damaged header"};
  }
  // A BMP with a negative width reaches this point as width 0, because readLayout clamps it.
  if (header.width < 1 || header.height < 1) {
    return Error{format + ": empty image (width or height 0)"};
  }
  if (!imageSizeAllowed(header.width, header.height)) {
    return Error{format + ": image too large (" + std::to_string(header.width) + "x" +
                 std::to_string(header.height) + ")"};
  }
  // The record starts at 24 bits for headers of 24 bits or fewer and at 32 bits otherwise; the
  // decoder may then change image.depth, as decodeBmp does.
  ImagePtr image = makeImage(header.width, header.height, header.bits <= 24 ? 24 : 32);
  if (!image) return Error{format + ": out of memory"};
  DecodeStatus status = row->decode(data, *image);
  if (!status.ok()) return Error{format + ": " + status.reason};
  return image;
}

}  // namespace

Result<ImagePtr> decodeImage(std::span<const uint8_t> data) {
  return decodeWithRow(findRow(data), data);
}

// Skips sniffing, so the row's header reader and decoder must reject foreign bytes themselves.
Result<ImagePtr> decodeImageAs(ImageFormat format, std::span<const uint8_t> data) {
  for (const CodecRow& row : image_detail::codecRows()) {
    if (row.format == format) return decodeWithRow(&row, data);
  }
  return Error{"no decoder for that format"};
}

Result<std::vector<uint8_t>> encodeImage(Image& image, int format, SaveOptions options) {
  using image_detail::Encoder;
  // Indexed by the SaveFormat numbers (kSaveBmp 0 to kSaveTga 4), so this order must follow that
  // enum.
  static const Encoder kEncoders[] = {image_detail::encodeBmp, image_detail::encodePng,
                                      image_detail::encodeJpeg, image_detail::encodeTlg,
                                      image_detail::encodeTga};
  if (format < 0 || format >= int(std::size(kEncoders)) || kEncoders[format] == nullptr) {
    return Error{"no saver for image format " + std::to_string(format)};
  }
  if (image.pixels == nullptr || image.width < 1 || image.height < 1) {
    return Error{"the image is empty"};
  }
  return kEncoders[format](image, options);
}

// A dot is used only if it comes after the last slash or backslash: "dir.v2/file" gives -1,
// "name." gives an empty extension and -1, and "PIC.JPEG" is lowercased to "jpeg" and gives
// kSaveJpeg.
int saveFormatForPath(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return -1;
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension == "bmp") return kSaveBmp;
  if (extension == "png") return kSavePng;
  if (extension == "jpg" || extension == "jpeg") return kSaveJpeg;
  if (extension == "tlg") return kSaveTlg;
  if (extension == "tga") return kSaveTga;
  return -1;
}

// Null data is read as an empty span, so no format matches; on failure the outputs are left
// untouched, and null output pointers are skipped.
void loadHeader(const void* data, size_t size, int* width, int* height, int* bits) {
  const auto header = readImageHeader({static_cast<const uint8_t*>(data), data ? size : 0});
  if (!header) return;
  if (width) *width = header->width;
  if (height) *height = header->height;
  if (bits) *bits = header->bits;
}

// Ownership passes to the caller through release; the error text is dropped and only nullptr
// reports failure.
Image* loadImage(const void* data, size_t size) {
  auto image = decodeImage({static_cast<const uint8_t*>(data), data ? size : 0});
  return image ? image->release() : nullptr;
}

// The scratch arguments are ignored. The result is 1 for unrecognised data, the row's damagedCode
// for a null record, an unreadable header or a size mismatch, and otherwise the decoder's code, 0
// on success.
int loadImageData(Image* image, const void* data, size_t size, void*, size_t) {
  const std::span<const uint8_t> bytes{static_cast<const uint8_t*>(data), data ? size : 0};
  const CodecRow* row = findRow(bytes);
  if (row == nullptr) return 1;
  ImageHeader header;
  if (image == nullptr || image->pixels == nullptr || !row->readHeader(ByteReader(bytes), header) ||
      header.width != image->width || header.height != image->height) {
    return row->damagedCode;
  }
  return row->decode(bytes, *image).code;
}

// Only TLG data is consulted; no table row is involved.
int loadTags(const void* data, size_t size, int* left, int* top, int* mode) {
  return image_detail::readTlgTags({static_cast<const uint8_t*>(data), data ? size : 0}, left, top,
                                   mode);
}

}  // namespace tsumugi
