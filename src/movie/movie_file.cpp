/*
 * Reads and checks movie headers for the three containers and walks their frame chunks.
 * readMovieHeader picks a reader by the first four bytes: readAvi walks the RIFF lists through
 * walkAviList to find the main header, the first video stream's rate and codec, and the movi list,
 * while readContainer reads the engine container's fixed 44-byte header. Both then apply
 * implausible and checks against the file size, and a refusal carries engine text plus the magic
 * or codec in hex. ChunkWalker reads through a MovieSource from framesStart to framesEnd, learns
 * the 8- or 12-byte chunk layout from the first chunk, and remembers the end or first fault so
 * that later calls repeat it.
 */
#include "movie/movie_file.h"

#include <algorithm>
#include <cstdio>

#include "core/byte_reader.h"
#include "platform/text_edge.h"

namespace tsumugi::movie {
namespace {

constexpr uint32_t kRiff = 0x46464952;  // "RIFF"
constexpr uint32_t kMjpg = 0x47504A4D;  // "MJPG"
constexpr uint32_t kThor = 0x524F4854;  // "THOR"

// Builds a refused read: no header, and a message made of the engine text directly followed by the
// code in hex, plus the plain reason.
HeaderRead refused(std::u8string_view message, uint32_t code, std::string reason) {
  HeaderRead r;
  r.fault.message = platform::engineText(message) + fourccHex(code);
  r.fault.reason = std::move(reason);
  return r;
}

HeaderRead badFormat(uint32_t magic, std::string reason) {
  return refused(u8" 動画形式が不正です ", magic, std::move(reason));
}

// The frame count, rate and picture size every container must have.
std::optional<std::string> implausible(const MovieHeader& h) {
  // The first failing check is the reason; the duration is tested after any fps override, so a
  // stored duration of 0 passes when the caller gives a rate.
  if (h.frameCount == 0) return "the frame count is 0";
  if (h.frameCount > kMaxFrameCount) return "the frame count is above 1048576";
  if (h.durationMs == 0) return "the rate or duration gives a duration of 0 ms";
  // Width and height are signed in the files, so negative values are caught by the same range
  // test.
  if (h.width < 1 || h.width > kMaxMovieSide || h.height < 1 || h.height > kMaxMovieSide) {
    return "the picture size " + std::to_string(h.width) + "x" + std::to_string(h.height) +
           " is outside 1..4096";
  }
  return std::nullopt;
}

// The AVI header lists: the main header, the first video stream's header and format, and where
// the movi list lies. Chunks are walked by their sizes (with the pad byte after odd sizes), so
// the header may be laid out any way a writer chose.
struct AviWalk {
  bool haveMain = false;
  uint32_t frames = 0;
  int32_t width = 0, height = 0;
  bool haveVideo = false;
  // Set by a vids strh and cleared by the next strl list or once its strf is taken, so the codec
  // comes only from the strf that follows the first video stream header in the same strl.
  bool inVideoList = false;
  uint32_t scale = 0, rate = 0;
  uint32_t codec = 0;
  bool haveCodec = false;
  // moviStart stays 0 until the movi list is found; once set, it also ends the loop at every level
  // of the walk.
  uint64_t moviStart = 0, moviEnd = 0;
  int depth = 0;
};

void walkAviList(std::span<const uint8_t> head, uint64_t begin, uint64_t end, AviWalk& w) {
  // depth only grows, so at most eight list walks run in one header read, nested or side by side.
  if (++w.depth > 8) return;
  uint64_t pos = begin;
  while (pos + 8 <= end && w.moviStart == 0) {
    ByteReader r(head);
    r.seek(size_t(pos));
    const uint32_t id = r.readU32Le();
    const uint32_t size = r.readU32Le();
    const uint64_t data = pos + 8;
    // The next chunk follows the data plus one pad byte after odd sizes: size 13 at pos 100 gives
    // data 108 and next 122.
    const uint64_t next = data + size + (size & 1);
    if (id == fourcc("LIST")) {
      const uint32_t type = r.readU32Le();
      if (r.failed()) return;
      // moviStart skips the 4-byte list type, so it points at the first chunk inside movi; moviEnd
      // is the list's stated end, capped by the RIFF end in readAvi.
      if (type == fourcc("movi")) {
        w.moviStart = data + 4;
        w.moviEnd = data + size;
        return;
      }
      if (type == fourcc("strl")) w.inVideoList = false;
      // Only hdrl and strl are entered, bounded by both the list's own size and the parent's end;
      // other lists are stepped over.
      if (type == fourcc("hdrl") || type == fourcc("strl")) {
        walkAviList(head, data + 4, std::min<uint64_t>(data + size, end), w);
      }
    } else if (data + size <= end) {
      ByteReader c(head.subspan(size_t(data), size));
      if (id == fourcc("avih") && !w.haveMain) {
        // avih: the total frame count is at byte 16, width and height at 32 and 36; only the first
        // avih counts.
        c.skip(16);
        w.frames = c.readU32Le();
        c.skip(12);
        w.width = c.readI32Le();
        w.height = c.readI32Le();
        w.haveMain = c.ok();
      } else if (id == fourcc("strh") && !w.haveVideo) {
        // Only a stream header of type vids is taken; its scale and rate sit at bytes 20 and 24.
        if (c.readU32Le() == fourcc("vids")) {
          c.skip(16);
          w.scale = c.readU32Le();
          w.rate = c.readU32Le();
          w.haveVideo = w.inVideoList = c.ok();
        }
      } else if (id == fourcc("strf") && w.inVideoList && !w.haveCodec) {
        c.skip(16);
        w.codec = c.readU32Le();
        w.haveCodec = c.ok();
        w.inVideoList = false;
      }
    }
    pos = next;
  }
}

HeaderRead readAvi(std::span<const uint8_t> head, uint64_t fileSize, uint32_t fps) {
  ByteReader r(head);
  r.skip(4);
  // The RIFF size counts from byte 8, so the RIFF ends at size plus 8, but never past the real
  // file size.
  const uint64_t riffEnd = std::min<uint64_t>(uint64_t{r.readU32Le()} + 8, fileSize);
  if (r.readU32Le() != fourcc("AVI ")) return badFormat(kRiff, "a RIFF file that is not an AVI");
  AviWalk w;
  walkAviList(head, 12, std::min<uint64_t>(riffEnd, head.size()), w);
  if (!w.haveMain || !w.haveVideo || !w.haveCodec) {
    return badFormat(kRiff, "the AVI has no main header, video stream header or video format");
  }
  if (w.codec != kMjpg) {
    return refused(u8" 非対応のAVI形式が不正です ", w.codec,
                   "the AVI's video is not Motion-JPEG (codec " + fourccHex(w.codec) + ")");
  }
  if (w.moviStart == 0) return badFormat(kRiff, "the AVI has no movi list in its first 64 KiB");
  MovieHeader h;
  h.container = Container::Avi;
  h.magic = kRiff;
  h.fileSize = fileSize;
  h.frameCount = w.frames;
  h.width = w.width;
  h.height = w.height;
  h.dataOffset = uint32_t(w.moviStart);
  h.framesEnd = std::min(w.moviEnd, riffEnd);
  h.paddedChunks = true;
  // A caller's fps wins; else rate/scale: rate 30000, scale 1001, 300 frames give fps 29 and
  // 300*1000*1001/30000 = 10010 ms. Products are 64-bit, capped at UINT32_MAX.
  if (fps != 0) {
    h.fps = fps;
    h.durationMs = uint32_t(std::min<uint64_t>(uint64_t{h.frameCount} * 1000 / fps, UINT32_MAX));
  } else if (w.rate == 0 || w.scale == 0) {
    return badFormat(kRiff, "the AVI's stream rate or scale is 0");
  } else {
    // Integer division, held to at least 1 so that a rate below the scale still gives 1 fps.
    h.fps = std::max<uint32_t>(1, w.rate / w.scale);
    h.durationMs =
        uint32_t(std::min<uint64_t>(uint64_t{h.frameCount} * 1000 * w.scale / w.rate, UINT32_MAX));
  }
  if (auto why = implausible(h)) return badFormat(kRiff, *why);
  if (h.dataOffset > h.framesEnd) return badFormat(kRiff, "the movi list lies past the end");
  return {h, {}};
}

HeaderRead readContainer(std::span<const uint8_t> head, uint64_t fileSize, uint32_t fps,
                         uint32_t magic) {
  ByteReader r(head);
  r.skip(4);
  // Size at byte 4, duration, frame count, width and height at 20 to 32, sound size at 40; one
  // failed check covers every short read.
  const uint32_t size = r.readU32Le();
  r.seek(20);
  MovieHeader h;
  h.container = magic == kThor ? Container::Thor : Container::Mjpg;
  h.magic = magic;
  h.fileSize = fileSize;
  h.durationMs = r.readU32Le();
  h.frameCount = r.readU32Le();
  h.width = r.readI32Le();
  h.height = r.readI32Le();
  r.seek(40);
  h.soundSize = r.readU32Le();
  if (r.failed()) return badFormat(magic, "the file is shorter than its 44-byte header");
  // The sound follows the 44-byte header and the frames follow the sound; the stated size is where
  // the frames end.
  h.dataOffset = kContainerHeaderBytes;
  h.framesEnd = size;
  if (fps != 0) {
    h.fps = fps;
    h.durationMs = uint32_t(std::min<uint64_t>(uint64_t{h.frameCount} * 1000 / fps, UINT32_MAX));
  }
  if (auto why = implausible(h)) return badFormat(magic, *why);
  // size becomes framesEnd, so it may not pass the file; a sound too large for the space before
  // that end is caught next.
  if (size > fileSize) {
    return badFormat(magic, "the header's size " + std::to_string(size) +
                                " is larger than the file (" + std::to_string(fileSize) + ")");
  }
  if (h.framesStart() > size) {
    return badFormat(magic, "the embedded sound (" + std::to_string(h.soundSize) +
                                " bytes) runs past the end of the file");
  }
  return {h, {}};
}

}  // namespace

// Packs the characters little-endian, first character in the low byte, so the word equals the
// file's first four bytes read with readU32Le.
uint32_t fourcc(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
         uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

std::string fourccHex(uint32_t code) {
  char text[16];
  // %X prints no leading zeros, so a code with a zero top byte gives fewer than eight digits.
  std::snprintf(text, sizeof text, "%X", code);
  return text;
}

HeaderRead readMovieHeader(std::span<const uint8_t> head, uint64_t fileSize, uint32_t fps) {
  ByteReader r(head);
  const uint32_t magic = r.readU32Le();
  if (magic == kRiff) return readAvi(head, fileSize, fps);
  if (magic == kMjpg || magic == kThor) return readContainer(head, fileSize, fps, magic);
  return refused(u8" 動画形式が不正です ", magic, "not a movie: unknown magic " + fourccHex(magic));
}

std::span<const uint8_t> MemorySource::bytesAt(uint64_t offset, size_t count,
                                               std::vector<uint8_t>&) {
  // Written as count > size - offset so that offset plus count cannot wrap; the view points into
  // the shared bytes and scratch is unused.
  if (offset > bytes_->size() || count > bytes_->size() - offset) return {};
  return {bytes_->data() + offset, count};
}

std::span<const uint8_t> FileSource::bytesAt(uint64_t offset, size_t count,
                                             std::vector<uint8_t>& scratch) {
  if (offset > file_.size() || count > file_.size() - offset) return {};
  // The view is into scratch, so it stays valid only until scratch is next resized or reused.
  scratch.resize(count);
  file_.seek(offset);
  if (!file_.read(scratch.data(), count)) return {};
  return scratch;
}

ChunkWalker::ChunkWalker(const MovieHeader& header, MovieSource& source)
    : header_(header), source_(source) {
  rewind();
}

void ChunkWalker::rewind() {
  // The layout found by findLayout is kept; only the position and the remembered end or fault are
  // reset.
  position_ = header_.framesStart();
  finished_.reset();
}

Chunk ChunkWalker::fault(std::string message) {
  Chunk c;
  c.kind = Chunk::kFault;
  c.offset = position_;
  c.message = std::move(message);
  finished_ = c;
  return c;
}

bool ChunkWalker::findLayout() {
  // A short or failed read leaves zeros, which match neither layout, so next() faults.
  uint8_t first[14] = {};
  const uint64_t end = std::min(header_.framesEnd, source_.size());
  if (position_ < end) {
    const size_t have = size_t(std::min<uint64_t>(sizeof first, end - position_));
    auto bytes = source_.bytesAt(position_, have, scratch_);
    std::copy(bytes.begin(), bytes.end(), first);
  }
  // Byte 12 is tested first: a JPEG start there means 12-byte chunk headers, else a JPEG or PNG
  // start at byte 8 means 8-byte ones.
  if (first[12] == 0xFF && first[13] == 0xD8) {
    headerBytes_ = 12;
  } else if ((first[8] == 0xFF && first[9] == 0xD8) || (first[8] == 0x89 && first[9] == 0x50)) {
    headerBytes_ = 8;
  }
  return headerBytes_ != 0;
}

Chunk ChunkWalker::next() {
  if (finished_) return *finished_;
  if (headerBytes_ == 0 && !findLayout()) return fault(" CHUNK READ ERROR JPEG");
  const uint64_t end = std::min(header_.framesEnd, source_.size());
  while (true) {
    if (position_ >= end) {
      Chunk c;
      c.offset = position_;
      finished_ = c;
      return c;
    }
    // Near the end fewer bytes may be read; an EOF or idx1 id still ends the walk if its four
    // bytes are there, and other ids need the full chunk header.
    const size_t want = size_t(std::min<uint64_t>(uint64_t(headerBytes_), end - position_));
    auto head = source_.bytesAt(position_, want, scratch_);
    ByteReader r(head);
    const uint32_t id = r.readU32Le();
    auto chunkFault = [&] {
      return fault(" CHUNK READ ERROR " + fourccHex(id) + " " + std::to_string(position_));
    };
    if (id == fourcc("EOF ") || id == fourcc("idx1")) {
      Chunk c;
      c.id = id;
      c.offset = position_;
      finished_ = c;
      return c;
    }
    if (head.size() < size_t(headerBytes_)) return chunkFault();
    // The size is the word just before the data: bytes 4-7 in 8-byte headers, bytes 8-11 in
    // 12-byte ones.
    r.seek(size_t(headerBytes_ - 4));
    const uint32_t size = r.readU32Le();
    const uint64_t data = position_ + uint64_t(headerBytes_);
    // A chunk fits when its size is at most 64 MiB and its data ends by the frames' end; the
    // 64-bit sum cannot wrap.
    const bool fits = size <= kMaxFrameBytes && data + size <= end;
    if (header_.container == Container::Avi && (id == fourcc("JUNK") || id == fourcc("LIST"))) {
      // Padding and grouping lists inside the movi list: step over padding, into lists.
      if (id == fourcc("LIST")) {
        // Steps past the 4-byte list type to the first child, so nested chunks are walked as if
        // flat.
        position_ = data + 4;
        continue;
      }
      if (!fits) return chunkFault();
      position_ = data + size + (size & 1);
      continue;
    }
    // Any id other than 00dc, or a frame that does not fit, stops the walk with a message naming
    // the id and position.
    if (id != fourcc("00dc") || !fits) return chunkFault();
    Chunk c;
    c.kind = Chunk::kFrame;
    c.id = id;
    c.offset = position_;
    c.dataOffset = data;
    c.size = size;
    // Only AVI pads odd sizes; the engine container packs chunks back to back.
    position_ = data + size + (header_.paddedChunks && (size & 1) ? 1 : 0);
    return c;
  }
}

std::span<const uint8_t> ChunkWalker::data(const Chunk& chunk, std::vector<uint8_t>& scratch) {
  // Empty comes back both for size 0 and for a failed read; chunk.size tells them apart.
  if (chunk.kind != Chunk::kFrame || chunk.size == 0) return {};
  return source_.bytesAt(chunk.dataOffset, chunk.size, scratch);
}

}  // namespace tsumugi::movie
