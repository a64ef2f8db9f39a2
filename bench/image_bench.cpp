// The image library against its references, measured in the same run on the same pictures
// (photo-like content with alpha, 1280x720 and 1920x1080): PNG decode against plain libpng,
// TLG5/TLG6 decode against libpng on the same picture, JPEG decode against plain libjpeg-turbo,
// resize and rotation of 1280x720 against memcpy of its bytes, and a blend of two pictures.
#include <benchmark/benchmark.h>
#include <png.h>
#include "reference.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "image/codecs.h"
#include "image/image_ops.h"

namespace {

using namespace tsumugi;
using Bytes = std::vector<uint8_t>;

// Smooth shapes, gradients and a little noise, with an alpha that fades across the picture.
ImagePtr photoLike(int width, int height) {
  // Fixed inputs make every run build the same picture, so engine and reference decode identical
  // bytes.
  ImagePtr image = makeImage(width, height, 32);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A linear congruential step from the fixed seed 12345.
      noise = noise * 1664525u + 1013904223u;
      const double fx = double(x) / width, fy = double(y) / height;
      // The top three bits give 0 to 7, so each channel is offset by a value from -4 to 3.
      const int n = int(noise >> 29) - 4;
      auto channel = [&](double v) { return uint32_t(std::clamp(int(v) + n, 0, 255)); };
      const uint32_t r = channel(128 + 100 * std::sin(fx * 7 + fy * 3));
      const uint32_t g = channel(128 + 90 * std::cos(fy * 9 - fx * 2));
      const uint32_t b = channel(255 * fx * fy);
      // Alpha falls with distance from the centre. At the centre it is 320, clamped to 255; at a
      // corner the distance is about 0.707, which gives 320 × 0.293 ≈ 93.
      const uint32_t a =
          uint32_t(std::clamp(int(320 * (1 - std::hypot(fx - 0.5, fy - 0.5))), 0, 255));
      image->pixels[size_t(y) * size_t(width) + size_t(x)] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  return image;
}

struct Picture {
  ImagePtr image;
  Bytes png, tlg5, tlg6, jpeg;
};

// Builds each width's picture and its four encodings once, on first request, outside any timing.
// Later calls return the same entry, and std::map keeps references stable as widths are added. The
// height is width × 9 / 16, so 1280 gives 720 and 1920 gives 1080.
const Picture& picture(int width) {
  static std::map<int, Picture> pictures;
  auto found = pictures.find(width);
  if (found != pictures.end()) return found->second;
  Picture& p = pictures[width];
  p.image = photoLike(width, width * 9 / 16);
  p.png = *encodeImage(*p.image, kSavePng, {32, 6, 0});
  p.tlg5 = *encodeImage(*p.image, kSaveTlg, {32, 0, 0});
  p.tlg6 = *encodeImage(*p.image, kSaveTlg, {32, 1, 0});
  p.jpeg = *encodeImage(*p.image, kSaveJpeg, {24, 90, 0});
  return p;
}

// The member pointer chooses which encoding is decoded. The bytes counted are the decoded pixels ×
// 4, not the file size, so every decoder of one picture is rated on the same scale.
void decodeWithEngine(benchmark::State& state, const Bytes Picture::*file) {
  const Picture& p = picture(int(state.range(0)));
  for (auto _ : state) {
    auto image = decodeImage(p.*file);
    if (!image) state.SkipWithError(image.error().c_str());
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(p.image->pixelCount) * 4);
}

void BM_PngDecode_Engine(benchmark::State& state) {
  decodeWithEngine(state, &Picture::png);
}
void BM_Tlg5Decode_Engine(benchmark::State& state) {
  decodeWithEngine(state, &Picture::tlg5);
}
void BM_Tlg6Decode_Engine(benchmark::State& state) {
  decodeWithEngine(state, &Picture::tlg6);
}
void BM_JpegDecode_Engine(benchmark::State& state) {
  decodeWithEngine(state, &Picture::jpeg);
}

// Reference: libpng reading the same file from memory into BGRA rows, nothing else.
struct MemoryRead {
  const Bytes* bytes;
  size_t at;
};
// libpng's read callback: it copies the next n bytes of the in-memory file and advances the
// position kept in MemoryRead.
void readMemory(png_structp png, png_bytep out, size_t n) {
  auto* m = static_cast<MemoryRead*>(png_get_io_ptr(png));
  std::memcpy(out, m->bytes->data() + m->at, n);
  m->at += n;
}
void BM_PngDecode_Libpng(benchmark::State& state) {
  const Picture& p = picture(int(state.range(0)));
  // Each row pointer points into one shared pixel buffer, width pixels apart. The rows are built
  // before the loop, so the timing covers only libpng's own work.
  std::vector<uint32_t> pixels(size_t(p.image->pixelCount));
  std::vector<png_bytep> rows(size_t(p.image->height));
  for (size_t y = 0; y < rows.size(); ++y) {
    rows[y] = reinterpret_cast<png_bytep>(pixels.data() + y * size_t(p.image->width));
  }
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The read position starts at 0 on each iteration, because each pass reads a fresh read
    // struct.
    MemoryRead m{&p.png, 0};
    png_set_read_fn(png, &m, readMemory);
    png_read_info(png, info);
    png_set_bgr(png);
    png_read_update_info(png, info);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(p.image->pixelCount) * 4);
}

// Reference: libjpeg-turbo decoding the same file straight to BGRA.
void BM_JpegDecode_Libjpeg(benchmark::State& state) {
  const Picture& p = picture(int(state.range(0)));
  std::vector<uint32_t> pixels(size_t(p.image->pixelCount));
  for (auto _ : state) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, p.jpeg.data(), p.jpeg.size());
    jpeg_read_header(&info, TRUE);
    // The output colour space must be set after the header is read and before decompression
    // starts. This libjpeg-turbo extension writes 4 bytes per pixel, which fills the uint32_t
    // buffer exactly.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() +
                                                size_t(info.output_scanline) * info.output_width);
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(p.image->pixelCount) * 4);
}

// Reference for the operations: copying the 1280x720 picture's bytes.
void BM_Memcpy_1280x720(benchmark::State& state) {
  const Picture& p = picture(1280);
  std::vector<uint32_t> out(size_t(p.image->pixelCount));
  for (auto _ : state) {
    // This copies 1280 × 720 × 4 = 3,686,400 bytes per iteration.
    std::memcpy(out.data(), p.image->pixels, out.size() * 4);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(out.size()) * 4);
}

void BM_Resize_1280x720(benchmark::State& state) {
  const Picture& p = picture(1280);
  // range(1) sets the worker count. It is put back to 1 after the loop, so benchmarks that run
  // later are unaffected.
  setImageWorkers(int(state.range(1)));
  // The output image is passed by address on every iteration and freed once, after the loop.
  Image* out = nullptr;
  // range(0): 0 bilinear to 1920x1080, 1 area average to 640x360, 2 nearest to 1920x1080
  const int filter = int(state.range(0));
  // For example, Args({1, 1}) gives 640x360 with filter argument 2 and one worker, while Args({0,
  // 2}) gives 1920x1080 with filter argument 1 and two workers.
  const double w = filter == 1 ? 640 : 1920, h = filter == 1 ? 360 : 1080;
  for (auto _ : state) {
    resizeImage(&out, p.image.get(), w, h, 1,
                filter == 1   ? 2
                : filter == 0 ? 1
                              : 0,
                filter == 0 ? 1 : 0);
    benchmark::DoNotOptimize(out->pixels);
  }
  freeImage(&out);
  setImageWorkers(1);
  // Source pixels are counted whatever the output size, so the memcpy reference compares each run
  // against copying the input once.
  state.SetBytesProcessed(state.iterations() * int64_t(p.image->pixelCount) * 4);
}

void BM_Rotate_1280x720(benchmark::State& state) {
  const Picture& p = picture(1280);
  setImageWorkers(int(state.range(1)));
  Image* out = nullptr;
  const double degrees = double(state.range(0));
  for (auto _ : state) {
    rotateImage(&out, p.image.get(), degrees, 0, 1);
    benchmark::DoNotOptimize(out->pixels);
  }
  freeImage(&out);
  setImageWorkers(1);
  state.SetBytesProcessed(state.iterations() * int64_t(p.image->pixelCount) * 4);
}

void BM_Blend_1280x720(benchmark::State& state) {
  const Picture& p = picture(1280);
  // Each pixel is rotated left by 8 bits, so 0xAARRGGBB becomes 0xRRGGBBAA, which makes the top
  // layer differ from the canvas.
  ImagePtr top = photoLike(1280, 720);
  for (int i = 0; i < top->pixelCount; ++i)
    top->pixels[i] = (top->pixels[i] << 8) | (top->pixels[i] >> 24);
  Image* canvas = nullptr;
  copyImage(&canvas, p.image.get());
  const int mode = int(state.range(0));
  for (auto _ : state) {
    // The canvas is restored untimed before each iteration, so every blend starts from the same
    // picture instead of from the previous result.
    state.PauseTiming();
    std::memcpy(canvas->pixels, p.image->pixels, size_t(p.image->pixelCount) * 4);
    state.ResumeTiming();
    blendImage(&canvas, top.get(), mode, 0, 0, 256, 0);
    benchmark::DoNotOptimize(canvas->pixels);
  }
  freeImage(&canvas);
  state.SetBytesProcessed(state.iterations() * int64_t(p.image->pixelCount) * 4);
}

}  // namespace

// Each decode benchmark runs at widths 1280 and 1920. main pairs runs by their arguments, so a
// 1920 engine decode is compared with the 1920 reference.
BENCHMARK(BM_PngDecode_Engine)->Arg(1280)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_Libpng)->Arg(1280)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tlg5Decode_Engine)->Arg(1280)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tlg6Decode_Engine)->Arg(1280)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_Engine)->Arg(1280)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_Libjpeg)->Arg(1280)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_1280x720)->Unit(benchmark::kMillisecond);
// Each argument pair is (filter case, worker count).
BENCHMARK(BM_Resize_1280x720)
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);
// Each argument pair is (degrees, worker count).
BENCHMARK(BM_Rotate_1280x720)
    ->Args({90, 1})
    ->Args({30, 1})
    ->Args({30, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blend_1280x720)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

// The TLG decoders have no library of their own here, so they are set against libpng decoding the
// same picture.
TSUMUGI_BENCH_REFERENCE(BM_PngDecode_Engine, BM_PngDecode_Libpng);
TSUMUGI_BENCH_REFERENCE(BM_Tlg5Decode_Engine, BM_PngDecode_Libpng);
TSUMUGI_BENCH_REFERENCE(BM_Tlg6Decode_Engine, BM_PngDecode_Libpng);
TSUMUGI_BENCH_REFERENCE(BM_JpegDecode_Engine, BM_JpegDecode_Libjpeg);
// The memcpy reference has no arguments, so main compares every run of the operations with its
// single run.
TSUMUGI_BENCH_REFERENCE(BM_Resize_1280x720, BM_Memcpy_1280x720);
TSUMUGI_BENCH_REFERENCE(BM_Rotate_1280x720, BM_Memcpy_1280x720);
TSUMUGI_BENCH_REFERENCE(BM_Blend_1280x720, BM_Memcpy_1280x720);
