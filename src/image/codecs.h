// Image files in memory: recognising the format, reading the header and tags, decoding into an
// Image record and encoding a record into file bytes. One table of {sniff, header, decode} rows
// holds every format (codec_table.h), so adding a format is adding a row.
//
// Public API. C++ callers use readImageHeader, decodeImage and encodeImage, which say what is
// wrong when they fail. The plugin-convention forms (loadHeader, loadImage, loadImageData,
// loadTags) wrap them with the historical results. Decoders never print; they bound every size,
// offset and run by the data they have and refuse pictures above the size limits of image.h.
// Saving to a path (saveImage, with its messages) and loading by resource name are in
// image_files.h.
//
// Threads: every function is re-entrant on distinct records (the image loader threads decode
// concurrently with the main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"
#include "platform/result.h"

namespace tsumugi {

enum class ImageFormat { None, Tlg, Bmp, Png, Jpeg, Tga };
std::string_view imageFormatName(ImageFormat format);  // "PNG", "TLG", … ("unknown" for None)

struct ImageHeader {
  ImageFormat format = ImageFormat::None;
  int width = 0;
  int height = 0;
  int bits = 0;  // bits per pixel as the file states them
};

// The format the first bytes announce (no further checks).
ImageFormat sniffImageFormat(std::span<const uint8_t> data);
// The header of a recognised format; nullopt when it is not recognised or too short.
std::optional<ImageHeader> readImageHeader(std::span<const uint8_t> data);
// Decodes a whole file, tags included.
Result<ImagePtr> decodeImage(std::span<const uint8_t> data);
// Decodes the data as the given format whatever its first bytes say (fuzzers, tests).
Result<ImagePtr> decodeImageAs(ImageFormat format, std::span<const uint8_t> data);

// The format numbers of saveImage.
enum SaveFormat : int {
  kSaveBmp = 0,
  kSavePng = 1,
  kSaveJpeg = 2,
  kSaveTlg = 3,
  kSaveTga = 4,
};
// The saver arguments: bits per pixel (0: the image's depth) and two format-specific values
// (PNG: zlib level, interlace; JPEG: quality, option bits; TLG: non-zero for TLG6; TGA: RLE).
struct SaveOptions {
  int bits = 0;
  int b = 0;
  int c = 0;
};
// Encodes the record as a file of the given format. PNG, JPEG and TLG rewrite the extension of
// the record's own name tag as the stored files have always done.
Result<std::vector<uint8_t>> encodeImage(Image& image, int format, SaveOptions options);
// The format number for a file name's extension (".png", ".jpg"/".jpeg", ".bmp", ".tga",
// ".tlg"), or -1.
int saveFormatForPath(std::string_view path);

// Plugin-convention forms.
void loadHeader(const void* data, size_t size, int* width, int* height, int* bits);
Image* loadImage(const void* data, size_t size);
// Decodes into an existing record of the file's size: 0 done, otherwise the format's error code
// (PNG 10-12, JPEG 20-22, BMP 30-32, TGA 50-57, TLG 60, 1 for data no decoder recognises).
// scratch is accepted for compatibility; decoders bound their own buffers.
int loadImageData(Image* image, const void* data, size_t size, void* scratch, size_t scratchSize);

// 1 with the tags when the data is a TLG0 file whose first chunk is "tags", else 0.
int loadTags(const void* data, size_t size, int* left, int* top, int* mode);

// Grey value of a pixel with the engine's weights (savers and the grey operation share them).
uint8_t greyOf(uint32_t pixel);

}  // namespace tsumugi
