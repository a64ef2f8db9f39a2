// Geometry operations (clip, trim, flip, rotate, resize), the worker split and the math exports.
// Blending and colour adjustments are in blend_ops.cpp.
#include "image/image_ops.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "core/worker.h"

namespace tsumugi {
namespace {

// Number of bands an operation is split into; 1 until initImageLibrary or setImageWorkers stores
// another value. Relaxed ordering suffices because it is a plain count read when a split starts.
std::atomic<int> workerCount{1};

// Runs rows [0, rows) split into contiguous bands, one per worker; each band writes only its
// own output rows, so the result does not depend on the split.
void forRows(int rows, const std::function<void(int, int)>& band) {
  core::forEachBand(rows, workerCount.load(std::memory_order_relaxed), band);
}

// Puts `fresh` in place of *dst, freeing the old record only now that the new one exists.
void replaceImage(Image** dst, Image* fresh) {
  // When destinationFor handed back *dst itself, fresh is that record and must not be freed.
  if (*dst != fresh) freeImage(dst);
  *dst = fresh;
}

// A destination for a result of the given size: *dst itself when it already has that size
// (and is not the source), else a new record. Null when creation fails.
Image* destinationFor(Image** dst, const Image* src, int width, int height, int depth) {
  // The source is never reused, because operations read src while they write out; a reused record
  // gets the new depth but keeps its tags.
  if (*dst != nullptr && *dst != src && (*dst)->width == width && (*dst)->height == height) {
    (*dst)->depth = depth;
    return *dst;
  }
  return createImage(width, height, depth);
}

inline uint32_t* rowOf(const Image& image, int y) {
  // size_t arithmetic, so y * width does not overflow int on large images.
  return image.pixels + size_t(y) * size_t(image.width);
}

float sinStd(float x) {
  return std::sin(x);
}
float cosStd(float x) {
  return std::cos(x);
}
void sincosStd(float x, float* s, float* c) {
  *s = std::sin(x);
  *c = std::cos(x);
}
float sqrtStd(float x) {
  return std::sqrt(x);
}
float rsqrtStd(float x) {
  return 1.0f / std::sqrt(x);
}
void* memcpyStd(void* to, const void* from, size_t n) {
  return std::memcpy(to, from, n);
}

}  // namespace

// The exported math pointers start at the standard-library wrappers above; they are plain globals
// that any code may point elsewhere.
float (*sin_simd)(float) = sinStd;
float (*cos_simd)(float) = cosStd;
void (*sincos_simd)(float, float*, float*) = sincosStd;
float (*sqrt_simd)(float) = sqrtStd;
float (*rsqrt_simd)(float) = rsqrtStd;
void* (*memcpy_simd)(void*, const void*, size_t) = memcpyStd;

// The three unnamed flags are ignored.
void initImageLibrary(bool threads, bool, bool, bool) {
  int count = 1;
  if (threads) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Count is the highest CPU index in this process's affinity mask plus one, rounded down to
    // even and clamped to 1..16. CPUs 0-5 give 6, CPUs 0-2 give 3 and then 2, and a single CPU
    // stays 1. When the call fails the count stays 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      int highest = -1;
      for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) highest = i;
      }
      count = highest + 1;
      if (count > 1) count &= ~1;
      count = std::clamp(count, 1, 16);
    }
  }
  setImageWorkers(count);
}

void setImageWorkers(int count) {
  // Out-of-range requests are clamped, so 0 or negative means one band and anything above 16 means
  // 16.
  workerCount.store(std::clamp(count, 1, 16), std::memory_order_relaxed);
}

int imageWorkers() {
  return workerCount.load(std::memory_order_relaxed);
}

// ---- Clipping and trimming ----

int clippingImage(Image** dst, const Image* src, int x, int y, int w, int h) {
  if (dst == nullptr || src == nullptr) {
    imageMessage("-CUT: 画像データを読み込めませんでした");
    return 0;
  }
  // A width or height of zero or less means the source's full size on that side.
  if (w <= 0) w = src->width;
  if (h <= 0) h = src->height;
  Image* out = destinationFor(dst, src, w, h, src->depth);
  if (out == nullptr) {
    imageMessage("-CUT: メモリを確保出来ませんでした");
    return 0;
  }
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // Sums are taken in 64 bits so x + w cannot overflow.
  const int x1 = std::min(int64_t(x) + w, int64_t(src->width));
  const int y1 = std::min(int64_t(y) + h, int64_t(src->height));
  // The buffer is cleared only when the window reaches outside the source. For a 10-wide source
  // with x = -2 and w = 5, columns 0..2 are copied into output columns 2..4, and columns 0 and 1
  // stay zero.
  if (x0 != x || y0 != y || x1 - x != w || y1 - y != h) {
    std::memset(out->pixels, 0, size_t(out->pixelCount) * 4);
  }
  // The loop does not run when the window and the source do not overlap, which leaves an all-zero
  // result.
  for (int sy = y0; sy < y1 && x0 < x1; ++sy) {
    std::memcpy(rowOf(*out, sy - y) + (x0 - x), rowOf(*src, sy) + x0, size_t(x1 - x0) * 4);
  }
  // The position tags keep the requested offset, even a negative one; name and mode are whatever
  // the destination record already held.
  out->left = x;
  out->top = y;
  replaceImage(dst, out);
  return 1;
}

int clippingImage2(Image** image, int x, int y, int w, int h) {
  if (image == nullptr || *image == nullptr) {
    imageMessage("-CUT: 画像データを読み込めませんでした");
    return 0;
  }
  Image* out = nullptr;
  if (!clippingImage(&out, *image, x, y, w, h)) return 0;
  // The variant that works in place carries mode and name over from the original; the position
  // comes from the clip.
  out->mode = (*image)->mode;
  std::memcpy(out->name, (*image)->name, sizeof out->name);
  replaceImage(image, out);
  return 1;
}

int trimmingImage(Image** dst, const Image* src, int sides, int centred, int align) {
  if (dst == nullptr || src == nullptr) {
    imageMessage("-TRM: 画像データを読み込めませんでした");
    return 0;
  }
  // Bounding box of the pixels whose alpha byte is nonzero.
  int minX = src->width, minY = src->height, maxX = -1, maxY = -1;
  for (int y = 0; y < src->height; ++y) {
    const uint32_t* row = rowOf(*src, y);
    for (int x = 0; x < src->width; ++x) {
      if (row[x] >> 24) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
  }
  // A fully transparent image keeps its whole area, so nothing is trimmed.
  if (maxX < 0) minX = minY = 0, maxX = src->width - 1, maxY = src->height - 1;
  // sides is a bit set: 1 top, 2 bottom, 4 left, 8 right.
  int top = sides & 1 ? minY : 0;
  int bottom = sides & 2 ? src->height - 1 - maxY : 0;
  int left = sides & 4 ? minX : 0;
  int right = sides & 8 ? src->width - 1 - maxX : 0;
  // With centring, opposite sides are trimmed by the smaller of the two amounts so the content
  // stays centred; a top margin of 3 and a bottom margin of 7 both become 3.
  if ((centred & 1) && (sides & 3) == 3) top = bottom = std::min(top, bottom);
  if ((centred & 2) && (sides & 12) == 12) left = right = std::min(left, right);
  int x = left, y = top;
  int w = src->width - left - right, h = src->height - top - bottom;
  if (x >= src->width) x = 0;
  if (y >= src->height) y = 0;
  w = std::max(w, 1), h = std::max(h, 1);
  // align 2 rounds the size up to even. align 4 rounds up to a multiple of 4 and, when it adds 2
  // or 3 pixels, moves the start back by one so the padding is spread over both sides. For w = 5
  // and x = 3 this gives w = 8 and x = 2.
  auto alignSize = [&](int& size, int& position) {
    if (align == 2 && (size & 1)) ++size;
    if (align == 4 && (size & 3)) {
      const int remainder = size & 3;
      size += 4 - remainder;
      if ((remainder == 1 || remainder == 2) && position > 0) --position;
    }
  };
  alignSize(w, x);
  alignSize(h, y);
  // Regions padded past the source edge come out zero, because clippingImage clears them.
  return clippingImage(dst, src, x, y, w, h);
}

int trimmingImage2(Image** image, int sides, int centred, int align) {
  if (image == nullptr || *image == nullptr) {
    imageMessage("-TRM: 画像データを読み込めませんでした");
    return 0;
  }
  Image* out = nullptr;
  if (!trimmingImage(&out, *image, sides, centred, align)) return 0;
  out->mode = (*image)->mode;
  std::memcpy(out->name, (*image)->name, sizeof out->name);
  replaceImage(image, out);
  return 1;
}

// ---- Flips ----

namespace {

// Horizontal reverses each row in place of itself; vertical copies whole rows in reverse order.
int flip(Image** dst, const Image* src, bool horizontal) {
  if (dst == nullptr || src == nullptr) {
    imageMessage("-ROT: 画像データを読み込めませんでした");
    return 0;
  }
  Image* out = destinationFor(dst, src, src->width, src->height, src->depth);
  if (out == nullptr) {
    imageMessage("-ROT: メモリを確保出来ませんでした");
    return 0;
  }
  for (int y = 0; y < src->height; ++y) {
    const uint32_t* in = rowOf(*src, horizontal ? y : src->height - 1 - y);
    uint32_t* to = rowOf(*out, y);
    if (horizontal) {
      std::reverse_copy(in, in + src->width, to);
    } else {
      std::memcpy(to, in, size_t(src->width) * 4);
    }
  }
  replaceImage(dst, out);
  return 1;
}

// op always writes into a new record, because out starts as null. All four tags are then copied
// from the original before it is replaced, so a failed op leaves *image untouched.
int inPlace(Image** image, const char* failure, const std::function<int(Image**, Image*)>& op) {
  if (image == nullptr || *image == nullptr) {
    imageMessage(failure);
    return 0;
  }
  Image* out = nullptr;
  if (!op(&out, *image)) return 0;
  out->left = (*image)->left;
  out->top = (*image)->top;
  out->mode = (*image)->mode;
  std::memcpy(out->name, (*image)->name, sizeof out->name);
  replaceImage(image, out);
  return 1;
}

}  // namespace

int flipHorizontalImage(Image** dst, const Image* src) {
  return flip(dst, src, true);
}
int flipVerticalImage(Image** dst, const Image* src) {
  return flip(dst, src, false);
}
int flipHorizontalImage2(Image** image) {
  return inPlace(image, "-ROT: 画像データを読み込めませんでした",
                 [](Image** out, Image* in) { return flip(out, in, true); });
}
int flipVerticalImage2(Image** image) {
  return inPlace(image, "-ROT: 画像データを読み込めませんでした",
                 [](Image** out, Image* in) { return flip(out, in, false); });
}

// ---- Resizing ----

namespace {

// 18 fractional bits. Two weights multiply to at most 2^36, and four such terms times 255 still
// fit in int64.
constexpr int kFixedBits = 18;
constexpr int64_t kFixedOne = int64_t{1} << kFixedBits;

void resizeNearest(const Image& src, Image& out) {
  std::vector<int> columns(size_t(out.width));
  for (int x = 0; x < out.width; ++x) {
    // Column = floor(x * src / out + 1/2), clamped to the last column; stretching 2 columns to 4
    // picks 0, 1, 1, 1.
    const int64_t v = (int64_t(x) * src.width * 2 + out.width) / (int64_t(out.width) * 2);
    columns[size_t(x)] = int(std::min<int64_t>(v, src.width - 1));
  }
  for (int y = 0; y < out.height; ++y) {
    const int64_t v = (int64_t(y) * src.height * 2 + out.height) / (int64_t(out.height) * 2);
    const uint32_t* in = rowOf(src, int(std::min<int64_t>(v, src.height - 1)));
    uint32_t* to = rowOf(out, y);
    for (int x = 0; x < out.width; ++x) to[x] = in[columns[size_t(x)]];
  }
}

// Source position of output index i with centres aligned, as an 18-bit fixed-point value
// clamped to the source, split into index and weight.
struct Tap {
  int first, second;
  int weight;  // of `second`, 0..kFixedOne
};
std::vector<Tap> bilinearTaps(int outSize, int inSize) {
  std::vector<Tap> taps(static_cast<size_t>(outSize));
  for (int i = 0; i < outSize; ++i) {
    // In fixed point, p = (i + 0.5) * in / out - 0.5. Stretching 2 to 4 gives -0.25 for i = 0,
    // clamped to 0, and 0.25 for i = 1, that is first 0 with weight 0.25.
    int64_t p = ((2 * int64_t(i) + 1) * inSize * kFixedOne / outSize - kFixedOne) / 2;
    p = std::clamp<int64_t>(p, 0, int64_t(inSize - 1) * kFixedOne);
    const int first = int(p >> kFixedBits);
    // second is clamped to the last index; there the clamped position has a weight of 0 anyway.
    taps[size_t(i)] = {first, std::min(first + 1, inSize - 1), int(p & (kFixedOne - 1))};
  }
  return taps;
}

inline uint32_t mix4(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, int64_t wx,
                     int64_t wy) {
  uint32_t out = 0;
  // The four weights sum to kFixedOne squared, and each byte channel, alpha included, is mixed on
  // its own.
  const int64_t w00 = (kFixedOne - wx) * (kFixedOne - wy), w01 = wx * (kFixedOne - wy);
  const int64_t w10 = (kFixedOne - wx) * wy, w11 = wx * wy;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t v = int64_t((p00 >> shift) & 255) * w00 + int64_t((p01 >> shift) & 255) * w01 +
                      int64_t((p10 >> shift) & 255) * w10 + int64_t((p11 >> shift) & 255) * w11;
    // Adding half of 2^36 before the shift rounds to nearest.
    out |= uint32_t((v + (int64_t{1} << (2 * kFixedBits - 1))) >> (2 * kFixedBits)) << shift;
  }
  return out;
}

void resizeBilinear(const Image& src, Image& out) {
  const std::vector<Tap> xs = bilinearTaps(out.width, src.width);
  const std::vector<Tap> ys = bilinearTaps(out.height, src.height);
  // Bands of output rows run in parallel; the tap tables are built once and only read.
  forRows(out.height, [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      const Tap& ty = ys[size_t(y)];
      const uint32_t* a = rowOf(src, ty.first);
      const uint32_t* b = rowOf(src, ty.second);
      uint32_t* row = rowOf(out, y);
      for (int x = 0; x < out.width; ++x) {
        const Tap& tx = xs[size_t(x)];
        row[x] = mix4(a[tx.first], a[tx.second], b[tx.first], b[tx.second], tx.weight, ty.weight);
      }
    }
  });
}

// Area average along one direction: each output cell covers `in` source units of `out` parts.
void averageLine(const uint32_t* in, size_t inStride, int inSize, uint32_t* to, size_t toStride,
                 int outSize) {
  // Source pixel i spans [i*outSize, (i+1)*outSize); output j spans [j*inSize, (j+1)*inSize).
  for (int j = 0; j < outSize; ++j) {
    const int64_t begin = int64_t(j) * inSize, end = begin + inSize;
    uint64_t sums[4] = {0, 0, 0, 0};
    // Example: shrinking 3 to 2, output 0 spans [0, 3); pixel 0 spans [0, 2) and covers 2, pixel 1
    // spans [2, 4) and covers 1. The sum 2 * p0 + p1 is divided by 3, rounded.
    for (int64_t i = begin / outSize; i < inSize && i * outSize < end; ++i) {
      const int64_t cover = std::min(end, (i + 1) * outSize) - std::max(begin, i * outSize);
      const uint32_t p = in[size_t(i) * inStride];
      for (int c = 0; c < 4; ++c) sums[c] += uint64_t((p >> (8 * c)) & 255) * uint64_t(cover);
    }
    uint32_t v = 0;
    for (int c = 0; c < 4; ++c)
      v |= uint32_t((sums[c] + uint64_t(inSize) / 2) / uint64_t(inSize)) << (8 * c);
    to[size_t(j) * toStride] = v;
  }
}

void resizeAreaAverage(const Image& src, Image& out) {
  // Reducing both sizes by their common divisor keeps the cover arithmetic small.
  const int gx = std::gcd(src.width, out.width), gy = std::gcd(src.height, out.height);
  (void)gx, (void)gy;
  // The first pass shrinks each source row into a buffer of out.width x src.height; the second
  // shrinks each of its columns into the output.
  std::vector<uint32_t> across(size_t(out.width) * size_t(src.height));
  for (int y = 0; y < src.height; ++y) {
    averageLine(rowOf(src, y), 1, src.width, across.data() + size_t(y) * size_t(out.width), 1,
                out.width);
  }
  for (int x = 0; x < out.width; ++x) {
    averageLine(across.data() + x, size_t(out.width), src.height, out.pixels + x, size_t(out.width),
                out.height);
  }
}

int64_t roundHalfUp(double v) {
  // Halves round upward: 2.5 gives 3 and -2.5 gives -2.
  return int64_t(std::floor(v + 0.5));
}

// Resamples to an exact pixel size with the filters' rules.
int resizeTo(Image** dst, const Image* src, int width, int height, int shrinkFilter,
             int growFilter) {
  // Sizes below 1 are raised to 1 before the limit check.
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (!imageSizeAllowed(width, height)) {
    imageMessage("-RES: メモリを確保出来ませんでした");
    return 0;
  }
  // Only a change where neither side grows counts as shrinking. 100 x 50 to 80 x 60 uses
  // growFilter.
  const bool shrinking = width <= src->width && height <= src->height;
  const int filter = shrinking ? shrinkFilter : growFilter;
  // Filter 0 is nearest, 1 bilinear and 2 area average; 2 on a growing resize falls back to
  // nearest.
  if (filter < 0 || filter > 2) {
    imageMessage("-RES: 幅値の設定が無効です");
    return 0;
  }
  Image* out = destinationFor(dst, src, width, height, src->depth);
  if (out == nullptr) {
    imageMessage("-RES: メモリを確保出来ませんでした");
    return 0;
  }
  // An unchanged size is a plain copy whatever the filter.
  if (width == src->width && height == src->height) {
    std::memcpy(out->pixels, src->pixels, size_t(src->pixelCount) * 4);
  } else if (filter == 1) {
    resizeBilinear(*src, *out);
  } else if (filter == 2 && shrinking) {
    resizeAreaAverage(*src, *out);
  } else {
    resizeNearest(*src, *out);
  }
  replaceImage(dst, out);
  return 1;
}

}  // namespace

int resizeImage(Image** dst, const Image* src, double w, double h, int unit, int shrinkFilter,
                int growFilter) {
  if (dst == nullptr || src == nullptr) {
    imageMessage("-RES: 画像データを読み込めませんでした");
    return 0;
  }
  // At least one side must be 1 or more; the other may be zero or negative, meaning "derive it".
  if ((w < 1 && h < 1) || unit < 0 || unit > 2 || !std::isfinite(w) || !std::isfinite(h)) {
    imageMessage("-RES: 幅値の設定が無効です");
    return 0;
  }
  double width = 0, height = 0;
  // Unit 0 is percent, and a missing side takes the other's percent (50, 0 makes 200 x 100 into
  // 100 x 50). Unit 1 is pixels, and a missing side keeps the aspect (w = 50 gives 50 x 25). Unit
  // 2 is a factor per side.
  switch (unit) {
    case 0:
      if (w <= 0) w = h;
      if (h <= 0) h = w;
      width = src->width * w / 100, height = src->height * h / 100;
      break;
    case 1:
      width = w, height = h;
      if (w <= 0) width = h * src->width / src->height;
      if (h <= 0) height = w * src->height / src->width;
      break;
    case 2:
      width = src->width * w, height = src->height * h;
      break;
  }
  // Clamping to one past the maximum side keeps the int conversion in range, and resizeTo still
  // refuses that size.
  const double limit = kMaxImageSide + 1.0;
  return resizeTo(dst, src, int(roundHalfUp(std::min(width, limit))),
                  int(roundHalfUp(std::min(height, limit))), shrinkFilter, growFilter);
}

int resizeImage2(Image** image, double w, double h, int unit, int shrinkFilter, int growFilter) {
  return inPlace(image, "-RES: 画像データを読み込めませんでした", [&](Image** out, Image* in) {
    return resizeImage(out, in, w, h, unit, shrinkFilter, growFilter);
  });
}

// ---- Rotation ----

namespace {

// Quarter turns clockwise, exactly.
Image* turnQuarters(const Image& src, int quarters) {
  const bool swap = quarters & 1;
  Image* out = createImage(swap ? src.height : src.width, swap ? src.width : src.height, src.depth);
  if (out == nullptr) return nullptr;
  const int w = src.width, h = src.height;
  // Each source pixel is written to its turned position; odd turns swap the output's sides.
  for (int y = 0; y < h; ++y) {
    const uint32_t* in = rowOf(src, y);
    for (int x = 0; x < w; ++x) {
      switch (quarters) {
        case 0:
          out->pixels[size_t(y) * w + x] = in[x];
          break;
        case 1:  // (x, y) -> (h - 1 - y, x)
          out->pixels[size_t(x) * h + (h - 1 - y)] = in[x];
          break;
        case 2:
          out->pixels[size_t(h - 1 - y) * w + (w - 1 - x)] = in[x];
          break;
        default:  // (x, y) -> (y, w - 1 - x)
          out->pixels[size_t(w - 1 - x) * h + y] = in[x];
          break;
      }
    }
  }
  return out;
}

Image* rotateGeneral(const Image& src, double degrees, double scale, int filter) {
  const double radians = degrees * M_PI / 180.0;
  const double s = std::sin(radians), c = std::cos(radians);
  const double factor = scale != 0 ? scale : 1.0;
  const double w = src.width, h = src.height;
  // Output is the rotated rectangle's bounding box times the factor. A 100 x 50 image at 45
  // degrees gives 106 x 106.
  const int64_t outW = int64_t((std::fabs(h * s) + std::fabs(w * c) + 0.5) * factor);
  const int64_t outH = int64_t((std::fabs(h * c) + std::fabs(w * s) + 0.5) * factor);
  if (!imageSizeAllowed(std::max<int64_t>(outW, 1), std::max<int64_t>(outH, 1))) return nullptr;
  // Depth 32, because the corners outside the source become transparent.
  Image* out = createImage(int(std::max<int64_t>(outW, 1)), int(std::max<int64_t>(outH, 1)), 32);
  if (out == nullptr) return nullptr;
  // Output pixel centres are mapped back around both images' centres: a clockwise turn on
  // screen is undone by the inverse rotation.
  const double ox = (out->width - 1) / 2.0, oy = (out->height - 1) / 2.0;
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  // One output column moves the source point by (cos, -sin) / factor, so the inner loop adds
  // fixed-point steps instead of multiplying.
  const int64_t stepXx = int64_t(std::llround(c / factor * kFixedOne));
  const int64_t stepXy = int64_t(std::llround(-s / factor * kFixedOne));
  const int64_t maxX = int64_t(src.width - 1) * kFixedOne,
                maxY = int64_t(src.height - 1) * kFixedOne;
  forRows(out->height, [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      const double dy = y - oy;
      // Start of each row: output point (-ox, dy) rotated back and shifted by the source centre.
      int64_t sx = std::llround(((-ox) * c + dy * s) / factor * kFixedOne + cx * kFixedOne);
      int64_t sy = std::llround(((ox)*s + dy * c) / factor * kFixedOne + cy * kFixedOne);
      uint32_t* row = rowOf(*out, y);
      for (int x = 0; x < out->width; ++x, sx += stepXx, sy += stepXy) {
        // Points outside the source give transparent black.
        if (sx < 0 || sy < 0 || sx > maxX || sy > maxY) {
          row[x] = 0;
          continue;
        }
        if (filter == 0) {
          // Nearest rounds the position; bilinear below uses its floor and its fractional part as
          // weights.
          const int ix = int((sx + kFixedOne / 2) >> kFixedBits);
          const int iy = int((sy + kFixedOne / 2) >> kFixedBits);
          row[x] = rowOf(src, std::min(iy, src.height - 1))[std::min(ix, src.width - 1)];
        } else {
          const int ix = int(sx >> kFixedBits), iy = int(sy >> kFixedBits);
          const int ix1 = std::min(ix + 1, src.width - 1), iy1 = std::min(iy + 1, src.height - 1);
          const uint32_t* a = rowOf(src, iy);
          const uint32_t* b = rowOf(src, iy1);
          row[x] = mix4(a[ix], a[ix1], b[ix], b[ix1], sx & (kFixedOne - 1), sy & (kFixedOne - 1));
        }
      }
    }
  });
  return out;
}

}  // namespace

int rotateImage(Image** dst, const Image* src, double degrees, double scale, int filter) {
  if (dst == nullptr || src == nullptr) {
    imageMessage("-ROT: 画像データを読み込めませんでした");
    return 0;
  }
  // A negative scale and any filter other than 0 or 1 are refused; scale 0 means unscaled.
  if (!std::isfinite(degrees) || !std::isfinite(scale) || filter < 0 || filter > 1 || scale < 0) {
    imageMessage("-ROT: 画像データを読み込めませんでした");
    return 0;
  }
  Image* out = nullptr;
  const double turn = std::fmod(degrees, 360.0);
  if (degrees == std::floor(degrees) && std::fmod(turn, 90.0) == 0) {
    // Whole degrees that are a multiple of 90 take the exact path. -90 gives fmod -90, then -1
    // quarter, which wraps to 3 clockwise; 450 gives 1.
    const int quarters = ((int(turn) / 90) % 4 + 4) % 4;
    out = turnQuarters(*src, quarters);
    // Scale 0 or 1 needs no resize.
    if (out != nullptr && scale != 0 && scale != 1) {
      // Scaled by the factor with bilinear filters, as a factor resize would.
      const int width = int(roundHalfUp(std::min(out->width * scale, kMaxImageSide + 1.0)));
      const int height = int(roundHalfUp(std::min(out->height * scale, kMaxImageSide + 1.0)));
      Image* scaled = nullptr;
      const int done = resizeTo(&scaled, out, width, height, 1, 1);
      // The turned image is freed whether or not the resize succeeded.
      freeImage(&out);
      if (!done) return 0;
      out = scaled;
    }
  } else {
    out = rotateGeneral(*src, degrees, scale, filter);
  }
  if (out == nullptr) {
    imageMessage("-ROT: メモリを確保出来ませんでした");
    return 0;
  }
  out->left = src->left, out->top = src->top, out->mode = src->mode;
  std::memcpy(out->name, src->name, sizeof out->name);
  // A destination of the right size, other than the source, keeps its record; its pixels and depth
  // are overwritten and the new record is freed.
  if (*dst != nullptr && *dst != src && (*dst)->width == out->width &&
      (*dst)->height == out->height) {
    std::memcpy((*dst)->pixels, out->pixels, size_t(out->pixelCount) * 4);
    (*dst)->depth = out->depth;
    freeImage(&out);
    return 1;
  }
  replaceImage(dst, out);
  return 1;
}

int rotateImage2(Image** image, double degrees, double scale, int filter) {
  return inPlace(image, "-ROT: 画像データを読み込めませんでした", [&](Image** out, Image* in) {
    return rotateImage(out, in, degrees, scale, filter);
  });
}

}  // namespace tsumugi
