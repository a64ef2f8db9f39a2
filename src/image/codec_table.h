// Inside the image library: the codec rows that codecs.cpp walks, and what each format's file
// provides to fill them. Not for use outside src/image. Re-entrant, like codecs.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "image/codecs.h"

namespace tsumugi::image_detail {

// What a decoder reports: 0 done, otherwise the format's error code and a reason in words.
struct DecodeStatus {
  int code = 0;
  std::string reason;
  bool ok() const { return code == 0; }
};
inline DecodeStatus decodeFailure(int code, std::string reason) {
  return {code, std::move(reason)};
}

struct CodecRow {
  ImageFormat format;
  bool (*sniff)(std::span<const uint8_t> data);
  // Fills width, height and bits; false when the header cannot be read.
  bool (*readHeader)(ByteReader reader, ImageHeader& header);
  // Decodes into a record of the header's size, tags and depth included.
  DecodeStatus (*decode)(std::span<const uint8_t> data, Image& image);
  int damagedCode;  // the code for a file the decoder cannot use
};
std::span<const CodecRow> codecRows();

using Encoder = Result<Bytes> (*)(Image& image, SaveOptions options);

// Bits a saver writes: the requested value, or the image's depth for 0.
inline int saveBits(const Image& image, int requested) {
  return requested != 0 ? requested : image.depth;
}
// The stored files' habit: when the fourth character from the end of the name tag is a full
// stop, its last three characters become `extension` (in the record itself).
void replaceNameExtension(Image& image, const char* extension);

// The formats.
bool sniffPng(std::span<const uint8_t> data);
bool readPngHeader(ByteReader reader, ImageHeader& header);
DecodeStatus decodePng(std::span<const uint8_t> data, Image& image);
Result<Bytes> encodePng(Image& image, SaveOptions options);
// A plain PNG of the pixels (no tags), for the JPEG alpha extension.
Result<Bytes> encodeGreyPng(std::span<const uint8_t> grey, int width, int height, int level);

bool sniffBmp(std::span<const uint8_t> data);
bool readBmpHeader(ByteReader reader, ImageHeader& header);
DecodeStatus decodeBmp(std::span<const uint8_t> data, Image& image);
Result<Bytes> encodeBmp(Image& image, SaveOptions options);

bool sniffJpeg(std::span<const uint8_t> data);
bool readJpegHeader(ByteReader reader, ImageHeader& header);
DecodeStatus decodeJpeg(std::span<const uint8_t> data, Image& image);
Result<Bytes> encodeJpeg(Image& image, SaveOptions options);

bool sniffTga(std::span<const uint8_t> data);
bool readTgaHeader(ByteReader reader, ImageHeader& header);
DecodeStatus decodeTga(std::span<const uint8_t> data, Image& image);
Result<Bytes> encodeTga(Image& image, SaveOptions options);

bool sniffTlg(std::span<const uint8_t> data);
bool readTlgHeader(ByteReader reader, ImageHeader& header);
DecodeStatus decodeTlg(std::span<const uint8_t> data, Image& image);
Result<Bytes> encodeTlg(Image& image, SaveOptions options);
int readTlgTags(std::span<const uint8_t> data, int* left, int* top, int* mode);

}  // namespace tsumugi::image_detail
