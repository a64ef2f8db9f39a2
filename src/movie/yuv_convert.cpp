/*
 * Converts the picture rectangle of a decoded YUV frame into 32-bit pixels holding 0xFF in the top
 * byte, then red, green and blue. It uses BT.601 studio range in fixed point with six fractional
 * bits. A row function is chosen once at startup: SSE2 when the build targets x86 and the CPU
 * reports it, the portable loop otherwise. convertWith walks the rows and picks each chroma row by
 * the layout's vertical shift. convertYuvPortable forces the portable loop, and yuvConverterName
 * names the one chosen.
 */
#include "movie/yuv_convert.h"

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define TSUMUGI_YUV_SSE2 1
#endif

namespace tsumugi::movie {
namespace {

// BT.601 studio range in six fractional bits: 1.164 (Y), 1.596 (Cr to red), 0.391 and 0.813 (Cb
// and Cr to green), 2.018 (Cb to blue), each times 64 and rounded.
constexpr int kY = 75;
constexpr int kRv = 102;
constexpr int kGu = 25;
constexpr int kGv = 52;
constexpr int kBu = 129;
constexpr int kRound = 32;

// Products are precomputed per byte value. Every entry fits in 16 bits: the largest y is 75 * 239
// = 17925, and the largest bu is 129 * 127 = 16383.
struct Tables {
  int16_t y[256];
  int16_t rv[256], gu[256], gv[256], bu[256];
  Tables() {
    for (int i = 0; i < 256; ++i) {
      y[i] = int16_t(kY * (i - 16));
      rv[i] = int16_t(kRv * (i - 128));
      gu[i] = int16_t(kGu * (i - 128));
      gv[i] = int16_t(kGv * (i - 128));
      bu[i] = int16_t(kBu * (i - 128));
    }
  }
};
const Tables kTables;

// Drops the six fraction bits, then clamps. White (Y 235, U and V 128) gives 16425 + 32 = 16457,
// and 16457 >> 6 = 257 clamps to 255.
inline uint32_t clampByte(int v) {
  return uint32_t(std::clamp(v >> 6, 0, 255));
}

inline uint32_t pixel(int y, int u, int v) {
  const int yv = kTables.y[y] + kRound;
  const uint32_t r = clampByte(yv + kTables.rv[v]);
  const uint32_t g = clampByte(yv - kTables.gu[u] - kTables.gv[v]);
  const uint32_t b = clampByte(yv + kTables.bu[u]);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// 4:2:0 and 4:2:2 halve chroma horizontally; only 4:2:0 also halves it vertically.
int chromaShiftX(ChromaLayout l) {
  return l == ChromaLayout::k444 ? 0 : 1;
}
int chromaShiftY(ChromaLayout l) {
  return l == ChromaLayout::k420 ? 1 : 0;
}

// One row from luma column x0 on, `count` pixels, portable.
void rowPortable(const uint8_t* y, const uint8_t* u, const uint8_t* v, int x0, int count, int shift,
                 uint32_t* out) {
  for (int i = 0; i < count; ++i) {
    const int x = x0 + i;
    // With a shift of 1, luma columns 4 and 5 both use chroma column 2.
    out[i] = pixel(y[x], u[x >> shift], v[x >> shift]);
  }
}

using RowFunction = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, int, int, int,
                             uint32_t*);

#ifdef TSUMUGI_YUV_SSE2
// Eight pixels at a time in 16-bit lanes. Only the blue sum can leave the 16-bit range, and only
// above 32767, where the saturated sum still clamps to 255 exactly as the portable one does.
void rowSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int x0, int count, int shift,
             uint32_t* out) {
  int i = 0;
  // An odd start column is converted alone so that each 8-pixel block starts on an even column,
  // where 4 chroma bytes cover it exactly.
  if (shift == 1 && (x0 & 1)) {
    rowPortable(y, u, v, x0, 1, shift, out);
    i = 1;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i y16 = _mm_set1_epi16(16), c128 = _mm_set1_epi16(128);
  const __m128i ky = _mm_set1_epi16(kY), krv = _mm_set1_epi16(kRv), kgu = _mm_set1_epi16(kGu);
  const __m128i kgv = _mm_set1_epi16(kGv), kbu = _mm_set1_epi16(kBu);
  const __m128i round = _mm_set1_epi16(kRound);
  const __m128i alpha = _mm_set1_epi8(char(0xFF));
  for (; i + 8 <= count; i += 8) {
    const int x = x0 + i;
    __m128i yy = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero);
    __m128i uu, vv;
    if (shift == 1) {
      int32_t u4, v4;
      // Four chroma bytes serve eight pixels; unpacking each 16-bit lane with itself doubles each
      // sample.
      __builtin_memcpy(&u4, u + (x >> 1), 4);
      __builtin_memcpy(&v4, v + (x >> 1), 4);
      uu = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), zero);
      vv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), zero);
      uu = _mm_unpacklo_epi16(uu, uu);
      vv = _mm_unpacklo_epi16(vv, vv);
    } else {
      uu = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x)), zero);
      vv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x)), zero);
    }
    yy = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(yy, y16), ky), round);
    uu = _mm_sub_epi16(uu, c128);
    vv = _mm_sub_epi16(vv, c128);
    // Saturating adds cap overflow at 32767, which still clamps to 255 after the shift and pack.
    const __m128i r = _mm_srai_epi16(_mm_adds_epi16(yy, _mm_mullo_epi16(vv, krv)), 6);
    const __m128i g = _mm_srai_epi16(
        _mm_subs_epi16(_mm_subs_epi16(yy, _mm_mullo_epi16(uu, kgu)), _mm_mullo_epi16(vv, kgv)), 6);
    const __m128i b = _mm_srai_epi16(_mm_adds_epi16(yy, _mm_mullo_epi16(uu, kbu)), 6);
    const __m128i r8 = _mm_packus_epi16(r, r), g8 = _mm_packus_epi16(g, g);
    const __m128i b8 = _mm_packus_epi16(b, b);
    // Interleaving gives B, G, R, A bytes per pixel, the same little-endian layout pixel() builds.
    const __m128i bg = _mm_unpacklo_epi8(b8, g8), ra = _mm_unpacklo_epi8(r8, alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(bg, ra));
  }
  // The 0 to 7 pixels left over go through the portable loop.
  if (i < count) rowPortable(y, u, v, x0 + i, count - i, shift, out + i);
}
#endif

struct Choice {
  RowFunction row;
  std::string_view name;
};

Choice choose() {
#ifdef TSUMUGI_YUV_SSE2
  __builtin_cpu_init();
  // __builtin_cpu_init must run first because this runs during static initialization.
  if (__builtin_cpu_supports("sse2")) return {rowSse2, "sse2"};
#endif
  return {rowPortable, "portable"};
}

const Choice kChoice = choose();

void convertWith(RowFunction row, const YuvFrame& f, uint32_t* out, int outStride) {
  const int sx = chromaShiftX(f.layout), sy = chromaShiftY(f.layout);
  for (int j = 0; j < f.height; ++j) {
    const int py = f.pictureY + j;
    const uint8_t* y = f.planes[0] + std::ptrdiff_t(py) * f.strides[0];
    // Chroma rows follow luma rows by the vertical shift: under 4:2:0, luma rows 6 and 7 both read
    // chroma row 3.
    const uint8_t* u = f.planes[1] + std::ptrdiff_t(py >> sy) * f.strides[1];
    const uint8_t* v = f.planes[2] + std::ptrdiff_t(py >> sy) * f.strides[2];
    row(y, u, v, f.pictureX, f.width, sx, out + std::ptrdiff_t(j) * outStride);
  }
}

}  // namespace

void convertYuv(const YuvFrame& frame, uint32_t* out, int outStride) {
  convertWith(kChoice.row, frame, out, outStride);
}

void convertYuvPortable(const YuvFrame& frame, uint32_t* out, int outStride) {
  convertWith(rowPortable, frame, out, outStride);
}

std::string_view yuvConverterName() {
  return kChoice.name;
}

}  // namespace tsumugi::movie
