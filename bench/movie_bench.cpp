// Movie frames through the engine's frame sequence against plain library code, in the same run on
// the same 1280x720 movies: a Motion-JPEG frame decoded and uploaded (against libjpeg-turbo and a
// texture write), a Theora frame decoded, converted and uploaded (against libtheora, a plain C
// conversion and the same texture write), and 30 s of Theora at 30 fps played through the frame
// update at 60 presents a second (CPU time, against decoding the same frames alone).
#include <benchmark/benchmark.h>
#include <theora/theoradec.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "core/process_state.h"
#include "gl_probe.h"
#include "graphics/sprite_gpu.h"
#include "movie/frame_sequence.h"
#include "movie/movie_writer.h"
#include "movie/theora_reader.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "reference.h"

namespace {

using namespace tsumugi;
using namespace tsumugi::movie;
namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;

ImagePtr frame(int i) {
  ImagePtr image = makeImage(kWidth, kHeight, 24);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double fx = double(x) / kWidth, fy = double(y) / kHeight, t = i * 0.05;
      const uint32_t r = uint32_t(128 + 100 * std::sin(fx * 7 + t));
      const uint32_t g = uint32_t(128 + 90 * std::cos(fy * 9 - t));
      const uint32_t b = uint32_t(255 * fx * fy);
      image->pixels[size_t(y) * kWidth + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  return image;
}

// The benchmark movies, written once into a folder that the engine's loader reads from.
const fs::path& movieFolder() {
  static fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("tsumugi_movie_bench_" + std::to_string(getpid()));
    fs::create_directories(f);
    std::vector<ImagePtr> frames;
    for (int i = 0; i < 60; ++i) frames.push_back(frame(i));
    MovieWriteOptions o;
    o.fps = 30;
    o.container = Container::Mjpg;
    (void)platform::writeFileAtomic(f / "m.mjpg", *writeMovie(frames, o));
    o.container = Container::Thor;
    o.quality = 60;
    (void)platform::writeFileAtomic(f / "m.thor", *writeMovie(frames, o));
    return f;
  }();
  return folder;
}

Bytes movieBytes(const char* name) {
  return *platform::readWholeFile(movieFolder() / name);
}

// A texture of the movie's size to upload into, as a sprite slot holds it.
graphics::GpuImage target() {
  bench::glBenchWindow();
  ImagePtr blank = makeImage(kWidth, kHeight, 32);
  return *graphics::uploadImage(*blank);
}

// The engine: a frame sequence stepped by the fixed clock one frame duration per iteration,
// each due frame uploaded into the sprite's texture.
void runSequence(benchmark::State& state, const char* file, int kind, uint32_t stepMs) {
  graphics::GpuImage texture = target();
  core::programFolder = movieFolder();
  platform::useFixedClock(1000);
  SequenceRequest r;
  r.fileName = file;
  r.kind = kind;
  r.loops = 0;
  auto seq = FrameSequence::open(r);
  if (!seq) {
    state.SkipWithError("the movie does not open");
    return;
  }
  (*seq)->begin(1000);
  uint32_t now = 1000;
  for (auto _ : state) {
    FrameSequence::Shown shown;
    (*seq)->update(now, false, shown);
    if (shown.frame) (void)graphics::rewriteImage(texture, *shown.frame);
    graphics::gpu::finish();
    now += stepMs;
  }
  (*seq)->stop();
  platform::useRealClock();
  graphics::releaseImage(texture);
}

void BM_MovieMjpegFrameEngine(benchmark::State& state) {
  runSequence(state, "m.mjpg", 1, 34);
}

// libjpeg-turbo straight into 32-bit pixels, and the same texture write.
void BM_MovieMjpegFramePlain(benchmark::State& state) {
  graphics::GpuImage texture = target();
  const Bytes movie = movieBytes("m.mjpg");
  std::vector<std::pair<size_t, size_t>> chunks;
  for (size_t at = 44; at + 8 <= movie.size();) {
    const uint32_t size = uint32_t(movie[at + 4]) | uint32_t(movie[at + 5]) << 8 |
                          uint32_t(movie[at + 6]) << 16 | uint32_t(movie[at + 7]) << 24;
    if (size == 0) break;
    chunks.push_back({at + 8, size});
    at += 8 + size;
  }
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  size_t next = 0;
  for (auto _ : state) {
    auto [offset, size] = chunks[next++ % chunks.size()];
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, movie.data() + offset, (unsigned long)size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row =
          reinterpret_cast<JSAMPROW>(pixels.data() + size_t(info.output_scanline) * kWidth);
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    (void)graphics::gpu::writeTexture(texture.texture, {0, 0, kWidth, kHeight},
                                      graphics::gpu::Pixels::Argb32, pixels.data());
    graphics::gpu::finish();
  }
  graphics::releaseImage(texture);
}

void BM_MovieTheoraFrameEngine(benchmark::State& state) {
  runSequence(state, "m.thor", 4, 34);
}

// The Theora packets of the movie, read once with libogg.
std::vector<Bytes> theoraPackets(th_info& info, th_setup_info*& setup) {
  const Bytes movie = movieBytes("m.thor");
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, long(movie.size() - 44));
  std::memcpy(buffer, movie.data() + 44, movie.size() - 44);
  ogg_sync_wrote(&sync, long(movie.size() - 44));
  ogg_stream_state stream;
  bool haveStream = false;
  th_comment comment;
  th_comment_init(&comment);
  std::vector<Bytes> packets;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!haveStream) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      haveStream = true;
    }
    ogg_stream_pagein(&stream, &page);
    ogg_packet p;
    while (ogg_stream_packetout(&stream, &p) == 1) {
      if (th_decode_headerin(&info, &comment, &setup, &p) > 0) continue;
      packets.emplace_back(p.packet, p.packet + p.bytes);
    }
  }
  th_comment_clear(&comment);
  if (haveStream) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return packets;
}

// The plain conversion: BT.601 studio range in floating point, one pixel at a time.
void convertPlain(const th_ycbcr_buffer b, uint32_t* out) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double Y = 1.164 * (b[0].data[y * b[0].stride + x] - 16);
      const double U = b[1].data[(y / 2) * b[1].stride + x / 2] - 128;
      const double V = b[2].data[(y / 2) * b[2].stride + x / 2] - 128;
      auto c = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 255.0))); };
      out[size_t(y) * kWidth + x] = 0xFF000000u | c(Y + 1.596 * V) << 16 |
                                    c(Y - 0.391 * U - 0.813 * V) << 8 | c(Y + 2.018 * U);
    }
  }
}

void BM_MovieTheoraFramePlain(benchmark::State& state) {
  graphics::GpuImage texture = target();
  th_info info;
  th_info_init(&info);
  th_setup_info* setup = nullptr;
  std::vector<Bytes> packets = theoraPackets(info, setup);
  th_dec_ctx* decoder = th_decode_alloc(&info, setup);
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  size_t next = 0;
  for (auto _ : state) {
    Bytes& data = packets[next++ % packets.size()];
    ogg_packet p{};
    p.packet = data.data();
    p.bytes = long(data.size());
    ogg_int64_t granule;
    th_decode_packetin(decoder, &p, &granule);
    th_ycbcr_buffer planes;
    th_decode_ycbcr_out(decoder, planes);
    convertPlain(planes, pixels.data());
    (void)graphics::gpu::writeTexture(texture.texture, {0, 0, kWidth, kHeight},
                                      graphics::gpu::Pixels::Argb32, pixels.data());
    graphics::gpu::finish();
  }
  th_decode_free(decoder);
  th_setup_free(setup);
  th_info_clear(&info);
  graphics::releaseImage(texture);
}

// 30 s at 30 fps shown by 1800 frame updates of 16-17 ms (the 60-frame movie loops 15 times).
void BM_MovieTheoraPlayback30s(benchmark::State& state) {
  graphics::GpuImage texture = target();
  core::programFolder = movieFolder();
  for (auto _ : state) {
    platform::useFixedClock(1000);
    SequenceRequest r;
    r.fileName = "m.thor";
    r.kind = 4;
    r.loops = 0;
    auto seq = FrameSequence::open(r);
    (*seq)->begin(1000);
    for (int i = 0; i < 1800; ++i) {
      FrameSequence::Shown shown;
      (*seq)->update(1000 + uint32_t(i * 50 / 3), false, shown);
      if (shown.frame) (void)graphics::rewriteImage(texture, *shown.frame);
    }
    graphics::gpu::finish();
    (*seq)->stop();
    platform::useRealClock();
  }
  graphics::releaseImage(texture);
}

// The same 900 frames decoded alone, through the same reader.
void BM_MovieTheoraDecode30s(benchmark::State& state) {
  auto bytes = std::make_shared<const Bytes>(movieBytes("m.thor"));
  const HeaderRead read = readMovieHeader(*bytes, bytes->size());
  MemorySource source(bytes);
  for (auto _ : state) {
    auto reader = TheoraReader::open(*read.header, source);
    for (int pass = 0; pass < 15; ++pass) {
      while ((*reader)->decodeNext() == TheoraReader::kFrame) {
      }
      (*reader)->rewind();
    }
  }
}

BENCHMARK(BM_MovieMjpegFramePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieMjpegFrameEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieTheoraFramePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieTheoraFrameEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieTheoraDecode30s)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_MovieTheoraPlayback30s)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

TSUMUGI_BENCH_REFERENCE(BM_MovieMjpegFrameEngine, BM_MovieMjpegFramePlain);
TSUMUGI_BENCH_REFERENCE(BM_MovieTheoraFrameEngine, BM_MovieTheoraFramePlain);
TSUMUGI_BENCH_REFERENCE(BM_MovieTheoraPlayback30s, BM_MovieTheoraDecode30s);

}  // namespace
