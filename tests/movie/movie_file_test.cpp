// The movie containers: headers as written by the authoring code and as damaged files have
// them, the chunk walk with its layouts and faults, the Theora stream, and the YUV converter
// held to its portable reference.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "image/codecs.h"
#include "movie/movie_file.h"
#include "movie/movie_writer.h"
#include "movie/theora_reader.h"
#include "movie/yuv_convert.h"
#include "platform/text_edge.h"

namespace tsumugi::movie {
namespace {

// Frame i of a small test movie: a plain colour per frame, with four white rows at the top and
// four black ones at the bottom so that orientation shows.
std::vector<ImagePtr> testFrames(int count, int w = 64, int h = 48) {
  // Five colours repeat through the frames by index modulo 5, so frames 0 and 5 are the same
  // colour; each pixel carries an alpha byte of 0xFF even though the image is made with 24 bits.
  const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
  std::vector<ImagePtr> frames;
  for (int i = 0; i < count; ++i) {
    ImagePtr f = makeImage(w, h, 24);
    for (int p = 0; p < w * h; ++p) f->pixels[p] = colours[i % 5];
    // The first w*4 pixels are the top four rows, and (h-4)*w is the start of the fourth row from
    // the bottom; with 64x48 that is pixel 2816.
    for (int x = 0; x < w * 4; ++x) {
      f->pixels[x] = 0xFFFFFFFF;
      f->pixels[size_t(h - 4) * w + x] = 0xFF000000;
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

Bytes movieOf(Container c, int frames, uint32_t fps, std::span<const uint8_t> sound = {},
              FrameCoding coding = FrameCoding::kJpeg) {
  MovieWriteOptions o;
  o.container = c;
  o.fps = fps;
  o.sound = sound;
  o.coding = coding;
  // On failure this records a non-fatal failure and returns an empty buffer, so the test fails
  // where the header is read rather than crashing here.
  auto bytes = writeMovie(testFrames(frames), o);
  EXPECT_TRUE(bytes.ok()) << (bytes ? "" : bytes.error());
  return bytes ? *bytes : Bytes{};
}

HeaderRead headerOf(const Bytes& b, uint32_t fps = 0) {
  // Only the first kHeaderWindow bytes are passed, along with the full file size, so the header
  // must be parsed from that window alone; a non-zero fps replaces the file's own rate.
  return readMovieHeader(std::span(b).first(std::min(b.size(), kHeaderWindow)), b.size(), fps);
}

void setU32(Bytes& b, size_t at, uint32_t v) {
  // Writes v little-endian, lowest byte first, into the four bytes at the given offset.
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::string utf8(const std::string& engine) {
  return platform::engineToUtf8(engine);
}

// Holds the frame chunks in the order the walker gave them, and the first chunk that was not a
// frame (end or fault).
struct Walk {
  std::vector<Chunk> frames;
  Chunk last;
};
Walk walk(const Bytes& b) {
  HeaderRead r = headerOf(b);
  EXPECT_TRUE(r.header.has_value()) << r.fault.reason;
  Walk w;
  if (!r.header) return w;
  MemorySource source(std::make_shared<const Bytes>(b));
  ChunkWalker walker(*r.header, source);
  // The guard caps the walk at 1000 chunks, so a walker that never returns a non-frame chunk ends
  // the test instead of hanging it.
  for (int guard = 0; guard < 1000; ++guard) {
    Chunk c = walker.next();
    if (c.kind != Chunk::kFrame) {
      w.last = c;
      break;
    }
    w.frames.push_back(c);
  }
  return w;
}

TEST(MovieHeader, EachContainerReadsBackWhatWasWritten) {
  const uint8_t sound[] = {'O', 'g', 'g', 'S', 1, 2, 3};
  struct Case {
    Container c;
    std::span<const uint8_t> sound;
  } cases[] = {{Container::Mjpg, sound}, {Container::Thor, sound}, {Container::Avi, {}}};
  for (const Case& k : cases) {
    Bytes b = movieOf(k.c, 5, 10, k.sound);
    HeaderRead r = headerOf(b);
    ASSERT_TRUE(r.header) << r.fault.reason;
    const MovieHeader& h = *r.header;
    EXPECT_EQ(h.container, k.c);
    EXPECT_EQ(h.frameCount, 5u);
    // Five frames at 10 fps last 5 * 1000 / 10 = 500 ms; with 25 fps from the caller, the next
    // check expects 5 * 1000 / 25 = 200 ms.
    EXPECT_EQ(h.durationMs, 500u);
    EXPECT_EQ(h.width, 64);
    EXPECT_EQ(h.height, 48);
    EXPECT_EQ(h.soundSize, k.sound.size());
    // Written AVI files put their frame data at 2048, and the other containers put it right after
    // a 44-byte header.
    EXPECT_EQ(h.dataOffset, k.c == Container::Avi ? 2048u : 44u);
    // A rate given by the caller replaces the file's.
    EXPECT_EQ(headerOf(b, 25).header->durationMs, 200u);
  }
}

TEST(MovieHeader, ImpossibleFieldsAreRefusedWithTheFormatMessage) {
  const Bytes good = movieOf(Container::Mjpg, 3, 10);
  struct Case {
    size_t at;
    uint32_t value;
  } cases[] = {
      {20, 0}, {24, 0},      {24, 0xFFFFFFFF}, {28, 0},        {28, 4097},      {28, 0xFFFFFFFF},
      {32, 0}, {32, 100000}, {40, 0xFFFFFFFF}, {40, 1u << 20}, {4, 0xFFFFFFFF}, {4, 10},
  };
  // Each case damages one 32-bit field of a valid three-frame file; every one must be refused,
  // with the same message and a non-empty reason.
  for (const Case& k : cases) {
    Bytes b = good;
    setU32(b, k.at, k.value);
    HeaderRead r = headerOf(b);
    EXPECT_FALSE(r.header) << "field at " << k.at << " = " << k.value;
    EXPECT_EQ(utf8(r.fault.message), " 動画形式が不正です 47504A4D") << k.at;
    EXPECT_FALSE(r.fault.reason.empty());
  }
  // A rate from the caller stands in for a duration of 0.
  Bytes b = good;
  // With no caller rate this zero is one of the refused cases above; passing 30 fps makes the same
  // bytes acceptable.
  setU32(b, 20, 0);
  EXPECT_TRUE(headerOf(b, 30).header);
}

TEST(MovieHeader, UnknownMagicAndForeignAviCodecsAreNamed) {
  Bytes b = movieOf(Container::Mjpg, 1, 10);
  // Replacing the four-byte magic makes the message carry a hex code, which the expected string
  // below spells out in full.
  std::memcpy(b.data(), "XYZW", 4);
  EXPECT_EQ(utf8(headerOf(b).fault.message), " 動画形式が不正です 575A5958");

  Bytes avi = movieOf(Container::Avi, 2, 10);
  std::memcpy(avi.data() + 196, "XVID", 4);
  EXPECT_EQ(utf8(headerOf(avi).fault.message), " 非対応のAVI形式が不正です 44495658");

  Bytes noRate = movieOf(Container::Avi, 2, 10);
  // Without a caller rate this file is refused, and with a caller rate of 12 it is accepted.
  setU32(noRate, 132, 0);
  EXPECT_FALSE(headerOf(noRate).header);
  EXPECT_TRUE(headerOf(noRate, 12).header);

  // A magic with nothing after it, and an empty buffer, both give no header.
  EXPECT_FALSE(headerOf(Bytes{'M', 'J', 'P', 'G'}).header);
  EXPECT_FALSE(headerOf(Bytes{}).header);
}

TEST(MovieHeader, AviIsWalkedByItsChunksNotByFixedOffsets) {
  // A compact AVI: no padding, a 56-byte stream header, an unknown chunk in the header list and
  // odd frame sizes with their pad bytes; the movi data starts far from 2048.
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xD9, 0x00};  // 5 bytes: odd
  auto u32 = [](Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  // Appends the four characters of s as a chunk identifier, with no terminator.
  auto cc = [&](Bytes& b, const char* s) { b.insert(b.end(), s, s + 4); };
  Bytes avih;
  for (uint32_t v : {0u, 0u, 0u, 0u, 3u, 0u, 1u, 0u, 32u, 16u, 0u, 0u, 0u, 0u}) u32(avih, v);
  Bytes strh;
  cc(strh, "vids");
  cc(strh, "MJPG");
  for (uint32_t v : {0u, 0u, 0u, 1u, 15u, 0u, 3u, 0u, 0u, 0u}) u32(strh, v);
  u32(strh, 0);
  u32(strh, 0);
  Bytes strf;
  for (uint32_t v : {40u, 32u, 16u, 0x00180001u}) u32(strf, v);
  cc(strf, "MJPG");
  for (int i = 0; i < 5; ++i) u32(strf, 0);
  Bytes strl;
  cc(strl, "strl");
  cc(strl, "strh"), u32(strl, uint32_t(strh.size())),
      strl.insert(strl.end(), strh.begin(), strh.end());
  cc(strl, "strf"), u32(strl, uint32_t(strf.size())),
      strl.insert(strl.end(), strf.begin(), strf.end());
  Bytes hdrl;
  cc(hdrl, "hdrl");
  cc(hdrl, "avih"), u32(hdrl, 56), hdrl.insert(hdrl.end(), avih.begin(), avih.end());
  // A three-byte payload plus one pad byte, so the walk must round odd sizes up to even to reach
  // the LIST that follows.
  cc(hdrl, "zzzz"), u32(hdrl, 3), hdrl.insert(hdrl.end(), {1, 2, 3, 0});
  cc(hdrl, "LIST"), u32(hdrl, uint32_t(strl.size())),
      hdrl.insert(hdrl.end(), strl.begin(), strl.end());
  Bytes movi;
  cc(movi, "movi");
  for (int i = 0; i < 3; ++i) {
    cc(movi, "00dc"), u32(movi, 5), movi.insert(movi.end(), jpeg.begin(), jpeg.end());
    // The pad byte is not counted in the chunk size of 5.
    movi.push_back(0);  // pad byte
  }
  Bytes b;
  cc(b, "RIFF"), u32(b, 0), cc(b, "AVI ");
  cc(b, "LIST"), u32(b, uint32_t(hdrl.size())), b.insert(b.end(), hdrl.begin(), hdrl.end());
  // The offset just past the LIST identifier, its size and the word movi, which is where the first
  // 00dc chunk begins.
  const size_t moviAt = b.size() + 8 + 4;
  cc(b, "LIST"), u32(b, uint32_t(movi.size())), b.insert(b.end(), movi.begin(), movi.end());
  // The RIFF size counts everything after its own eight-byte header.
  setU32(b, 4, uint32_t(b.size() - 8));
  HeaderRead r = headerOf(b);
  ASSERT_TRUE(r.header) << r.fault.reason;
  EXPECT_EQ(r.header->dataOffset, moviAt);
  EXPECT_EQ(r.header->durationMs, 200u);
  EXPECT_EQ(r.header->width, 32);
  Walk w = walk(b);
  ASSERT_EQ(w.frames.size(), 3u);
  // Each frame chunk takes 8 header bytes + 5 data bytes + 1 pad = 14, so the second frame's data
  // begins 14 + 8 bytes after moviAt.
  EXPECT_EQ(w.frames[1].dataOffset, moviAt + 14 + 8);
  EXPECT_EQ(w.last.kind, Chunk::kEnd);
}

TEST(ChunkWalk, FramesOfEveryLayoutAreFound) {
  Walk jpeg = walk(movieOf(Container::Mjpg, 4, 10));
  EXPECT_EQ(jpeg.frames.size(), 4u);
  EXPECT_EQ(jpeg.last.kind, Chunk::kEnd);
  EXPECT_EQ(jpeg.last.id, fourcc("EOF "));
  Walk png = walk(movieOf(Container::Mjpg, 3, 10, {}, FrameCoding::kPng));
  EXPECT_EQ(png.frames.size(), 3u);
  Walk avi = walk(movieOf(Container::Avi, 3, 10));
  EXPECT_EQ(avi.frames.size(), 3u);
  EXPECT_EQ(avi.last.kind, Chunk::kEnd);  // the movi list ends before the index

  // The 12-byte layout: four bytes between the identifier and the size.
  Bytes b = movieOf(Container::Mjpg, 1, 10);
  // The first 44 bytes are copied unchanged, then the first chunk's identifier at 44, four filler
  // bytes, its size from 48 and its data, so the data moves from 52 to 56.
  Bytes twelve(b.begin(), b.begin() + 44);
  const uint32_t size =
      uint32_t(b[48]) | uint32_t(b[49]) << 8 | uint32_t(b[50]) << 16 | uint32_t(b[51]) << 24;
  twelve.insert(twelve.end(), b.begin() + 44, b.begin() + 48);
  twelve.insert(twelve.end(), {9, 9, 9, 9});
  twelve.insert(twelve.end(), b.begin() + 48, b.begin() + 52 + size);
  // A 12-byte end chunk in the same layout: the identifier, four filler bytes and a zero size.
  twelve.insert(twelve.end(), {'E', 'O', 'F', ' ', 0, 0, 0, 0, 0, 0, 0, 0});
  setU32(twelve, 4, uint32_t(twelve.size()));
  Walk w = walk(twelve);
  ASSERT_EQ(w.frames.size(), 1u);
  EXPECT_EQ(w.frames[0].dataOffset, 56u);
  EXPECT_EQ(w.frames[0].size, size);
}

TEST(ChunkWalk, DamagedChunksStopWithTheChunkMessage) {
  const Bytes good = movieOf(Container::Mjpg, 3, 10);
  // The first chunk's size is read from its low three bytes at 48, and the second chunk's
  // identifier sits at 52 + that size.
  const uint32_t first = uint32_t(good[48]) | uint32_t(good[49]) << 8 | uint32_t(good[50]) << 16;
  const size_t second = 52 + first;
  struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;
    size_t framesBefore;
    std::string message;
  } cases[] = {
      {"first chunk not a picture", [](Bytes& b) { b[52] = 0; }, 0, " CHUNK READ ERROR JPEG"},
      {"unknown identifier", [&](Bytes& b) { std::memcpy(b.data() + second, "01wb", 4); }, 1,
       " CHUNK READ ERROR 62773130 " + std::to_string(second)},
      {"size past the end", [&](Bytes& b) { setU32(b, second + 4, 0x7FFFFFF0); }, 1,
       " CHUNK READ ERROR 63643030 " + std::to_string(second)},
      {"truncated chunk",
       [&](Bytes& b) {
         // Cutting the file 20 bytes into the second chunk, and rewriting the size field at offset
         // 4 to match, leaves the header valid and puts the fault on the chunk alone.
         b.resize(second + 20);
         setU32(b, 4, uint32_t(b.size()));
       },
       1, " CHUNK READ ERROR 63643030 " + std::to_string(second)},
      {"odd size is not padded in the engine's container",
       [&](Bytes& b) {
         // One byte more in the first chunk's size: the next chunk is then read one byte on.
         setU32(b, 48, first + 1);
       },
       1, ""},
  };
  for (const Case& k : cases) {
    Bytes b = good;
    k.damage(b);
    Walk w = walk(b);
    EXPECT_EQ(w.frames.size(), k.framesBefore) << k.name;
    EXPECT_EQ(w.last.kind, Chunk::kFault) << k.name;
    // An empty expected message means only the fault kind and the frame count are checked.
    if (!k.message.empty()) {
      EXPECT_EQ(w.last.message, k.message) << k.name;
    }
  }
}

TEST(ChunkWalk, FileSourceReadsTheSameChunks) {
  // The walker reads a loose file through its bounded reader just as it reads memory.
  const Bytes b = movieOf(Container::Avi, 3, 10);
  char path[] = "/tmp/tsumugi_movie_XXXXXX";
  // mkstemp replaces the XXXXXX in place, and the changed path is used later to reopen and remove
  // the file.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, b.data(), b.size()), ssize_t(b.size()));
  close(fd);
  std::FILE* f = std::fopen(path, "rb");
  ASSERT_NE(f, nullptr);
  // The file is read from offset 0 for exactly the length of the movie.
  FileSource source(ResourceFile(f, 0, b.size()));
  MovieHeader h = *headerOf(b).header;
  ChunkWalker walker(h, source);
  std::vector<uint8_t> scratch;
  Walk memory = walk(b);
  // The walk over memory gives the expected offsets, and each chunk's data from the file must
  // match the original bytes at that offset.
  for (const Chunk& expected : memory.frames) {
    Chunk c = walker.next();
    ASSERT_EQ(c.kind, Chunk::kFrame);
    EXPECT_EQ(c.dataOffset, expected.dataOffset);
    auto data = walker.data(c, scratch);
    ASSERT_EQ(data.size(), c.size);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), b.begin() + long(c.dataOffset)));
  }
  EXPECT_EQ(walker.next().kind, Chunk::kEnd);
  std::remove(path);
}

TEST(TheoraStream, FramesComeBackUprightAndInOrder) {
  MovieWriteOptions o;
  o.container = Container::Thor;
  o.fps = 10;
  o.quality = 100;
  auto frames = testFrames(5, 80, 50);  // not a multiple of 16: the picture is cropped
  auto bytes = writeMovie(frames, o);
  ASSERT_TRUE(bytes);
  MovieHeader h = *headerOf(*bytes).header;
  MemorySource source(std::make_shared<const Bytes>(*bytes));
  auto reader = TheoraReader::open(h, source);
  ASSERT_TRUE(reader) << reader.error();
  // The output is 80 pixels wide, so row r starts at 80 * r.
  std::vector<uint32_t> out(80 * 50);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ((*reader)->decodeNext(), TheoraReader::kFrame) << i;
      convertYuv((*reader)->frame(), out.data(), 80);
      // Each colour channel may be off by at most 24 after lossy coding, and alpha must be exactly
      // 255.
      auto near = [](uint32_t a, uint32_t b) {
        for (int s = 0; s < 24; s += 8) {
          if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > 24) return false;
        }
        return (a >> 24) == 255;
      };
      // The middle pixel (40, 25) shows the frame colour; row 0 must be white and row 49 black, so
      // a frame turned upside down fails.
      EXPECT_TRUE(near(out[80 * 25 + 40], frames[size_t(i)]->pixels[80 * 25 + 40]))
          << std::hex << out[80 * 25 + 40] << " frame " << i;
      EXPECT_TRUE(near(out[40], 0xFFFFFFFF)) << std::hex << out[40];
      EXPECT_TRUE(near(out[80 * 49 + 40], 0xFF000000)) << std::hex << out[80 * 49 + 40];
    }
    EXPECT_EQ((*reader)->decodeNext(), TheoraReader::kEnd);
    // The second pass checks that, after rewind, the same five frames come back in the same order
    // and the stream ends again.
    ASSERT_TRUE((*reader)->rewind());
  }
}

TEST(TheoraStream, APayloadThatIsNotTheoraIsRefused) {
  Bytes b = movieOf(Container::Mjpg, 2, 10);
  // The header now parses as a Theora movie, but its payload is JPEG frames, so opening the reader
  // must fail.
  std::memcpy(b.data(), "THOR", 4);
  MovieHeader h = *headerOf(b).header;
  MemorySource source(std::make_shared<const Bytes>(b));
  EXPECT_FALSE(TheoraReader::open(h, source));
  // A Theora stream of another picture size than the header's.
  Bytes thor = movieOf(Container::Thor, 2, 10);
  // Only the header field is changed, so it no longer agrees with the picture size inside the
  // stream.
  setU32(thor, 28, 32);
  MovieHeader h2 = *headerOf(thor).header;
  MemorySource source2(std::make_shared<const Bytes>(thor));
  EXPECT_FALSE(TheoraReader::open(h2, source2));
}

TEST(YuvConvert, StudioRangeEndsAndPrimaries) {
  struct Case {
    uint8_t y, u, v;
    uint32_t rgb;
  } cases[] = {
      {16, 128, 128, 0xFF000000},  {235, 128, 128, 0xFFFFFFFF}, {0, 128, 128, 0xFF000000},
      {255, 128, 128, 0xFFFFFFFF}, {81, 90, 240, 0xFFFF0000},   {145, 54, 34, 0xFF00FF00},
      {41, 240, 110, 0xFF0000FF},  {255, 255, 255, 0xFFFF7FFF}, {0, 0, 0, 0xFF008700},
  };
  for (const Case& k : cases) {
    // Eight luma samples in one row, with four samples in each chroma plane, so the whole row is
    // one flat colour.
    uint8_t y[8], u[4], v[4];
    std::memset(y, k.y, 8);
    std::memset(u, k.u, 4);
    std::memset(v, k.v, 4);
    YuvFrame f;
    f.planes[0] = y, f.planes[1] = u, f.planes[2] = v;
    f.strides[0] = 8, f.strides[1] = f.strides[2] = 4;
    f.width = 8, f.height = 1;
    uint32_t out[8];
    convertYuv(f, out, 8);
    for (uint32_t p : out) {
      for (int s = 0; s < 24; s += 8) {
        // Each channel may be off by 2, which allows for rounding in the conversion.
        EXPECT_NEAR(int((p >> s) & 255), int((k.rgb >> s) & 255), 2)
            << std::hex << p << " for " << std::dec << int(k.y) << "," << int(k.u) << ","
            << int(k.v);
      }
      EXPECT_EQ(p >> 24, 255u);
    }
  }
}

TEST(YuvConvert, ChosenConverterMatchesThePortableOneByteForByte) {
  // The fixed seed makes the random planes the same on every run.
  std::mt19937 random(7);
  for (ChromaLayout layout : {ChromaLayout::k420, ChromaLayout::k422, ChromaLayout::k444}) {
    for (int px : {0, 1, 2, 3}) {
      const int fw = 64, fh = 40;
      // The chroma planes are half width for 4:2:0 and 4:2:2 and half height for 4:2:0 only; with
      // 64x40 that gives 32x20, 32x40 and 64x40.
      const int cw = layout == ChromaLayout::k444 ? fw : fw / 2;
      const int ch = layout == ChromaLayout::k420 ? fh / 2 : fh;
      std::vector<uint8_t> y(size_t(fw) * fh), u(size_t(cw) * ch), v(u.size());
      for (auto* plane : {&y, &u, &v}) {
        for (uint8_t& b : *plane) b = uint8_t(random());
      }
      YuvFrame f;
      f.planes[0] = y.data(), f.planes[1] = u.data(), f.planes[2] = v.data();
      f.strides[0] = fw, f.strides[1] = f.strides[2] = cw;
      f.layout = layout;
      f.pictureX = px, f.pictureY = px;
      // Offsets 0 to 3 include odd starts that split a chroma sample, and shrinking the size by
      // the offset keeps the picture inside the planes; px = 3 gives 58x36.
      f.width = fw - px - 3, f.height = fh - px - 1;
      std::vector<uint32_t> fast(size_t(f.width) * f.height), reference(fast.size());
      // Both converters write rows of f.width pixels, and the outputs must be equal byte for byte;
      // the failure message names the converter that was chosen.
      convertYuv(f, fast.data(), f.width);
      convertYuvPortable(f, reference.data(), f.width);
      EXPECT_EQ(fast, reference) << "layout " << int(layout) << " offset " << px << " with "
                                 << yuvConverterName();
    }
  }
}

}  // namespace
}  // namespace tsumugi::movie
