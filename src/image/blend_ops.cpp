// Blending, composition, colour adjustments, difference layers and transparency tidying. Every
// per-byte formula goes through tables built once: the blend modes' T(d, s) and the alpha
// products, so the inner loops do no division.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image/codecs.h"
#include "image/image_ops.h"

namespace tsumugi {
namespace {

// Every table and mode check keys on this count. blendFormula's cases 0-21 fill
// Tables::blend[0..21], and blendByte, blendImage and colImage refuse any mode outside that range.
constexpr int kBlendModes = 22;

int clampByte(int v) {
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// T(d, s) for one channel byte, where d is the destination and s the source, both 0..255. It runs
// only while Tables is built. Example: mode 4 with d=200 and s=100 gives 200*100/255 = 78; mode 6
// with the same bytes gives 300 - 78 = 222. Cases 0 and 1 return s, but blendPixel handles those
// modes before it reads the table.
int blendFormula(int mode, int d, int s) {
  switch (mode) {
    case 0:
    case 1:
      return s;
    case 2:
    case 11:
      return std::min(d + s, 255);
    case 3:
      return std::max(d - s, 0);
    case 4:
      return d * s / 255;
    case 5:
      // The s == 0 guard keeps the division defined: a zero source leaves d unchanged.
      return s == 0 ? d : std::min(d * 255 / s, 255);
    case 6:
      return d + s - d * s / 255;
    case 7:
      return std::max(d, s);
    case 8:
      return std::min(d, s);
    case 9:
      return std::abs(d - s);
    case 10:
      return clampByte(d + s - 2 * d * s / 255);
    case 12:
      // The s == 255 guard keeps 255 - s from being zero.
      return s == 255 ? 255 : std::min(d * 255 / (255 - s), 255);
    case 13:
      return std::max(d + s - 255, 0);
    case 14:
      return s == 0 ? 0 : std::max(255 + (d - 255) * 255 / s, 0);
    case 15:
      return clampByte(d < 128 ? 2 * d * s / 255 : 2 * (d + s) - 2 * d * s / 255 - 255);
    case 16:
      return clampByte(s < 128 ? 2 * d * s / 255 : 2 * (d + s) - 2 * d * s / 255 - 255);
    case 17: {
      // The exponent falls from 2 at s=0 to about 1 near s=128 and to 0.5 at s=255, so low sources
      // darken and high ones lighten. Example: s=0 and d=128 give (128/255)^2*255 = 64.
      const double e = s < 128 ? 2 - s / 127.5 : 127.5 / s;
      return clampByte(int(255 * std::pow(d / 255.0, e)));
    }
    case 18:
      // Below 128 this is case 14 with the source doubled; from 128 up it is case 12 with 255 - s
      // doubled. Each branch guards its own zero divisor.
      if (s < 128) return s == 0 ? 0 : std::max(255 + (d - 255) * 255 / (2 * s), 0);
      return s == 255 ? 255 : std::min(d * 255 / (2 * (255 - s)), 255);
    case 19: {
      const int v = d + 2 * s - 255;
      return s < 128 ? std::max(v, 0) : std::min(v, 255);
    }
    case 20:
      return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    case 21:
      // Thresholds mode 18 at 128, so every channel comes out 0 or 255.
      return blendFormula(18, d, s) >= 128 ? 255 : 0;
  }
  return s;
}

// About 1.4 MB of blend results plus the alpha helpers. Built once by tables() and only read
// afterwards.
struct Tables {
  uint8_t blend[kBlendModes][256][256];  // [mode][d][s]
  // i*j/255, truncated. Example: product[128][128] = 64. blendPixel uses it as the part where
  // source and destination overlap.
  uint8_t product[256][256];
  // The share of j that i leaves uncovered, (255-i)*j/255. With i=sa and j=da it is the
  // destination's visible share under the source.
  uint8_t inverse[256][256];
  // j/i in 1/256 steps, rounded, and 0 when i is 0. Example: weight[200][100] = (51200+200)/400 =
  // 128, that is one half.
  uint16_t weight[256][256];
  uint32_t reciprocal[511];  // 65535 / a rounded to nearest
  Tables() {
    for (int m = 0; m < kBlendModes; ++m) {
      for (int d = 0; d < 256; ++d) {
        for (int s = 0; s < 256; ++s) blend[m][d][s] = uint8_t(blendFormula(m, d, s));
      }
    }
    for (int i = 0; i < 256; ++i) {
      for (int j = 0; j < 256; ++j) {
        product[i][j] = uint8_t(i * j / 255);
        inverse[i][j] = uint8_t((255 - i) * j / 255);
        weight[i][j] = i == 0 ? 0 : uint16_t((j * 256 * 2 + i) / (2 * i));
      }
    }
    reciprocal[0] = 0;
    // Multiplying a sum by reciprocal[a] and shifting right by 16 divides it by a. Example:
    // reciprocal[255] = (131070+255)/510 = 257.
    for (int a = 1; a < 511; ++a) reciprocal[a] = uint32_t((65535 * 2 + a) / (2 * a));
  }
};

const Tables& tables() {
  // The tables live on the heap and are built on the first call. C++ runs this initialisation once
  // even if several threads make the first call together.
  static const std::unique_ptr<Tables> instance = std::make_unique<Tables>();
  return *instance;
}

// c selects the byte from the lowest: 0, 1, 2 are colour and 3 is alpha.
inline int byteOf(uint32_t p, int c) {
  return int((p >> (8 * c)) & 255);
}

// One destination pixel under one source pixel of alpha sa (already scaled by opacity).
inline uint32_t blendPixel(const Tables& t, int mode, uint32_t d, uint32_t s, int sa) {
  const int da = int(d >> 24);
  // Mode 0 replaces the pixel with the source colour at the scaled alpha. This holds even when sa
  // is 0, which makes the result fully transparent.
  if (mode == 0) return (s & 0xFFFFFF) | uint32_t(sa) << 24;
  // A source with no alpha left shows nothing, so the destination stays.
  if (sa == 0) return d;
  // Over a fully transparent destination there is nothing to blend with, so the source is taken as
  // it is.
  if (da == 0) return (s & 0xFFFFFF) | uint32_t(sa) << 24;
  const auto& table = t.blend[mode];
  uint32_t out = 0;
  // Plain alpha-over. The result alpha is sa + da*(1-sa), and each channel moves from dv toward sv
  // by sa/alpha. Example: sa=da=128 gives inverse 63 and alpha 191, so w = weight[191][128] = 172;
  // dv=0 and sv=255 then give 171.
  if (mode == 1) {
    const int alpha = sa == 255 || da == 255 ? 255 : sa + t.inverse[sa][da];
    const int w = t.weight[alpha][sa];
    for (int c = 0; c < 3; ++c) {
      const int dv = byteOf(d, c), sv = byteOf(s, c);
      out |= uint32_t(dv + (sv - dv) * w / 256) << (8 * c);
    }
    return out | uint32_t(alpha) << 24;
  }
  // Both opaque: the table value replaces the channel outright.
  if (sa == 255 && da == 255) {
    for (int c = 0; c < 3; ++c) out |= uint32_t(table[byteOf(d, c)][byteOf(s, c)]) << (8 * c);
    return out | 0xFF000000u;
  }
  // An opaque destination mixes dv and T by sa. The (x+1)*257>>16 step divides by 255 for these
  // sums. Example: dv=100, tv=200, sa=128 gives (12700+25600+1)*257>>16 = 150.
  if (da == 255) {
    for (int c = 0; c < 3; ++c) {
      const int dv = byteOf(d, c), tv = table[dv][byteOf(s, c)];
      out |= uint32_t((dv * (255 - sa) + tv * sa + 1) * 257 >> 16) << (8 * c);
    }
    return out | 0xFF000000u;
  }
  // An opaque source over a partly transparent destination mixes sv and T by da instead.
  if (sa == 255) {
    for (int c = 0; c < 3; ++c) {
      const int sv = byteOf(s, c), tv = table[byteOf(d, c)][sv];
      out |= uint32_t((sv * (255 - da) + tv * da + 1) * 257 >> 16) << (8 * c);
    }
    return out | 0xFF000000u;
  }
  // The general case weighs three regions: the source alone (sa - overlap), both layers (overlap,
  // taking T), and the destination alone (o). It divides the total by the new alpha through
  // reciprocal. The min calls cap any rounding that passes 255.
  const int o = t.inverse[sa][da], overlap = t.product[sa][da];
  const int alpha = sa + o;
  const uint32_t r = t.reciprocal[alpha];
  for (int c = 0; c < 3; ++c) {
    const int dv = byteOf(d, c), sv = byteOf(s, c), tv = table[dv][sv];
    const uint32_t v = uint32_t((sa - overlap) * sv + overlap * tv + o * dv + 1) * r >> 16;
    out |= uint32_t(std::min<uint32_t>(v, 255)) << (8 * c);
  }
  return out | uint32_t(std::min(alpha, 255)) << 24;
}

// Half-open: x1 and y1 are one past the last column and row, as the loops in layOver and
// eraseImage use them.
struct Placement {
  int x0, y0, x1, y1;  // the overlap in destination coordinates
};

// Grows *dst so that the source at (x, y) fits; (x, y) becomes the source's place in the new
// canvas. False when memory runs out.
bool growCanvas(Image** dst, const Image& src, int& x, int& y, int depth) {
  Image& d = **dst;
  // The new bounds cover both the old canvas and the placed source. They are taken in 64 bits so x
  // + width cannot overflow. Example: a 100x100 canvas with a 50x50 source at (-20, 80) becomes
  // 120x130, the old pixels move to column 20, and the source lands at (0, 80).
  const int64_t left = std::min<int64_t>(0, x), top = std::min<int64_t>(0, y);
  const int64_t right = std::max<int64_t>(d.width, int64_t(x) + src.width);
  const int64_t bottom = std::max<int64_t>(d.height, int64_t(y) + src.height);
  // The source already fits: the canvas, x and y stay as they are.
  if (left == 0 && top == 0 && right == d.width && bottom == d.height) return true;
  if (!imageSizeAllowed(right - left, bottom - top)) return false;
  Image* canvas = createImage(int(right - left), int(bottom - top), depth);
  if (canvas == nullptr) return false;
  // The new area starts as zero, that is transparent black, before the old rows are copied into
  // it.
  std::memset(canvas->pixels, 0, size_t(canvas->pixelCount) * 4);
  for (int row = 0; row < d.height; ++row) {
    std::memcpy(canvas->pixels + size_t(row - top) * size_t(canvas->width) + size_t(-left),
                d.pixels + size_t(row) * size_t(d.width), size_t(d.width) * 4);
  }
  // The position, mode and name carry over; the depth comes from the caller. The old image is
  // released and *dst then points at the new canvas.
  canvas->left = d.left, canvas->top = d.top, canvas->mode = d.mode;
  std::memcpy(canvas->name, d.name, sizeof canvas->name);
  freeImage(dst);
  *dst = canvas;
  x = int(x - left), y = int(y - top);
  return true;
}

// Clips the source rectangle placed at (x, y) to the destination. Returns false when they share no
// pixel.
bool overlap(const Image& d, const Image& s, int x, int y, Placement& p) {
  p.x0 = std::max(x, 0), p.y0 = std::max(y, 0);
  p.x1 = int(std::min<int64_t>(d.width, int64_t(x) + s.width));
  p.y1 = int(std::min<int64_t>(d.height, int64_t(y) + s.height));
  return p.x0 < p.x1 && p.y0 < p.y1;
}

// The shared body of blendImage and compositeImage. `tag` names the operation in messages;
// `composite` selects composition modes 0-2 (raw copies) and a 32-bit grown canvas.
int layOver(Image** dst, const Image* src, int blendMode, int compositeMode, bool composite, int x,
            int y, int opacity, int grow, const char* tag) {
  char line[96];
  if (dst == nullptr || *dst == nullptr || src == nullptr) {
    std::snprintf(line, sizeof line, "%s: 画像データが読み込まれてません", tag);
    imageMessage(line);
    return 0;
  }
  // With grow set, the canvas first expands to hold the whole source. Composition always grows to
  // a 32-bit canvas; blending keeps the destination's depth.
  if (grow && !growCanvas(dst, *src, x, y, composite ? 32 : (*dst)->depth)) {
    std::snprintf(line, sizeof line, "%s: メモリを確保出来ませんでした", tag);
    imageMessage(line);
    return 0;
  }
  Image& d = **dst;
  Placement p;
  // Without growth, a source that lies wholly off the destination is reported as an error rather
  // than ignored.
  if (!overlap(d, *src, x, y, p)) {
    std::snprintf(line, sizeof line, "%s: 座標の指定が不正です", tag);
    imageMessage(line);
    return 0;
  }
  const Tables& t = tables();
  for (int row = p.y0; row < p.y1; ++row) {
    uint32_t* to = d.pixels + size_t(row) * size_t(d.width);
    // The source read starts at column p.x0 - x. Example: x = -5 makes source column 5 land on
    // destination column 0.
    const uint32_t* in = src->pixels + size_t(row - y) * size_t(src->width) + size_t(p.x0 - x);
    for (int col = p.x0; col < p.x1; ++col) {
      const uint32_t s = *in++;
      uint32_t& dp = to[col];
      // Composite modes 0-2 skip alpha entirely: 0 copies, 1 copies only where the source alpha is
      // nonzero, and 2 XORs. Mode -1 falls through to blending.
      switch (compositeMode) {
        case 0:
          dp = s;
          continue;
        case 1:
          if (s >> 24) dp = s;
          continue;
        case 2:
          dp ^= s;
          continue;
      }
      int sa = int(s >> 24);
      // An opacity below 256 scales the source alpha by opacity/256. Pixels that would scale to 0
      // are skipped, except in mode 0, which still writes them. Example: sa=255 with opacity 1 is
      // skipped; with opacity 128 it becomes 127.
      if (opacity < 256) {
        if (sa * opacity <= 255 && blendMode != 0) continue;
        sa = sa * opacity / 256;
      }
      dp = blendPixel(t, blendMode, dp, s, sa);
    }
  }
  return 1;
}

}  // namespace

// A single-byte lookup; a mode out of range returns s.
uint8_t blendByte(int mode, uint8_t d, uint8_t s) {
  if (mode < 0 || mode >= kBlendModes) return s;
  return tables().blend[mode][d][s];
}

// The mode is checked first, so a bad mode fails even at zero opacity. Opacity 0 or below then
// succeeds without touching either image.
int blendImage(Image** dst, const Image* src, int mode, int x, int y, int opacity, int grow) {
  if (mode < 0 || mode >= kBlendModes) {
    imageMessage("-BLD: 座標の指定が不正です");
    return 0;
  }
  if (opacity <= 0) return 1;
  return layOver(dst, src, mode, -1, false, x, y, opacity, grow, "-BLD");
}

// Composite modes 0-2 are the raw operations and mode 3 is refused. Modes 4-8 blend at full
// opacity with blend modes 1, 4, 8, 2 and 6.
int compositeImage(Image** dst, const Image* src, int mode, int x, int y, int grow) {
  static constexpr int kBlendFor[9] = {-1, -1, -1, -1, 1, 4, 8, 2, 6};
  if (mode < 0 || mode > 8 || mode == 3) {
    imageMessage("-CMP: 座標の指定が不正です");
    return 0;
  }
  return layOver(dst, src, kBlendFor[mode], mode <= 2 ? mode : -1, true, x, y, 256, grow, "-CMP");
}

// ---- Per-pixel adjustments ----

namespace {

// Reports the given message and returns false when the image or its pixels are null.
bool present(const Image* image, const char* failure) {
  if (image == nullptr || image->pixels == nullptr) {
    imageMessage(failure);
    return false;
  }
  return true;
}

template <typename F>
void forEachPixel(Image& image, F f) {
  for (int i = 0; i < image.pixelCount; ++i) image.pixels[i] = f(image.pixels[i]);
}

// Alpha is kept. Byte 0 goes through b, byte 1 through g and byte 2 through r.
void applyTable(Image& image, const std::array<uint8_t, 256>& b, const std::array<uint8_t, 256>& g,
                const std::array<uint8_t, 256>& r) {
  forEachPixel(image, [&](uint32_t p) {
    return (p & 0xFF000000u) | uint32_t(r[(p >> 16) & 255]) << 16 |
           uint32_t(g[(p >> 8) & 255]) << 8 | b[p & 255];
  });
}

}  // namespace

// A width or height of 0 or less means the image's full width or height. Pixels become 0, alpha
// included. A rectangle that misses the image still succeeds.
int eraseImage(Image* image, int x, int y, int w, int h) {
  if (!present(image, "-ERS: 画像データを読み込めませんでした")) return 0;
  if (w <= 0) w = image->width;
  if (h <= 0) h = image->height;
  Placement p;
  Image area{};
  area.width = w, area.height = h;
  if (!overlap(*image, area, x, y, p)) return 1;
  for (int row = p.y0; row < p.y1; ++row) {
    std::memset(image->pixels + size_t(row) * size_t(image->width) + size_t(p.x0), 0,
                size_t(p.x1 - p.x0) * 4);
  }
  return 1;
}

// pick 1 takes the top-left pixel as the colour to replace, and pick 2 the last pixel of the first
// row. Matching compares all 32 bits, alpha included. A target colour with alpha bits makes the
// image 32-bit.
int color2colorImage(Image* image, uint32_t from, uint32_t to, int pick) {
  if (!present(image, "-C2C: 画像データを読み込めませんでした")) return 0;
  if (pick == 1) from = image->pixels[0];
  if (pick == 2) from = image->pixels[image->width - 1];
  forEachPixel(*image, [&](uint32_t p) { return p == from ? to : p; });
  if (to > 0xFFFFFF) image->depth = 32;
  return 1;
}

// Blends one constant colour onto every pixel through the mode's table, mixed by the colour's
// alpha. Alpha 0 changes nothing. Mode 0 is refused, and pixel alpha stays as it was.
int colImage(Image* image, int mode, uint32_t colour) {
  if (!present(image, "-BLD: 画像データが読み込まれてません")) return 0;
  if (mode < 1 || mode >= kBlendModes) {
    imageMessage("-BLD: 座標の指定が不正です");
    return 0;
  }
  const int ca = int(colour >> 24);
  if (ca == 0) return 1;
  const auto& table = tables().blend[mode];
  std::array<uint8_t, 256> lut[3];
  for (int c = 0; c < 3; ++c) {
    const int cv = byteOf(colour, c);
    for (int d = 0; d < 256; ++d) {
      lut[c][size_t(d)] = uint8_t((d * (255 - ca) + table[d][cv] * ca + 1) * 257 >> 16);
    }
  }
  applyTable(*image, lut[0], lut[1], lut[2]);
  return 1;
}

// Stretches each channel around 128 by (contrast+100)/100, then shifts it by brightness. Example:
// contrast 50 with brightness 0 maps 200 to 236 and 0 to -64, which is clamped to 0.
int bcImage(Image* image, int brightness, int contrast) {
  if (!present(image, "-BC: 画像データを読み込めませんでした")) return 0;
  std::array<uint8_t, 256> lut;
  for (int i = 0; i < 256; ++i) {
    lut[size_t(i)] = uint8_t(clampByte((i - 128) * (contrast + 100) / 100 + brightness + 128));
  }
  applyTable(*image, lut, lut, lut);
  return 1;
}

// Each channel gets exponent 0.5^(value/100): 100 gives 0.5 (lighter), -100 gives 2, and 0 leaves
// the channel as it is. Example: value 100 maps 64 to 127.
int colorImage(Image* image, int red, int green, int blue) {
  if (!present(image, "-RGB: 画像データを読み込めませんでした")) return 0;
  auto gamma = [](int value) {
    std::array<uint8_t, 256> lut;
    const double e = std::pow(0.5, value / 100.0);
    for (int i = 0; i < 256; ++i)
      lut[size_t(i)] = uint8_t(clampByte(int(std::pow(i / 255.0, e) * 255)));
    return lut;
  };
  applyTable(*image, gamma(blue), gamma(green), gamma(red));
  return 1;
}

// Each pixel goes to hue, saturation and lightness and back. The hue is shifted by -hue degrees,
// saturation is pushed by a percentage scaled to 1/256 steps, and lightness is applied last
// through step. Each channel is written back to the byte it was read from.
int hslImage(Image* image, int hue, int saturation, int lightness) {
  if (!present(image, "-HLB: 画像データを読み込めませんでした")) return 0;
  const int u = saturation * 256 / 100;
  const int v = lightness * 255 / 100;
  auto step = [v](int b) {
    // Negative lightness scales toward 0; positive lightness pulls toward 255. Example: lightness
    // -20 makes v = -51, and 200 becomes 200*204/256 = 159.
    if (v < 0) return clampByte(b * (v + 255) / 256);
    if (v > 0) return clampByte(v + b * (255 - v) / 256);
    return clampByte(b);
  };
  // A piecewise ramp around the hue circle: it rises from p to q over 0-60 degrees, holds q up to
  // 180, falls back by 240, and stays at p after that.
  auto sector = [](int p, int q, int h) {
    h = ((h % 360) + 360) % 360;
    if (h < 60) return p + (q - p) * h / 60;
    if (h < 180) return q;
    if (h < 240) return p + (q - p) * (240 - h) / 60;
    return p;
  };
  forEachPixel(*image, [&](uint32_t px) {
    const int r = byteOf(px, 0), g = byteOf(px, 1), b = byteOf(px, 2);
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    const int L = (hi + lo) / 2;
    int c0, c1, c2;
    if (hi == lo) {
      c0 = c1 = c2 = step(L);
    } else {
      // Saturation in 1/256 steps. The divisor depends on which half of the lightness range L lies
      // in, and both divisors stay positive here because hi != lo.
      int S = (hi - lo) * 256 / (L >= 128 ? 510 - hi - lo : hi + lo);
      int H;
      if (r == hi) {
        H = 60 * (g - b) / (hi - lo);
      } else if (g == hi) {
        H = 120 + 60 * (b - r) / (hi - lo);
      } else {
        H = 240 + 60 * (r - g) / (hi - lo);
      }
      // A positive u moves S toward 256 by u/256; a negative u scales S toward 0. Example:
      // saturation 50 gives u=128, and S=128 becomes 192.
      S += u * (u <= 0 ? S : 256 - S) / 256;
      S = std::clamp(S, 0, 256);
      H = (((H - hue) % 360) + 360) % 360;
      const int q = L >= 128 ? S + (256 - S) * L / 256 : L * (S + 256) / 256;
      const int p = 2 * L - q;
      // The three channels sample the ramp 120 degrees apart, are scaled by 255/256, and are then
      // adjusted for lightness.
      c0 = step(sector(p, q, H + 120) * 255 / 256);
      c1 = step(sector(p, q, H) * 255 / 256);
      c2 = step(sector(p, q, H - 120) * 255 / 256);
    }
    return (px & 0xFF000000u) | uint32_t(c2) << 16 | uint32_t(c1) << 8 | uint32_t(c0);
  });
  return 1;
}

int grayscalImage(Image* image) {
  if (!present(image, "-GRY: 画像データを読み込めませんでした")) return 0;
  // The grey value is repeated into the three colour bytes; alpha is kept.
  forEachPixel(*image, [](uint32_t p) { return (p & 0xFF000000u) | greyOf(p) * 0x010101u; });
  return 1;
}

int negaposiImage(Image* image) {
  if (!present(image, "-REV: 画像データを読み込めませんでした")) return 0;
  // Inverts the three colour bytes and leaves alpha alone.
  forEachPixel(*image, [](uint32_t p) { return p ^ 0xFFFFFFu; });
  return 1;
}

// A box blur over a (2rx+1) by (2ry+1) window, averaging all four bytes, alpha included, with
// rounding. Windows are clipped at the edges, so edge pixels average fewer neighbours. Radii are
// clamped to the image size.
int blurImage(Image* image, int rx, int ry) {
  if (!present(image, "-BLR: 画像データを読み込めませんでした")) return 0;
  rx = std::clamp(rx, 0, image->width), ry = std::clamp(ry, 0, image->height);
  if (rx == 0 && ry == 0) return 1;
  const int w = image->width, h = image->height;
  // Exact window sums: columns over the rows in reach, then rows over the columns in reach.
  std::vector<uint32_t> columns(size_t(w) * 4);
  std::vector<uint32_t> out(size_t(image->pixelCount));
  for (int y = 0; y < h; ++y) {
    const int y0 = std::max(0, y - ry), y1 = std::min(h - 1, y + ry);
    // Column sums are rebuilt from scratch for each output row from rows y0..y1.
    std::fill(columns.begin(), columns.end(), 0);
    for (int yy = y0; yy <= y1; ++yy) {
      const uint32_t* row = image->pixels + size_t(yy) * size_t(w);
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) columns[size_t(x) * 4 + size_t(c)] += (row[x] >> (8 * c)) & 255;
      }
    }
    const uint64_t rows = uint64_t(y1 - y0 + 1);
    uint64_t sums[4] = {0, 0, 0, 0};
    // sums always holds columns lo..hi. hi advances to x1 and lo follows to x0. Example: with rx=1
    // at x=0 the window is columns 0..1, so n = rows*2.
    int lo = 0, hi = -1;
    for (int x = 0; x < w; ++x) {
      const int x0 = std::max(0, x - rx), x1 = std::min(w - 1, x + rx);
      while (hi < x1) {
        ++hi;
        for (int c = 0; c < 4; ++c) sums[c] += columns[size_t(hi) * 4 + size_t(c)];
      }
      while (lo < x0) {
        for (int c = 0; c < 4; ++c) sums[c] -= columns[size_t(lo) * 4 + size_t(c)];
        ++lo;
      }
      const uint64_t n = rows * uint64_t(x1 - x0 + 1);
      uint32_t v = 0;
      for (int c = 0; c < 4; ++c) v |= uint32_t((sums[c] + n / 2) / n) << (8 * c);
      out[size_t(y) * size_t(w) + size_t(x)] = v;
    }
  }
  // Results go back only at the end, so every window reads the original pixels.
  std::memcpy(image->pixels, out.data(), out.size() * 4);
  return 1;
}

// Fills each w by h tile from the top-left, clipping the last tiles, with one average. In 32-bit
// images colour is weighted by a + a/128 (0 weighs 0, 255 weighs 256), so transparent pixels add
// no tint; alpha itself is a plain average. A fully transparent tile gets colour 0.
int mosaicImage(Image* image, int w, int h) {
  if (!present(image, "-BLR: 画像データを読み込めませんでした")) return 0;
  if (w <= 0 || h <= 0) return 1;
  const bool alpha = image->depth == 32;
  for (int y0 = 0; y0 < image->height; y0 += h) {
    const int y1 = std::min(image->height, y0 + h);
    for (int x0 = 0; x0 < image->width; x0 += w) {
      const int x1 = std::min(image->width, x0 + w);
      uint64_t sums[4] = {0, 0, 0, 0}, weights = 0;
      const uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const uint32_t p = image->pixels[size_t(y) * size_t(image->width) + size_t(x)];
          const uint64_t a = p >> 24, weight = alpha ? a + a / 128 : 1;
          for (int c = 0; c < 3; ++c) sums[c] += ((p >> (8 * c)) & 255) * weight;
          sums[3] += a;
          weights += weight;
        }
      }
      uint32_t v = 0;
      for (int c = 0; c < 3; ++c) {
        if (weights) v |= uint32_t((sums[c] + weights / 2) / weights) << (8 * c);
      }
      v |= uint32_t((sums[3] + n / 2) / n) << 24;
      for (int y = y0; y < y1; ++y) {
        std::fill_n(image->pixels + size_t(y) * size_t(image->width) + size_t(x0), x1 - x0, v);
      }
    }
  }
  return 1;
}

// Compares a with a same-sized b and, for most modes, rewrites a and tags its mode. Finding no
// difference, like an unknown mode, is reported and returns 0.
int differenceImage(Image** pa, const Image* b, int mode, int fill) {
  if (pa == nullptr || *pa == nullptr || b == nullptr) {
    imageMessage("-DIF: 画像データが読み込まれてません");
    return 0;
  }
  Image& a = **pa;
  if (a.width != b->width || a.height != b->height) {
    imageMessage("-DIF: 二つの画像のサイズが違います");
    return 0;
  }
  const size_t n = size_t(a.pixelCount);
  uint32_t* ap = a.pixels;
  const uint32_t* bp = b->pixels;
  auto visible = [](uint32_t p) { return (p >> 24) != 0; };
  bool differs = false;
  auto xorAll = [&] {
    for (size_t i = 0; i < n; ++i) {
      differs |= ap[i] != bp[i];
      ap[i] ^= bp[i];
    }
    a.mode = 2;
  };
  auto keepChanges = [&] {
    for (size_t i = 0; i < n; ++i) {
      const bool av = visible(ap[i]), bv = visible(bp[i]);
      // Pixels that are unchanged, or invisible in both, become the fill: 0 when fill is -1, else
      // the opaque fill colour. A pixel visible only in b becomes black at alpha 1. Every other
      // pixel keeps a's value.
      if ((bv && ap[i] == bp[i]) || (!av && !bv)) {
        ap[i] = fill == -1 ? 0 : (uint32_t(fill) | 0xFF000000u);
      } else if (!av && bv) {
        ap[i] = 0x01000000u;
        differs = true;
      } else {
        differs = true;
      }
    }
    a.depth = fill == -1 ? 32 : 24;
    a.mode = 1;
  };
  switch (mode) {
    case 0:
      for (size_t i = 0; i < n; ++i) {
        const bool av = visible(ap[i]), bv = visible(bp[i]);
        if ((bv && ap[i] != bp[i]) || (!bv && av)) differs = true;
      }
      a.mode = 0;
      break;
    case 1:
      keepChanges();
      break;
    case 2:
      xorAll();
      break;
    case 3: {
      // Looks for the first pixel that is transparent in a while b's alpha is above 2. If one is
      // found, its alpha-byte offset (index*4+3, so index 10 gives 43) and both alphas are
      // reported and a is XORed; otherwise the changes are kept.
      size_t found = n;
      for (size_t i = 0; i < n && found == n; ++i) {
        if ((ap[i] >> 24) == 0 && (bp[i] >> 24) > 2) found = i;
      }
      if (found < n) {
        char line[64];
        std::snprintf(line, sizeof line, "%zu, d%u, s%u", found * 4 + 3, ap[found] >> 24,
                      bp[found] >> 24);
        imageMessage(line);
        xorAll();
      } else {
        keepChanges();
      }
      break;
    }
    case 4:
    case 7:
    case 8:
      // Only a is read here: any visible pixel in a counts as a difference.
      for (size_t i = 0; i < n; ++i) differs |= visible(ap[i]);
      a.mode = mode;
      if (mode != 4) a.depth = 32;
      break;
    case 5:
    case 6:
      // Visible pixels are flattened onto white and made opaque. Example: colour 0 at alpha 128
      // becomes 127. Pixels invisible in a become transparent white, opaque white, or b's pixel,
      // depending on b's alpha.
      for (size_t i = 0; i < n; ++i) {
        const int alpha = int(ap[i] >> 24);
        if (alpha != 0) {
          differs = true;
          uint32_t v = 0xFF000000u;
          for (int c = 0; c < 3; ++c) {
            const int cv = byteOf(ap[i], c);
            v |= uint32_t(((cv * alpha + (255 - alpha) * 255 + 1) * 257) >> 16) << (8 * c);
          }
          ap[i] = v;
        } else {
          const int ba = int(bp[i] >> 24);
          ap[i] = ba == 0 ? 0x00FFFFFFu : ba == 255 ? 0xFFFFFFFFu : bp[i];
        }
      }
      a.mode = mode;
      a.depth = 32;
      break;
    default:
      imageMessage("-SP3: 同一の画像です");
      return 0;
  }
  if (!differs) {
    imageMessage("-SP3: 同一の画像です");
    return 0;
  }
  return 1;
}

// Only 32-bit images are touched, and a fully opaque one just becomes 24-bit. A positive radius
// clears transparent pixels with no visible pixel in their (2r+1) square. A radius of 0 or less
// clears every transparent pixel and then runs -radius rounds of colour spreading.
int DurtyTransparency(Image* image, int radius) {
  if (!present(image, "-DTP: 画像データを読み込めませんでした")) return 0;
  if (image->depth != 32) return 1;
  const int w = image->width, h = image->height;
  uint32_t* px = image->pixels;
  if (std::all_of(px, px + image->pixelCount, [](uint32_t p) { return (p >> 24) == 255; })) {
    image->depth = 24;
    return 1;
  }
  if (radius > 0) {
    // Visible pixels within the square window: a prefix sum of the visibility map.
    std::vector<uint32_t> sums(size_t(w + 1) * size_t(h + 1), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        sums[size_t(y + 1) * size_t(w + 1) + size_t(x + 1)] =
            ((px[size_t(y) * size_t(w) + size_t(x)] >> 24) != 0) +
            sums[size_t(y) * size_t(w + 1) + size_t(x + 1)] +
            sums[size_t(y + 1) * size_t(w + 1) + size_t(x)] -
            sums[size_t(y) * size_t(w + 1) + size_t(x)];
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t& p = px[size_t(y) * size_t(w) + size_t(x)];
        // Visible pixels and pixels that are already 0 are left alone.
        if ((p >> 24) != 0 || p == 0) continue;
        const int x0 = std::max(0, x - radius), x1 = std::min(w, x + radius + 1);
        const int y0 = std::max(0, y - radius), y1 = std::min(h, y + radius + 1);
        const uint32_t visible = sums[size_t(y1) * size_t(w + 1) + size_t(x1)] -
                                 sums[size_t(y0) * size_t(w + 1) + size_t(x1)] -
                                 sums[size_t(y1) * size_t(w + 1) + size_t(x0)] +
                                 sums[size_t(y0) * size_t(w + 1) + size_t(x0)];
        if (visible == 0) p = 0;
      }
    }
    return 1;
  }
  for (int i = 0; i < image->pixelCount; ++i) {
    if ((px[i] >> 24) == 0) px[i] = 0;
  }
  std::vector<uint32_t> before;
  // Each round reads a snapshot, so colour spreads exactly one pixel per round. The neighbours are
  // tried up, left, right, then down; the first nonblack colour wins and is written with alpha 0.
  for (int round = 0; round < -radius; ++round) {
    before.assign(px, px + image->pixelCount);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        if (before[i] != 0) continue;
        const int64_t neighbours[4][2] = {{x, y - 1}, {x - 1, y}, {x + 1, y}, {x, y + 1}};
        for (const auto& [nx, ny] : neighbours) {
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const uint32_t colour = before[size_t(ny) * size_t(w) + size_t(nx)] & 0xFFFFFF;
          if (colour != 0) {
            px[i] = colour;
            break;
          }
        }
      }
    }
  }
  return 1;
}

}  // namespace tsumugi
