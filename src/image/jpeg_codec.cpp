// JPEG through libjpeg-turbo, read from memory through a ByteReader-backed source. Layer tags
// travel in an APP1 segment ("pos\0", left, top, mode, name); alpha in the "ALP" extension: an
// APP2 segment naming an encoding (raw, grey JPEG, zlib, grey PNG) and where its bytes are,
// inside APP2 segments or appended after the picture.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/inflate.h"
#include "image/codec_table.h"

namespace tsumugi::image_detail {
namespace {

// Two bytes of an end-of-image marker. fillInput hands them to libjpeg once the reader is
// exhausted, so the decoder sees a proper end instead of asking for more data.
constexpr uint8_t kEoi[2] = {0xFF, 0xD9};

// The libjpeg error manager must stay the first member. onJpegError gets back to the whole record
// by casting the err pointer that libjpeg holds, and jump and message sit just behind it.
struct JpegErrors {
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};
// Replaces libjpeg's default exit. The formatted text is kept in message for the caller, then
// control returns to the setjmp in runJpegRead or runJpegWrite, which report the failure with
// their own code.
void onJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->manager.format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}
// Warnings and trace messages are dropped, so nothing is printed while decoding.
void onJpegMessage(j_common_ptr, int) {}

// A libjpeg source over a ByteReader: the whole rest at once, then an end marker if the data
// stops early (the decoder then fills the missing rows grey rather than reading on).
struct ReaderSource {
  // First member, because fillInput and skipInput cast info->src back to the whole record.
  jpeg_source_mgr manager;
  ByteReader* reader;
};
void initSource(j_decompress_ptr) {}
// Each call hands the decoder everything left in the reader and moves the reader past it, so the
// buffer points into the caller's data without a copy. Every later call on the empty reader yields
// the two end-marker bytes again.
boolean fillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<ReaderSource*>(info->src);
  const auto rest = source->reader->rest();
  if (rest.empty()) {
    source->manager.next_input_byte = kEoi;
    source->manager.bytes_in_buffer = 2;
  } else {
    source->manager.next_input_byte = rest.data();
    source->manager.bytes_in_buffer = rest.size();
    source->reader->skip(rest.size());
  }
  return TRUE;
}
// Skips inside the current buffer when it can; otherwise it drops the buffer, subtracts its length
// and refills. Past the end of the data each refill supplies the two end-marker bytes, so the
// count still falls and the loop ends.
void skipInput(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<ReaderSource*>(info->src);
  while (count > 0) {
    if (size_t(count) <= source->manager.bytes_in_buffer) {
      source->manager.next_input_byte += count;
      source->manager.bytes_in_buffer -= size_t(count);
      return;
    }
    count -= long(source->manager.bytes_in_buffer);
    fillInput(info);
  }
}
void termSource(j_decompress_ptr) {}

// Layer tags read from the APP1 segment: left, top and mode, plus a name of at most 255 bytes and
// its terminator. present says whether the three numbers were complete.
struct SavedTags {
  bool present = false;
  int32_t left = 0, top = 0, mode = 0;
  char name[256] = "";
};

// The first APP1 segment that begins "pos\0". The encoder's JFIF segment comes first, so the
// tag segment is searched for rather than expected in front.
void readTagSegment(j_decompress_ptr info, SavedTags& tags) {
  jpeg_saved_marker_ptr marker = info->marker_list;
  while (marker != nullptr && (marker->marker != JPEG_APP0 + 1 || marker->data_length < 4 ||
                               std::memcmp(marker->data, "pos", 4) != 0)) {
    marker = marker->next;
  }
  if (marker == nullptr) return;
  // The reader covers only the marker's saved bytes. The four-byte "pos\0" signature is passed
  // over and three little-endian 32-bit values follow, so a segment shorter than 16 bytes leaves
  // present false.
  ByteReader segment(marker->data, marker->data_length);
  segment.skip(4);
  tags.left = segment.readI32Le();
  tags.top = segment.readI32Le();
  tags.mode = segment.readI32Le();
  if (segment.failed()) return;
  tags.present = true;
  // A name must end inside its segment; one that runs past it is not taken.
  const auto rest = segment.rest();
  const void* end = std::memchr(rest.data(), 0, rest.size());
  if (end == nullptr) return;
  // Names are cut at 255 bytes so the terminator lands at most in the last of the 256 bytes.
  const size_t length = std::min<size_t>(static_cast<const uint8_t*>(end) - rest.data(), 255);
  std::memcpy(tags.name, rest.data(), length);
  tags.name[length] = 0;
}

// The libjpeg part, in its own frame without C++ objects, since errors leave by longjmp.
int runJpegRead(jpeg_decompress_struct& info, JpegErrors& errors, jpeg_source_mgr* source,
                Image& image, uint8_t* greyRow, SavedTags& tags) {
  // setjmp returns nonzero when onJpegError jumps back; 21 is the failure code that
  // decodeJpegPixels passes on with the kept message.
  if (setjmp(errors.jump)) return 21;
  jpeg_create_decompress(&info);
  info.src = source;
  // Keeps APP0 through APP10 in full, up to 0xFFFF bytes each, on the marker list. readTagSegment
  // looks there for the tag segment after the scan.
  for (int i = 0; i <= 10; ++i) jpeg_save_markers(&info, JPEG_APP0 + i, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  // The record's pixel buffer is sized from its own width and height, so a frame of other
  // dimensions is refused before any row is written.
  if (info.image_width != JDIMENSION(image.width) ||
      info.image_height != JDIMENSION(image.height)) {
    std::snprintf(errors.message, sizeof errors.message, "size does not match the header");
    return 21;
  }
  const bool grey = info.num_components == 1;
  // Colour pictures are decoded straight into the record's rows as four-byte BGRA pixels.
  // Single-component pictures go through greyRow and are widened below.
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    const size_t y = info.output_scanline;
    uint32_t* out = image.pixels + y * size_t(image.width);
    JSAMPROW row = grey ? greyRow : reinterpret_cast<JSAMPROW>(out);
    jpeg_read_scanlines(&info, &row, 1);
    if (grey) {
      // A grey value g is copied into each of the three colour bytes with opaque alpha; for
      // example 0x80 gives 0xFF808080.
      for (int x = 0; x < image.width; ++x) out[x] = 0xFF000000 | uint32_t(greyRow[x]) * 0x010101;
    }
  }
  // Read before finishing, while info still holds the saved markers.
  readTagSegment(&info, tags);
  jpeg_finish_decompress(&info);
  return 0;
}

// Decodes the picture itself (no alpha extension) and its tag segment.
DecodeStatus decodeJpegPixels(std::span<const uint8_t> data, Image& image, SavedTags& tags) {
  JpegErrors errors;
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = onJpegError;
  errors.manager.emit_message = onJpegMessage;
  ByteReader reader(data);
  ReaderSource source{};
  source.reader = &reader;
  source.manager.init_source = initSource;
  source.manager.fill_input_buffer = fillInput;
  source.manager.skip_input_data = skipInput;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = termSource;
  // The grey scratch row is allocated here, outside the setjmp frame, so no C++ object lives in a
  // frame that longjmp leaves.
  std::vector<uint8_t> greyRow(size_t(image.width));
  const int code = runJpegRead(info, errors, &source.manager, image, greyRow.data(), tags);
  // Runs on both the success and the failure path, after runJpegRead has returned.
  jpeg_destroy_decompress(&info);
  if (code != 0) return decodeFailure(code, std::string("damaged JPEG: ") + errors.message);
  return {};
}

// The alpha extension's bytes and encoding, or nothing when the file has none or it is damaged.
struct AlphaSource {
  // The encoding is the low nibble of the segment's type byte.
  int encoding = -1;  // 0 raw, 1 grey JPEG, 2 zlib, 3 grey PNG
  std::vector<uint8_t> bytes;
};

// Walks the marker segments before the first scan, looking for an APP2 segment that starts "ALP".
// A type byte and a little-endian 32-bit value follow. With high nibble 0 the value is the plane's
// length, and its bytes sit in this and the following APP2 segments. With high nibble 1 it is the
// file offset where the appended bytes begin; they run to the end of the data.
std::optional<AlphaSource> findAlpha(std::span<const uint8_t> data) {
  ByteReader reader(data);
  reader.seek(2);
  while (reader.ok() && reader.remaining() >= 4) {
    if (reader.readU8() != 0xFF) return std::nullopt;
    uint8_t marker = reader.readU8();
    while (marker == 0xFF && reader.ok()) marker = reader.readU8();
    // TEM, SOI and RSTn stand alone without a length field, so the walk goes on to the next
    // marker.
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // The alpha segment must come before the scan, so reaching start-of-scan or end-of-image means
    // there is none.
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    const uint16_t length = reader.readU16Be();
    if (length < 2) return std::nullopt;
    // The length counts its own two bytes, so the segment body is length - 2; lengths below 2 were
    // refused above.
    ByteReader segment = reader.sub(length - 2u);
    if (marker != 0xE2 || segment.text(3) != "ALP") continue;
    const uint8_t type = segment.readU8();
    const uint32_t size = segment.readU32Le();
    if (segment.failed()) return std::nullopt;
    AlphaSource alpha;
    alpha.encoding = type & 0x0F;
    // Inside the segments: raw, JPEG, zlib or PNG; appended: the last three only.
    if (alpha.encoding > 3 || (type >> 4) > 1 || type == 0x10) return std::nullopt;
    if (type >= 0x10) {
      // An offset at or past the end would leave no bytes, so it is refused. Otherwise everything
      // from the offset on is taken.
      if (size >= data.size()) return std::nullopt;
      alpha.bytes.assign(data.begin() + size, data.end());
      return alpha;
    }
    // Inside the segments: the first carries up to 0xFFF5 bytes, each following APP2 up to
    // 0xFFFD more; every piece is bounded by its own segment.
    if (size > data.size()) return std::nullopt;
    alpha.bytes.reserve(size);
    // Takes no more than the piece's remaining bytes, the per-segment limit, and what the declared
    // length still lacks, so the plane never grows past size.
    auto take = [&](ByteReader& piece, size_t most) {
      const size_t count = std::min({most, piece.remaining(), size - alpha.bytes.size()});
      const auto bytes = piece.bytes(count);
      alpha.bytes.insert(alpha.bytes.end(), bytes.begin(), bytes.end());
    };
    // 0xFFF5 is the 0xFFFD bytes a segment body can hold, less the eight bytes of "ALP", type and
    // length already read.
    take(segment, 0xFFF5);
    while (alpha.bytes.size() < size) {
      // Continuation segments must follow directly, each an APP2 marker with its own length.
      // Anything else ends the search with nothing.
      if (reader.readU8() != 0xFF || reader.readU8() != 0xE2) return std::nullopt;
      const uint16_t next = reader.readU16Be();
      if (next < 2 || reader.failed()) return std::nullopt;
      ByteReader piece = reader.sub(next - 2u);
      if (reader.failed()) return std::nullopt;
      take(piece, 0xFFFD);
    }
    return alpha;
  }
  return std::nullopt;
}

// Decodes the alpha plane (pixelCount bytes) or reports nothing.
std::optional<std::vector<uint8_t>> decodeAlpha(const AlphaSource& source, const Image& image);

}  // namespace

// Only the two start-of-image bytes are checked.
bool sniffJpeg(std::span<const uint8_t> data) {
  return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

// Takes the reader by value, so the caller's position is unchanged. Finds the first SOF0 to SOF3
// frame header. After the precision byte come height and width as big-endian 16-bit values, then
// the component count, so bits is 8 for grey and 24 for three components.
bool readJpegHeader(ByteReader reader, ImageHeader& header) {
  reader.seek(2);
  while (reader.ok()) {
    if (reader.readU8() != 0xFF) return false;
    uint8_t marker = reader.readU8();
    while (marker == 0xFF && reader.ok()) marker = reader.readU8();
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) return false;
    const uint16_t length = reader.readU16Be();
    if (length < 2) return false;
    ByteReader segment = reader.sub(length - 2u);
    if (marker >= 0xC0 && marker <= 0xC3) {
      segment.skip(1);
      header.height = segment.readU16Be();
      header.width = segment.readU16Be();
      header.bits = 8 * segment.readU8();
      return segment.ok();
    }
  }
  return false;
}

DecodeStatus decodeJpeg(std::span<const uint8_t> data, Image& image) {
  SavedTags tags;
  DecodeStatus status = decodeJpegPixels(data, image, tags);
  if (!status.ok()) return status;
  // Depth starts at 24 and becomes 32 only once an alpha plane was found and decoded. A missing or
  // damaged plane leaves the colour picture as it is.
  image.depth = 24;
  if (tags.present) {
    image.left = tags.left;
    image.top = tags.top;
    image.mode = tags.mode;
    setImageName(image, tags.name);
  }
  if (auto source = findAlpha(data)) {
    if (auto alpha = decodeAlpha(*source, image)) {
      for (int i = 0; i < image.pixelCount; ++i) {
        // Each alpha byte replaces the top byte of its pixel and keeps the three colour bytes.
        image.pixels[i] = (image.pixels[i] & 0xFFFFFF) | uint32_t((*alpha)[size_t(i)]) << 24;
      }
      image.depth = 32;
    }
  }
  return {};
}

namespace {

// A raw plane must hold at least one byte per pixel; extra bytes are ignored. The zlib buffer gets
// room beyond pixelCount (1000 pixels: 1000/8 + 1000 + 12 = 1137 bytes) and must yield at least
// count bytes. JPEG and PNG planes are decoded as pictures of the image's own size, and the alpha
// is the lowest byte of each decoded pixel, which holds the grey value for single-channel planes.
std::optional<std::vector<uint8_t>> decodeAlpha(const AlphaSource& source, const Image& image) {
  const size_t count = size_t(image.pixelCount);
  std::vector<uint8_t> alpha;
  switch (source.encoding) {
    case 0:
      if (source.bytes.size() < count) return std::nullopt;
      alpha.assign(source.bytes.begin(), source.bytes.begin() + ptrdiff_t(count));
      return alpha;
    case 2: {
      alpha.resize(count / 8 + count + 12);
      auto inflated = inflateZlib(source.bytes, alpha);
      if (!inflated || inflated->written < count) return std::nullopt;
      alpha.resize(count);
      return alpha;
    }
    case 1:
    case 3: {
      ImagePtr plane = makeImage(image.width, image.height, 24);
      if (!plane) return std::nullopt;
      ImageHeader header;
      const ByteReader reader(source.bytes.data(), source.bytes.size());
      bool ok;
      if (source.encoding == 1) {
        SavedTags ignored;
        ok = sniffJpeg(source.bytes) && readJpegHeader(reader, header) &&
             header.width == image.width && header.height == image.height &&
             decodeJpegPixels(source.bytes, *plane, ignored).ok();
      } else {
        ok = sniffPng(source.bytes) && readPngHeader(reader, header) &&
             header.width == image.width && header.height == image.height &&
             decodePng(source.bytes, *plane).ok();
      }
      if (!ok) return std::nullopt;
      alpha.resize(count);
      for (size_t i = 0; i < count; ++i) alpha[i] = uint8_t(plane->pixels[i]);
      return alpha;
    }
  }
  return std::nullopt;
}

// Filled by jpeg_mem_dest, which allocates and grows the buffer. compressJpeg frees it with free
// after copying.
struct MemoryTarget {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

// One compression request. Exactly one of pixels and grey is set, and grey selects
// single-component output.
struct CompressJob {
  int width, height;
  const uint32_t* pixels;  // four bytes per pixel, or null when `grey` is given
  const uint8_t* grey;
  int quality;
  int options;
  const uint8_t* tagSegment;  // 256 bytes, or null
  bool alphaMarker;
};

int runJpegWrite(jpeg_compress_struct& info, JpegErrors& errors, const CompressJob& job,
                 MemoryTarget& target) {
  // Returns 0 on failure so that compressJpeg reports the kept message.
  if (setjmp(errors.jump)) return 0;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &target.buffer, &target.size);
  info.image_width = JDIMENSION(job.width);
  info.image_height = JDIMENSION(job.height);
  info.input_components = job.grey ? 1 : 4;
  // Four-byte BGRX input ignores the top byte, so alpha never reaches the colour picture.
  info.in_color_space = job.grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, job.quality, TRUE);
  info.dct_method = JDCT_FLOAT;
  // The low two bits of options choose the mode: 1 means optimised Huffman tables, 2 means
  // progressive scans, and other values mean neither.
  if ((job.options & 3) == 1) info.optimize_coding = TRUE;
  if ((job.options & 3) == 2) jpeg_simple_progression(&info);
  if (!job.grey) {
    // Bits 2 and 3 set the luma sampling: 0 gives 2×2 (4:2:0), 1 and 3 give 2×1 (4:2:2), and 2
    // gives 1×1 (4:4:4). Grey pictures keep the defaults.
    const int sampling = (job.options >> 2) & 3;
    info.comp_info[0].h_samp_factor = sampling == 2 ? 1 : 2;
    info.comp_info[0].v_samp_factor = sampling == 0 ? 2 : 1;
  }
  jpeg_start_compress(&info, TRUE);
  // Markers are written after jpeg_start_compress, which has already written the JFIF APP0, so the
  // tag segment lands behind it, where readTagSegment searches.
  if (job.tagSegment) jpeg_write_marker(&info, JPEG_APP0 + 1, job.tagSegment, 256);
  if (job.alphaMarker) {
    // Eight bytes: "ALP", a zero type byte and a zero 32-bit position. With the marker this makes
    // the segment of length 0x000A that encodeJpeg searches for and patches once the alpha plane
    // is compressed.
    const uint8_t placeholder[8] = {'A', 'L', 'P', 0, 0, 0, 0, 0};
    jpeg_write_marker(&info, JPEG_APP0 + 2, placeholder, 8);
  }
  while (info.next_scanline < info.image_height) {
    const size_t y = info.next_scanline;
    JSAMPROW row =
        job.grey
            ? const_cast<JSAMPROW>(job.grey + y * size_t(job.width))
            : reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(job.pixels + y * size_t(job.width)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return 1;
}

Result<Bytes> compressJpeg(const CompressJob& job) {
  JpegErrors errors;
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = onJpegError;
  errors.manager.emit_message = onJpegMessage;
  MemoryTarget target;
  const int done = runJpegWrite(info, errors, job, target);
  jpeg_destroy_compress(&info);
  Bytes out;
  // The buffer is freed on both paths, since libjpeg may have allocated it before failing.
  if (done) out.assign(target.buffer, target.buffer + target.size);
  std::free(target.buffer);
  if (!done) return Error{std::string("JPEG: ") + errors.message};
  return out;
}

}  // namespace

Result<Bytes> encodeJpeg(Image& image, SaveOptions options) {
  // saveBits up to 16 gives grey output. 16 is grey with alpha and 32 is colour with alpha; both
  // carry an alpha plane.
  const int bits = saveBits(image, options.bits);
  const int quality = std::clamp(options.b, 0, 100);
  const size_t count = size_t(image.pixelCount);
  std::vector<uint8_t> grey;
  if (bits <= 16) {
    grey.resize(count);
    for (size_t i = 0; i < count; ++i) grey[i] = greyOf(image.pixels[i]);
  }
  // APP1 layout: "pos\0", then left, top and mode as little-endian 32-bit values at offsets 4, 8
  // and 12, then the name from offset 16 to the end of the 256 zero-filled bytes.
  uint8_t tagSegment[256] = {};
  const bool tagged = hasTags(image);
  if (tagged) {
    std::memcpy(tagSegment, "pos", 4);
    const int32_t values[3] = {image.left, image.top, image.mode};
    for (int i = 0; i < 3; ++i) {
      for (int b = 0; b < 4; ++b)
        tagSegment[4 + 4 * i + b] = uint8_t(uint32_t(values[i]) >> (8 * b));
    }
    replaceNameExtension(image, "jpg");
    // The segment holds names of up to 239 bytes; longer ones are cut there.
    const size_t length = std::min<size_t>(strnlen(image.name, sizeof image.name), 239);
    std::memcpy(tagSegment + 16, image.name, length);
    // The last three bytes of the copied name are set to "jpg", so a name cut at 239 bytes still
    // ends in those letters.
    if (length >= 3) std::memcpy(tagSegment + 16 + length - 3, "jpg", 3);
  }
  const bool withAlpha = bits == 32 || bits == 16;
  CompressJob job{image.width,
                  image.height,
                  grey.empty() ? image.pixels : nullptr,
                  grey.empty() ? nullptr : grey.data(),
                  quality,
                  options.c,
                  tagged ? tagSegment : nullptr,
                  withAlpha};
  auto picture = compressJpeg(job);
  if (!picture || !withAlpha) return picture;

  // The alpha plane three ways; the smallest is appended and named in the APP2 segment.
  std::vector<uint8_t> alpha(count);
  // The plane is the top byte of every pixel. It is compressed three ways below with the picture's
  // own quality and options.
  for (size_t i = 0; i < count; ++i) alpha[i] = uint8_t(image.pixels[i] >> 24);
  CompressJob alphaJob{image.width, image.height, nullptr, alpha.data(),
                       quality,     options.c,    nullptr, false};
  auto asJpeg = compressJpeg(alphaJob);
  Bytes asZlib(compressBound(uLong(count)));
  uLongf zlibSize = uLongf(asZlib.size());
  // The zlib form, at level 9, is the fallback. Its failure aborts the save, while a failed JPEG
  // or PNG form is simply not chosen.
  if (compress2(asZlib.data(), &zlibSize, alpha.data(), uLong(count), 9) != Z_OK) {
    return Error{"JPEG: cannot compress the alpha plane"};
  }
  asZlib.resize(zlibSize);
  auto asPng = encodeGreyPng(alpha, image.width, image.height, 9);
  const Bytes* best = &asZlib;
  // Type bytes: high nibble 1 marks appended bytes, and low nibble 1 is JPEG, 2 zlib, 3 PNG. On
  // equal sizes the earlier candidate stays.
  uint8_t type = 0x12;
  if (asJpeg && asJpeg->size() < best->size()) best = &*asJpeg, type = 0x11;
  if (asPng && asPng->size() < best->size()) best = &*asPng, type = 0x13;

  Bytes& out = *picture;
  const uint8_t head[7] = {0xFF, 0xE2, 0x00, 0x0A, 'A', 'L', 'P'};
  // Finds the placeholder segment by its marker, length and letters; offset then points at its
  // type byte.
  const auto at = std::search(out.begin(), out.end(), head, head + 7);
  if (at == out.end()) return Error{"JPEG: the alpha segment went missing"};
  const size_t offset = size_t(at - out.begin()) + 7;
  // The plane is appended at the current end, so that end is the position recorded little-endian
  // in the segment. For example, a 5000-byte picture records 88 13 00 00.
  const uint32_t start = uint32_t(out.size());
  out[offset] = type;
  for (int b = 0; b < 4; ++b) out[offset + 1 + size_t(b)] = uint8_t(start >> (8 * b));
  out.insert(out.end(), best->begin(), best->end());
  return picture;
}

}  // namespace tsumugi::image_detail
