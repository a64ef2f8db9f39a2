/*
 * Builds movie files from same-sized frames for the three containers the reader accepts.
 * writeMovie checks the frames and that exactly one of fps and duration is given, then calls one
 * writer per container: writeMjpg and writeAvi encode each frame into a 00dc chunk, and writeThor
 * wraps the Ogg Theora stream from encodeTheora in the engine's 44-byte header. Sizes known only
 * at the end are written as 0 first and patched in place with setU32, so the bytes are complete
 * only once a writer returns.
 */
#include "movie/movie_writer.h"

#include <theora/theoraenc.h>

#include <algorithm>
#include <cstring>

#include "image/codecs.h"

namespace tsumugi::movie {
namespace {

// Low byte first, as readU32Le reads it.
void putU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putFourcc(Bytes& out, const char (&text)[5]) {
  putU32(out, fourcc(text));
}
// Overwrites four bytes already in out; the caller must have reserved them.
void setU32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

Result<void> checkFrames(std::span<const ImagePtr> frames) {
  // Only the first frame is tested against 4096; every other frame must match its size exactly.
  if (frames.empty()) return Error{"no frames"};
  const int w = frames[0]->width, h = frames[0]->height;
  if (w > kMaxMovieSide || h > kMaxMovieSide) return Error{"frames are larger than 4096x4096"};
  for (const ImagePtr& f : frames) {
    if (f->width != w || f->height != h) return Error{"every frame must have the first one's size"};
  }
  return success();
}

Result<Bytes> encodeFrame(const Image& frame, FrameCoding coding, int quality) {
  // The pixels are copied into a new image of the same size, four bytes per pixel; PNG then takes
  // the frame's depth back, while JPEG always encodes 24 bits with quality held to 1..100.
  ImagePtr copy = makeImage(frame.width, frame.height, 24);
  if (!copy) return Error{"out of memory"};
  std::memcpy(copy->pixels, frame.pixels, size_t(frame.width) * size_t(frame.height) * 4);
  if (coding == FrameCoding::kPng) {
    copy->depth = frame.depth;
    return encodeImage(*copy, kSavePng, {frame.depth, 6, 0});
  }
  return encodeImage(*copy, kSaveJpeg, {24, std::clamp(quality, 1, 100), 0});
}

uint32_t durationOf(uint32_t frames, const MovieWriteOptions& o) {
  // A given duration wins; else frames*1000/fps in 64 bits, e.g. 48 frames at 24 fps give 2000 ms.
  // The max keeps fps 0 from dividing by zero.
  if (o.durationMs != 0) return o.durationMs;
  return uint32_t(uint64_t{frames} * 1000 / std::max<uint32_t>(1, o.fps));
}

// The engine's container: magic, size, duration, frame count, width, height and sound size in
// a 44-byte header, the sound, then the payload.
Bytes containerHeader(const char (&magic)[5], uint32_t frames, int w, int h,
                      const MovieWriteOptions& o) {
  // The size at byte 4 stays 0 until the writer appends the payload; the other offsets are the
  // ones readContainer reads.
  Bytes out(kContainerHeaderBytes, 0);
  setU32(out, 0, fourcc(magic));
  setU32(out, 20, durationOf(frames, o));
  setU32(out, 24, frames);
  setU32(out, 28, uint32_t(w));
  setU32(out, 32, uint32_t(h));
  setU32(out, 40, uint32_t(o.sound.size()));
  out.insert(out.end(), o.sound.begin(), o.sound.end());
  return out;
}

Result<Bytes> writeMjpg(std::span<const ImagePtr> frames, const MovieWriteOptions& o) {
  Bytes out =
      containerHeader("MJPG", uint32_t(frames.size()), frames[0]->width, frames[0]->height, o);
  // Each frame becomes a 00dc chunk with an 8-byte header and no pad byte, so the walker finds the
  // image at byte 8; a failing encode ends the whole write.
  for (const ImagePtr& f : frames) {
    auto data = encodeFrame(*f, o.coding, o.quality);
    if (!data) return Error{data.error()};
    putFourcc(out, "00dc");
    putU32(out, uint32_t(data->size()));
    out.insert(out.end(), data->begin(), data->end());
  }
  // An EOF chunk of size 0 ends the walk; the stored size then covers the whole file and serves as
  // the frames' end.
  putFourcc(out, "EOF ");
  putU32(out, 0);
  setU32(out, 4, uint32_t(out.size()));
  return out;
}

Result<Bytes> writeThor(std::span<const ImagePtr> frames, const MovieWriteOptions& o) {
  const uint32_t count = uint32_t(frames.size());
  // The rate goes to Theora as a fraction: 48 frames in 2000 ms give 48000/2000 = 24 fps; with fps
  // given it is fps/1.
  const uint32_t num = o.durationMs != 0 ? count * 1000 : o.fps;
  const uint32_t den = o.durationMs != 0 ? o.durationMs : 1;
  auto stream = encodeTheora(frames, num, den, o.quality);
  if (!stream) return Error{stream.error()};
  Bytes out = containerHeader("THOR", count, frames[0]->width, frames[0]->height, o);
  out.insert(out.end(), stream->begin(), stream->end());
  setU32(out, 4, uint32_t(out.size()));
  return out;
}

// AVI laid out as the engine has always read it: the header lists in the first 220 bytes (the
// video format's codec at byte 196), padding up to the movi list, whose data starts at 2048.
Result<Bytes> writeAvi(std::span<const ImagePtr> frames, const MovieWriteOptions& o) {
  // The AVI layout here has no room for sound, so one is refused rather than left out.
  if (!o.sound.empty()) return Error{"an AVI movie carries no embedded sound"};
  const uint32_t count = uint32_t(frames.size());
  const int w = frames[0]->width, h = frames[0]->height;
  // Same fraction as for Theora, stored as the stream's rate and scale so the reader's rate/scale
  // gives the fps back.
  const uint32_t rate = o.durationMs != 0 ? count * 1000 : o.fps;
  const uint32_t scale = o.durationMs != 0 ? o.durationMs : 1;
  Bytes out;
  putFourcc(out, "RIFF");
  putU32(out, 0);
  putFourcc(out, "AVI ");
  putFourcc(out, "LIST");
  // Fixed because every header chunk has a fixed size: 4 for the type, 64 for avih with its
  // header, 132 for the strl list.
  putU32(out, 200);
  putFourcc(out, "hdrl");
  putFourcc(out, "avih");
  putU32(out, 56);
  // Microseconds per frame: 40000 at 25 fps.
  putU32(out, uint32_t(uint64_t{scale} * 1000000 / std::max<uint32_t>(1, rate)));
  // The frame count lands at byte 16 of avih and the width and height at 32 and 36, where readAvi
  // looks.
  for (uint32_t v : {0u, 0u, 0x10u, count, 0u, 1u, 0u, uint32_t(w), uint32_t(h), 0u, 0u, 0u, 0u}) {
    putU32(out, v);
  }
  putFourcc(out, "LIST");
  putU32(out, 124);
  putFourcc(out, "strl");
  putFourcc(out, "strh");
  putU32(out, 64);
  putFourcc(out, "vids");
  putFourcc(out, "MJPG");
  // Scale and rate land at bytes 20 and 24 of strh.
  for (uint32_t v : {0u, 0u, 0u, scale, rate, 0u, count, 0u, 0xFFFFFFFFu, 0u}) putU32(out, v);
  out.resize(out.size() + 16, 0);  // the frame rectangle
  putFourcc(out, "strf");
  putU32(out, 40);
  for (uint32_t v : {40u, uint32_t(w), uint32_t(h), 0x00180001u}) putU32(out, v);
  // The compression field at byte 16 of the format, the codec readAvi checks.
  putFourcc(out, "MJPG");
  for (uint32_t v : {uint32_t(w * h * 3), 0u, 0u, 0u, 0u}) putU32(out, v);
  putFourcc(out, "JUNK");
  // The header chunks end at 220; JUNK fills to 2036, its size coming out as 1808, so the movi
  // list's first chunk starts at 2048.
  putU32(out, uint32_t(2036 - out.size() - 4));
  out.resize(2036, 0);
  putFourcc(out, "LIST");
  const size_t moviSize = out.size();
  putU32(out, 0);
  putFourcc(out, "movi");
  Bytes index;
  for (const ImagePtr& f : frames) {
    auto data = encodeFrame(*f, FrameCoding::kJpeg, o.quality);
    if (!data) return Error{data.error()};
    putFourcc(index, "00dc");
    putU32(index, 0x10);
    // Index offsets count from the movi type word, so the first frame's offset is 4.
    putU32(index, uint32_t(out.size() - (moviSize + 4)));
    putU32(index, uint32_t(data->size()));
    putFourcc(out, "00dc");
    putU32(out, uint32_t(data->size()));
    out.insert(out.end(), data->begin(), data->end());
    // Odd-sized frames get a pad byte, matching the reader's paddedChunks rule.
    if (data->size() & 1) out.push_back(0);
  }
  setU32(out, moviSize, uint32_t(out.size() - moviSize - 4));
  putFourcc(out, "idx1");
  putU32(out, uint32_t(index.size()));
  out.insert(out.end(), index.begin(), index.end());
  // The RIFF size excludes the 8-byte RIFF header itself.
  setU32(out, 4, uint32_t(out.size() - 8));
  return out;
}

// BT.601 studio range, the inverse of the player's conversion; chroma averaged over 2x2.
void fillPlanes(const Image& f, th_ycbcr_buffer planes) {
  // Planes are the frame size rounded up to 16; at() clamps to the last row and column, so the
  // padding repeats edge pixels.
  const int fw = planes[0].width, fh = planes[0].height;
  auto at = [&](int x, int y) {
    return f.pixels[size_t(std::min(y, f.height - 1)) * size_t(f.width) +
                    size_t(std::min(x, f.width - 1))];
  };
  for (int y = 0; y < fh; ++y) {
    for (int x = 0; x < fw; ++x) {
      const uint32_t p = at(x, y);
      // Red, green and blue come from the low 24 bits; white gives 16 + ((220*255+128)>>8) = 235,
      // black gives 16.
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      planes[0].data[y * planes[0].stride + x] =
          uint8_t(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
    }
  }
  for (int y = 0; y < fh / 2; ++y) {
    for (int x = 0; x < fw / 2; ++x) {
      int r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        const uint32_t p = at(2 * x + (k & 1), 2 * y + (k >> 1));
        r += (p >> 16) & 255;
        g += (p >> 8) & 255;
        b += p & 255;
      }
      // Each chroma sample averages a 2x2 block with rounding; for grey (r = g = b) both weight
      // sums are 0, giving 128.
      r = (r + 2) / 4, g = (g + 2) / 4, b = (b + 2) / 4;
      planes[1].data[y * planes[1].stride + x] =
          uint8_t(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
      planes[2].data[y * planes[2].stride + x] =
          uint8_t(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
    }
  }
}

struct OggOut {
  ogg_stream_state stream{};
  Bytes bytes;
  OggOut() { ogg_stream_init(&stream, 0x54484F52); }
  ~OggOut() { ogg_stream_clear(&stream); }
  void page(const ogg_page& p) {
    bytes.insert(bytes.end(), p.header, p.header + p.header_len);
    bytes.insert(bytes.end(), p.body, p.body + p.body_len);
  }
  // pageout emits only full pages; flush also forces out a partly filled one.
  void pages() {
    ogg_page p;
    while (ogg_stream_pageout(&stream, &p) > 0) page(p);
  }
  void flush() {
    ogg_page p;
    while (ogg_stream_flush(&stream, &p) > 0) page(p);
  }
};

}  // namespace

Result<Bytes> encodeTheora(std::span<const ImagePtr> frames, uint32_t fpsNumerator,
                           uint32_t fpsDenominator, int quality) {
  if (auto ok = checkFrames(frames); !ok) return Error{ok.error()};
  if (fpsNumerator == 0 || fpsDenominator == 0) return Error{"the frame rate is 0"};
  const int w = frames[0]->width, h = frames[0]->height;
  th_info info;
  th_info_init(&info);
  // Coded frames are padded to multiples of 16: 100x75 is coded as 112x80 with the picture kept at
  // 100x75.
  info.frame_width = uint32_t((w + 15) & ~15);
  info.frame_height = uint32_t((h + 15) & ~15);
  info.pic_width = uint32_t(w);
  info.pic_height = uint32_t(h);
  info.fps_numerator = fpsNumerator;
  info.fps_denominator = fpsDenominator;
  info.aspect_numerator = info.aspect_denominator = 1;
  info.colorspace = TH_CS_UNSPECIFIED;
  info.pixel_fmt = TH_PF_420;
  // Quality 0..100 maps to 0..63: 80 gives 80*63/100 = 50.
  info.quality = std::clamp(quality * 63 / 100, 0, 63);
  info.keyframe_granule_shift = 6;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  th_info_clear(&info);
  if (encoder == nullptr) return Error{"the Theora encoder refused the picture size or rate"};
  OggOut ogg;
  th_comment comment;
  th_comment_init(&comment);
  ogg_packet packet;
  bool first = true;
  // Header packets come first, flushed so that the frame packets start on a fresh page.
  while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
    ogg_stream_packetin(&ogg.stream, &packet);
    if (first) ogg.flush();  // the identification header alone on the first page
    first = false;
  }
  th_comment_clear(&comment);
  ogg.flush();
  // Y is full size; Cb and Cr are halved in each direction for 4:2:0.
  const int fw = (w + 15) & ~15, fh = (h + 15) & ~15;
  std::vector<uint8_t> y(size_t(fw) * fh), cb(size_t(fw / 2) * (fh / 2)), cr(cb.size());
  th_ycbcr_buffer planes = {{fw, fh, fw, y.data()},
                            {fw / 2, fh / 2, fw / 2, cb.data()},
                            {fw / 2, fh / 2, fw / 2, cr.data()}};
  bool failed = false;
  for (size_t i = 0; i < frames.size() && !failed; ++i) {
    fillPlanes(*frames[i], planes);
    if (th_encode_ycbcr_in(encoder, planes) != 0) failed = true;
    // The last frame carries the end flag so its packet closes the stream.
    const int last = i + 1 == frames.size() ? 1 : 0;
    while (!failed && th_encode_packetout(encoder, last, &packet) > 0) {
      ogg_stream_packetin(&ogg.stream, &packet);
      ogg.pages();
    }
  }
  th_encode_free(encoder);
  if (failed) return Error{"the Theora encoder refused a frame"};
  // The final flush writes the last partly filled page.
  ogg.flush();
  return std::move(ogg.bytes);
}

Result<Bytes> writeMovie(std::span<const ImagePtr> frames, const MovieWriteOptions& options) {
  if (auto ok = checkFrames(frames); !ok) return Error{ok.error()};
  // Both or neither of fps and durationMs non-zero are refused.
  if ((options.fps == 0) == (options.durationMs == 0)) {
    return Error{"give either frames per second or a duration"};
  }
  switch (options.container) {
    case Container::Mjpg:
      return writeMjpg(frames, options);
    case Container::Thor:
      return writeThor(frames, options);
    case Container::Avi:
      return writeAvi(frames, options);
  }
  return Error{"unknown container"};
}

}  // namespace tsumugi::movie
