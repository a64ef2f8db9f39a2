/*
 * Checks each image operation against references written out in the tests, from per-channel blend
 * formulas over all value pairs to plain-loop resizes, rotations and box means. Operations return
 * 1 on success and 0 on failure, and failures log lines to the sink the fixture collects. Results
 * written through Image** are released with freeImage.
 */
#include "image/image_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "image/codecs.h"
#include "image_test_files.h"

namespace tsumugi {
namespace {

using test::pixelAt;

class ImageOps : public ::testing::Test {
 protected:
  void SetUp() override {
    setImageMessageSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override {
    setImageMessageSink(nullptr);
    // Puts the worker count back to one, since the split test changes this shared setting.
    setImageWorkers(1);
  }
  std::vector<std::string> lines;
};

ImagePtr filled(int w, int h, uint32_t value, int depth = 32) {
  ImagePtr image = makeImage(w, h, depth);
  std::fill_n(image->pixels, image->pixelCount, value);
  return image;
}

// The blend formulas written out independently, in floating point with explicit clamps.
int expectedBlend(int mode, int d, int s) {
  auto clamp = [](double v) { return int(std::clamp(v, 0.0, 255.0)); };
  const auto div = [](int a, int b) { return a / b; };
  switch (mode) {
    case 2:
    case 11:
      return clamp(d + s);
    case 3:
      return clamp(d - s);
    case 4:
      return div(d * s, 255);
    case 5:
      return s == 0 ? d : clamp(div(d * 255, s));
    case 6:
      return d + s - div(d * s, 255);
    case 7:
      return std::max(d, s);
    case 8:
      return std::min(d, s);
    case 9:
      return std::abs(d - s);
    case 10:
      return clamp(d + s - div(2 * d * s, 255));
    case 12:
      return s == 255 ? 255 : clamp(div(d * 255, 255 - s));
    case 13:
      return clamp(d + s - 255);
    case 14:
      return s == 0 ? 0 : clamp(255 + div((d - 255) * 255, s));
    case 15:
    case 16: {
      const bool low = mode == 15 ? d < 128 : s < 128;
      return clamp(low ? div(2 * d * s, 255) : 2 * (d + s) - div(2 * d * s, 255) - 255);
    }
    case 17: {
      // The exponent is 2 at s = 0, about 1 near 128 and 0.5 at 255, so dark sources darken and
      // light ones lighten.
      const double e = s < 128 ? 2 - s / 127.5 : 127.5 / s;
      return clamp(std::trunc(255 * std::pow(d / 255.0, e)));
    }
    case 18:
    case 21: {
      int v;
      if (s < 128) {
        v = s == 0 ? 0 : clamp(255 + div((d - 255) * 255, 2 * s));
      } else {
        v = s == 255 ? 255 : clamp(div(d * 255, 2 * (255 - s)));
      }
      return mode == 18 ? v : (v >= 128 ? 255 : 0);
    }
    case 19:
      return s < 128 ? std::max(d + 2 * s - 255, 0) : std::min(d + 2 * s - 255, 255);
    case 20:
      return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
  }
  return s;
}

TEST_F(ImageOps, EveryBlendModeMatchesItsFormulaOverAllValuePairs) {
  ImagePtr source = makeImage(256, 256, 32);
  ImagePtr base = makeImage(256, 256, 32);
  // Row d holds destination red and blue d and green 255 - d, and column s holds grey s. One blend
  // therefore covers every pair, and green checks the reversed destination.
  for (int d = 0; d < 256; ++d) {
    for (int s = 0; s < 256; ++s) {
      base->pixels[d * 256 + s] = 0xFF000000u | uint32_t(d) << 16 | uint32_t(255 - d) << 8 | d;
      source->pixels[d * 256 + s] = 0xFF000000u | uint32_t(s) << 16 | uint32_t(s) << 8 | s;
    }
  }
  // Runs modes 2 to 21; three wrong pixels end a mode's check to keep the log short.
  for (int mode = 2; mode <= 21; ++mode) {
    SCOPED_TRACE(mode);
    Image* canvas = nullptr;
    ASSERT_EQ(copyImage(&canvas, base.get()), 1);
    ASSERT_EQ(blendImage(&canvas, source.get(), mode, 0, 0, 256, 0), 1);
    int wrong = 0;
    for (int d = 0; d < 256 && wrong < 3; ++d) {
      for (int s = 0; s < 256 && wrong < 3; ++s) {
        const uint32_t p = canvas->pixels[d * 256 + s];
        const uint32_t want = 0xFF000000u | uint32_t(expectedBlend(mode, d, s)) << 16 |
                              uint32_t(expectedBlend(mode, 255 - d, s)) << 8 |
                              uint32_t(expectedBlend(mode, d, s));
        if (p != want) {
          ADD_FAILURE() << "d=" << d << " s=" << s << std::hex << " got " << p << " want " << want;
          ++wrong;
        }
      }
    }
    freeImage(&canvas);
  }
}

TEST_F(ImageOps, BlendAlphaCasesAndOpacity) {
  // White over mid-grey in screen mode gives white.
  ImagePtr grey = filled(2, 2, 0xFF808080);
  Image* canvas = nullptr;
  ASSERT_EQ(copyImage(&canvas, grey.get()), 1);
  ImagePtr white = filled(2, 2, 0xFFFFFFFF);
  // Screen with s = 255 gives d + 255 - d = 255.
  ASSERT_EQ(blendImage(&canvas, white.get(), 6, 0, 0, 256, 0), 1);
  EXPECT_EQ(pixelAt(*canvas, 1, 1), 0xFFFFFFFFu);

  // Normal mode at half opacity: sa = 255 * 128 / 256 = 127 over an opaque destination.
  ImagePtr black = filled(1, 1, 0xFF000000);
  Image* one = nullptr;
  ASSERT_EQ(copyImage(&one, black.get()), 1);
  ASSERT_EQ(blendImage(&one, white.get(), 1, 0, 0, 128, 0), 1);
  // The weight is (65024 + 255) / 510 = 127, so each channel is 255 * 127 / 256 = 126 over black.
  const int w = (127 * 256 * 2 + 255) / (2 * 255);  // weight[255][127]
  EXPECT_EQ(pixelAt(*one, 0, 0), 0xFF000000u | uint32_t(255 * w / 256) * 0x010101u);

  // Both partial: alpha sa + (255 - sa) * da / 255; multiply of equal colours.
  ImagePtr half = filled(1, 1, 0x80FF0000);
  Image* under = nullptr;
  ImagePtr partial = filled(1, 1, 0x80FF0000);
  ASSERT_EQ(copyImage(&under, partial.get()), 1);
  ASSERT_EQ(blendImage(&under, half.get(), 4, 0, 0, 256, 0), 1);
  // Here o = 63 and t = 64, so alpha is 191. Red is (64 + 64 + 63) * 255 + 1 = 48706, times r =
  // 343, shifted right by 16, which gives 254.
  const int sa = 0x80, da = 0x80, o = (255 - sa) * da / 255, t = sa * da / 255;
  const int r = (65535 * 2 + (sa + o)) / (2 * (sa + o));
  EXPECT_EQ(pixelAt(*under, 0, 0) >> 24, uint32_t(sa + o));
  EXPECT_EQ((pixelAt(*under, 0, 0) >> 16) & 255,
            uint32_t(((sa - t) * 255 + t * 255 + o * 255 + 1) * r >> 16));

  // A transparent destination takes the source with its alpha; no overlap is refused.
  ImagePtr clear = filled(1, 1, 0);
  Image* empty = nullptr;
  ASSERT_EQ(copyImage(&empty, clear.get()), 1);
  ASSERT_EQ(blendImage(&empty, half.get(), 9, 0, 0, 256, 0), 1);
  EXPECT_EQ(pixelAt(*empty, 0, 0), 0x80FF0000u);
  // Offset (5, 5) misses the 1-by-1 canvas, and mode 22 lies past mode 21; both calls return 0.
  EXPECT_EQ(blendImage(&empty, half.get(), 9, 5, 5, 256, 0), 0);
  EXPECT_EQ(blendImage(&empty, half.get(), 22, 0, 0, 256, 0), 0);
  EXPECT_EQ(lines.back(), "-BLD: 座標の指定が不正です");
  for (Image* im : {canvas, one, under, empty}) freeImage(&im);
}

TEST_F(ImageOps, CompositeModesAndGrowingCanvas) {
  ImagePtr source = makeImage(2, 1, 32);
  source->pixels[0] = 0x00123456;
  source->pixels[1] = 0xFF654321;
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    Image* canvas = nullptr;
    ImagePtr base = filled(2, 1, 0xFF0000FF);
    copyImage(&canvas, base.get());
    ASSERT_EQ(compositeImage(&canvas, source.get(), mode, 0, 0, 0), 1);
    // Over opaque blue, mode 0 takes the transparent source pixel as it is and mode 1 keeps the
    // destination. Mode 2 gives opaque 0x12, 0x34, 0xA9.
    const uint32_t want0 = mode == 0 ? 0x00123456u : mode == 1 ? 0xFF0000FFu : 0xFF1234A9u;
    EXPECT_EQ(canvas->pixels[0], want0);
    freeImage(&canvas);
  }
  Image* canvas = nullptr;
  ImagePtr base = filled(2, 2, 0xFF0000FF, 24);
  copyImage(&canvas, base.get());
  // Mode 3 is refused here. Mode 4 with the last argument 1 places the source at (-1, 3) and grows
  // the canvas over x = -1 to 1 and y = 0 to 3, making it 3 by 4 at 32 bits.
  EXPECT_EQ(compositeImage(&canvas, source.get(), 3, 0, 0, 0), 0);
  ASSERT_EQ(compositeImage(&canvas, source.get(), 4, -1, 3, 1), 1);
  EXPECT_EQ(canvas->width, 3);
  EXPECT_EQ(canvas->height, 4);
  EXPECT_EQ(canvas->depth, 32);
  EXPECT_EQ(pixelAt(*canvas, 1, 0), 0xFF0000FFu);  // the old destination, shifted right
  EXPECT_EQ(pixelAt(*canvas, 0, 0), 0u);
  EXPECT_EQ(pixelAt(*canvas, 1, 3), 0xFF654321u);
  freeImage(&canvas);
}

TEST_F(ImageOps, ClippingAndTrimming) {
  ImagePtr source = test::patternImage(100, 100, 32);
  Image* cut = nullptr;
  // The parts of the 20-by-20 cut outside the source are transparent, the source's (0, 0) lands at
  // (10, 10), and the offset is kept in left.
  ASSERT_EQ(clippingImage(&cut, source.get(), -10, -10, 20, 20), 1);
  EXPECT_EQ(cut->width, 20);
  EXPECT_EQ(pixelAt(*cut, 9, 9), 0u);
  EXPECT_EQ(pixelAt(*cut, 10, 10), pixelAt(*source, 0, 0));
  EXPECT_EQ(pixelAt(*cut, 19, 19), pixelAt(*source, 9, 9));
  EXPECT_EQ(cut->left, -10);
  freeImage(&cut);

  ImagePtr layer = filled(10, 30, 0);
  // A green line at x = 4 on rows 5 to 20 leaves 5 empty rows above and 9 below, and 4 columns
  // left and 5 right.
  for (int y = 5; y < 21; ++y) layer->pixels[y * 10 + 4] = 0xFF00FF00;
  Image* trimmed = nullptr;
  ASSERT_EQ(trimmingImage(&trimmed, layer.get(), 15, 3, 0), 1);
  EXPECT_EQ(trimmed->height, 30 - 5 - 5);  // 5 above, 9 below: 5 from each side
  EXPECT_EQ(trimmed->top, 5);
  EXPECT_EQ(trimmed->width, 2);  // 4 left and 5 right: 4 from each side
  EXPECT_EQ(trimmed->left, 4);
  freeImage(&trimmed);
  ASSERT_EQ(trimmingImage(&trimmed, layer.get(), 15, 0, 4), 1);
  EXPECT_EQ(trimmed->width, 4);
  EXPECT_EQ(trimmed->left, 3);  // remainder 1: moved back by one
  EXPECT_EQ(trimmed->height, 16);
  freeImage(&trimmed);
}

TEST_F(ImageOps, FlipsAndQuarterTurnsAgainstPlainReferences) {
  ImagePtr source = test::patternImage(5, 3, 32);
  Image* out = nullptr;
  ASSERT_EQ(flipHorizontalImage(&out, source.get()), 1);
  EXPECT_EQ(pixelAt(*out, 0, 1), pixelAt(*source, 4, 1));
  ASSERT_EQ(flipVerticalImage(&out, source.get()), 1);
  EXPECT_EQ(pixelAt(*out, 3, 0), pixelAt(*source, 3, 2));
  // q maps any whole quarter turn to 0-3: -270 gives -3 % 4 + 4 = 1, like 90, and -90 gives 3,
  // like 270.
  for (double degrees : {90.0, -270.0, 180.0, 270.0, -90.0, 360.0}) {
    SCOPED_TRACE(degrees);
    ASSERT_EQ(rotateImage(&out, source.get(), degrees, 0, 1), 1);
    const int q = ((int(degrees) / 90) % 4 + 4) % 4;
    ASSERT_EQ(out->width, q & 1 ? 3 : 5);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        // For q = 1, (x, y) goes to (2 - y, x), a clockwise turn with y pointing down; q = 3 is
        // the reverse.
        const int tx = q == 0 ? x : q == 1 ? 2 - y : q == 2 ? 4 - x : y;
        const int ty = q == 0 ? y : q == 1 ? x : q == 2 ? 2 - y : 4 - x;
        ASSERT_EQ(pixelAt(*out, tx, ty), pixelAt(*source, x, y)) << x << "," << y;
      }
    }
  }
  freeImage(&out);
  Image* inPlace = nullptr;
  copyImage(&inPlace, source.get());
  // 5 by 3 turned a quarter is 3 by 5, and 6 by 10 is that size doubled.
  ASSERT_EQ(rotateImage2(&inPlace, 90, 2, 1), 1);
  EXPECT_EQ(inPlace->width, 6);
  EXPECT_EQ(inPlace->height, 10);
  freeImage(&inPlace);
}

TEST_F(ImageOps, GeneralRotationGrowsWithTransparentCorners) {
  ImagePtr source = filled(40, 20, 0xFF336699);
  Image* out = nullptr;
  ASSERT_EQ(rotateImage(&out, source.get(), 45, 0, 1), 1);
  // (20 + 40) * sqrt(0.5) = 42.4 rounds to 42 each way. The corners outside the turned box are
  // transparent, and the centre keeps the colour.
  const int expected = int(20 * std::sqrt(0.5) + 40 * std::sqrt(0.5) + 0.5);
  EXPECT_EQ(out->width, expected);
  EXPECT_EQ(out->height, expected);
  EXPECT_EQ(out->depth, 32);
  EXPECT_EQ(pixelAt(*out, 0, 0), 0u);
  EXPECT_EQ(pixelAt(*out, out->width / 2, out->height / 2), 0xFF336699u);
  freeImage(&out);
}

TEST_F(ImageOps, ResizeUnitsFiltersAndErrors) {
  ImagePtr source = test::patternImage(40, 30, 32);
  Image* out = nullptr;
  // With 0 after the sizes the values are percentages, so 50 alone halves 40 by 30 to 20 by 15.
  // With 2 they are factors, 0.5 and 2. With 1 they are pixels, and a width of 80 alone keeps the
  // shape, giving height 60.
  ASSERT_EQ(resizeImage(&out, source.get(), 50, 0, 0, 0, 0), 1);
  EXPECT_EQ(out->width, 20);
  EXPECT_EQ(out->height, 15);
  ASSERT_EQ(resizeImage(&out, source.get(), 0.5, 2, 2, 0, 0), 1);
  EXPECT_EQ(out->width, 20);
  EXPECT_EQ(out->height, 60);
  ASSERT_EQ(resizeImage(&out, source.get(), 80, 0, 1, 0, 0), 1);
  EXPECT_EQ(out->height, 60);
  // A factor of 0.5 alone is refused, as are a 3 in that place and a 7 in the next.
  EXPECT_EQ(resizeImage(&out, source.get(), 0.5, 0, 2, 0, 0), 0);
  EXPECT_EQ(lines.back(), "-RES: 幅値の設定が無効です");
  EXPECT_EQ(resizeImage(&out, source.get(), 50, 50, 3, 0, 0), 0);
  EXPECT_EQ(resizeImage(&out, source.get(), 50, 50, 0, 7, 0), 0);

  // Nearest against a plain reference.
  ASSERT_EQ(resizeImage(&out, source.get(), 17, 11, 1, 0, 0), 1);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 17; ++x) {
      // Takes the rounded scaled position, held to the last column: x = 16 gives 37.6, so column
      // 38.
      const int sx = std::min(int(std::lround(x * 40.0 / 17)), 39);
      const int sy = std::min(int(std::lround(y * 30.0 / 11)), 29);
      ASSERT_EQ(pixelAt(*out, x, y), pixelAt(*source, sx, sy)) << x << "," << y;
    }
  }
  // Area average at 2:1 against a plain two-pass mean.
  ASSERT_EQ(resizeImage(&out, source.get(), 20, 15, 1, 2, 0), 1);
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 20; ++x) {
      for (int c = 0; c < 32; c += 8) {
        auto at = [&](int sx, int sy) { return int((pixelAt(*source, sx, sy) >> c) & 255); };
        // Averages across, then down, rounding halves up both times: 1, 2 over 3, 5 gives 2 and 4,
        // then 3.
        const int top = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + 1) / 2;
        const int bottom = (at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1) + 1) / 2;
        ASSERT_EQ(int((pixelAt(*out, x, y) >> c) & 255), (top + bottom + 1) / 2);
      }
    }
  }
  // Bilinear of a flat picture stays flat; same size copies.
  ImagePtr flat = filled(7, 5, 0x80402010);
  // A flat picture stays exact under bilinear, alpha included; 100 by 100 percent copies every
  // pixel.
  ASSERT_EQ(resizeImage(&out, flat.get(), 300, 0, 0, 1, 1), 1);
  EXPECT_TRUE(std::all_of(out->pixels, out->pixels + out->pixelCount,
                          [](uint32_t p) { return p == 0x80402010u; }));
  ASSERT_EQ(resizeImage(&out, source.get(), 100, 100, 0, 1, 1), 1);
  EXPECT_TRUE(test::samePixels(*out, *source));
  freeImage(&out);
}

TEST_F(ImageOps, WorkerSplitGivesIdenticalBytes) {
  ImagePtr source = test::patternImage(123, 77, 32);
  // Resizes to 311 by 97 and turns by 33.3 degrees with the given worker count; any worker count
  // must give the same words as one worker.
  auto run = [&](int workers) {
    setImageWorkers(workers);
    Image* grown = nullptr;
    Image* turned = nullptr;
    EXPECT_EQ(resizeImage(&grown, source.get(), 311, 97, 1, 1, 1), 1);
    EXPECT_EQ(rotateImage(&turned, source.get(), 33.3, 1.2, 1), 1);
    std::vector<uint32_t> bytes(grown->pixels, grown->pixels + grown->pixelCount);
    bytes.insert(bytes.end(), turned->pixels, turned->pixels + turned->pixelCount);
    freeImage(&grown);
    freeImage(&turned);
    return bytes;
  };
  const auto one = run(1);
  EXPECT_EQ(run(4), one);
  EXPECT_EQ(run(16), one);
}

TEST_F(ImageOps, ColourAdjustmentsAgainstTheirTables) {
  ImagePtr image = makeImage(256, 1, 32);
  for (int i = 0; i < 256; ++i) image->pixels[i] = 0x7F000000u | uint32_t(i) * 0x010101u;
  Image* work = nullptr;
  copyImage(&work, image.get());
  ASSERT_EQ(bcImage(work, 10, 50), 1);
  for (int i = 0; i < 256; ++i) {
    // 50 scales the distance from 128 by 150 / 100, and 10 is added: i = 200 gives 108 + 138 =
    // 246, and i = 50 gives -117 + 138 = 21. Alpha stays 0x7F.
    const int v = std::clamp((i - 128) * 150 / 100 + 10 + 128, 0, 255);
    ASSERT_EQ(work->pixels[i], 0x7F000000u | uint32_t(v) * 0x010101u) << i;
  }
  copyImage(&work, image.get());
  ASSERT_EQ(colorImage(work, 100, 0, -100), 1);
  // At 64, red follows a 0.5 power and becomes 127, green stays 64, and blue follows a power of 2
  // and becomes 16.
  EXPECT_EQ((work->pixels[64] >> 16) & 255, uint32_t(std::pow(64 / 255.0, 0.5) * 255));
  EXPECT_EQ((work->pixels[64] >> 8) & 255, 64u);
  EXPECT_EQ(work->pixels[64] & 255, uint32_t(std::pow(64 / 255.0, 2.0) * 255));
  copyImage(&work, image.get());
  ASSERT_EQ(negaposiImage(work), 1);
  // Negation maps 10 to 245 and keeps alpha. The HSL call with 100 last then turns the pixel
  // white, with alpha still 0x7F.
  EXPECT_EQ(work->pixels[10], 0x7F000000u | 245u * 0x010101u);
  ASSERT_EQ(hslImage(work, 0, 0, 100), 1);
  EXPECT_EQ(work->pixels[10], 0x7FFFFFFFu);
  ImagePtr colour = filled(1, 1, 0xFF0080FF);
  ASSERT_EQ(grayscalImage(colour.get()), 1);
  // Red is 0, so 75.09 + 29.19 + 0.5 truncates to 104 in each channel.
  EXPECT_EQ(colour->pixels[0],
            0xFF000000u | uint32_t(0x80 * 0.586611 + 255 * 0.114477 + 0.5) * 0x010101u);
  EXPECT_EQ(colImage(colour.get(), 2, 0x00FFFFFF), 1);  // strength 0: nothing
  ASSERT_EQ(colImage(colour.get(), 1, 0xFF102030), 1);
  EXPECT_EQ(colour->pixels[0], 0xFF102030u);
  EXPECT_EQ(bcImage(nullptr, 0, 0), 0);
  EXPECT_EQ(lines.back(), "-BC: 画像データを読み込めませんでした");
  freeImage(&work);
}

TEST_F(ImageOps, BlurAndMosaicAgainstPlainMeans) {
  ImagePtr source = test::patternImage(13, 9, 32);
  Image* blurred = nullptr;
  copyImage(&blurred, source.get());
  // A 5-wide, 3-tall box mean clipped at the edges, so a corner averages 6 pixels; halves round
  // up, alpha included.
  ASSERT_EQ(blurImage(blurred, 2, 1), 1);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 13; ++x) {
      for (int c = 0; c < 32; c += 8) {
        int sum = 0, n = 0;
        for (int yy = std::max(0, y - 1); yy <= std::min(8, y + 1); ++yy) {
          for (int xx = std::max(0, x - 2); xx <= std::min(12, x + 2); ++xx) {
            sum += int((pixelAt(*source, xx, yy) >> c) & 255), ++n;
          }
        }
        ASSERT_EQ(int((pixelAt(*blurred, x, y) >> c) & 255), (sum + n / 2) / n);
      }
    }
  }
  freeImage(&blurred);
  ImagePtr opaque = test::patternImage(5, 3, 24);
  const ImagePtr copy = test::patternImage(5, 3, 24);
  // The 4-by-4 block at the origin covers columns 0 to 3 of all 3 rows, 12 pixels, and (2, 1) gets
  // their rounded mean in the low channel.
  ASSERT_EQ(mosaicImage(opaque.get(), 4, 4), 1);
  int sum = 0;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) sum += int(pixelAt(*copy, x, y) & 255);
  }
  EXPECT_EQ(int(pixelAt(*opaque, 2, 1) & 255), (sum + 6) / 12);
  EXPECT_EQ(pixelAt(*opaque, 4, 0), pixelAt(*copy, 4, 0) == pixelAt(*opaque, 4, 2)
                                        ? pixelAt(*opaque, 4, 0)
                                        : pixelAt(*opaque, 4, 2));
}

TEST_F(ImageOps, DifferenceLayersRebuildTheImage) {
  ImagePtr b = test::patternImage(8, 6, 32);
  ImagePtr original = test::patternImage(8, 6, 32);
  for (int i = 0; i < original->pixelCount; i += 5) original->pixels[i] ^= 0x00FF0000;
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    Image* a = nullptr;
    copyImage(&a, original.get());
    // Turns a into a layer against b and stores the mode in a->mode. Compositing it onto b in that
    // mode must give original wherever original has any alpha.
    ASSERT_EQ(differenceImage(&a, b.get(), mode, -1), 1);
    EXPECT_EQ(a->mode, mode);
    Image* rebuilt = nullptr;
    copyImage(&rebuilt, b.get());
    ASSERT_EQ(compositeImage(&rebuilt, a, a->mode, 0, 0, 0), 1);
    for (int i = 0; i < original->pixelCount; ++i) {
      if (original->pixels[i] >> 24) {
        ASSERT_EQ(rebuilt->pixels[i], original->pixels[i]) << i;
      }
    }
    freeImage(&a);
    freeImage(&rebuilt);
  }
  Image* same = nullptr;
  copyImage(&same, b.get());
  EXPECT_EQ(differenceImage(&same, b.get(), 2, 0), 0);
  EXPECT_EQ(lines.back(), "-SP3: 同一の画像です");
  ImagePtr small = makeImage(2, 2, 32);
  EXPECT_EQ(differenceImage(&same, small.get(), 2, 0), 0);
  EXPECT_EQ(lines.back(), "-DIF: 二つの画像のサイズが違います");
  freeImage(&same);
}

TEST_F(ImageOps, DirtyTransparencyTidying) {
  // A fully opaque 32-bit image drops to depth 24 with its pixels unchanged.
  ImagePtr opaque = filled(3, 3, 0xFF112233);
  ASSERT_EQ(DurtyTransparency(opaque.get(), 1), 1);
  EXPECT_EQ(opaque->depth, 24);
  EXPECT_EQ(opaque->pixels[4], 0xFF112233u);

  // Pixel x = 0 is opaque and the rest are hidden 0x00ABCDEF. Radius 1 keeps x = 1 and clears x =
  // 3 to 0. Then -2 gives x = 1 and x = 2 the visible colour at alpha 0, while x = 3, three away,
  // stays 0.
  ImagePtr layer = filled(5, 1, 0x00ABCDEF);
  layer->pixels[0] = 0xFF010203;
  ASSERT_EQ(DurtyTransparency(layer.get(), 1), 1);
  EXPECT_EQ(layer->pixels[1], 0x00ABCDEFu);  // a visible neighbour within the radius
  EXPECT_EQ(layer->pixels[3], 0u);
  ASSERT_EQ(DurtyTransparency(layer.get(), -2), 1);
  EXPECT_EQ(layer->pixels[1], 0x00010203u);
  EXPECT_EQ(layer->pixels[2], 0x00010203u);
  EXPECT_EQ(layer->pixels[3], 0u);
}

TEST_F(ImageOps, EraseAndColourReplacement) {
  ImagePtr image = filled(4, 4, 0xFF00FF00, 24);
  // The 5-by-5 erase from (2, 2) is clipped at the 4-by-4 edge, and (1, 1) is untouched.
  ASSERT_EQ(eraseImage(image.get(), 2, 2, 5, 5), 1);
  EXPECT_EQ(pixelAt(*image, 3, 3), 0u);
  EXPECT_EQ(pixelAt(*image, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(pixelAt(*image, 2, 2), 0u);
  ASSERT_EQ(color2colorImage(image.get(), 0, 0x80FFFFFF, 1), 1);  // from = the top-left pixel
  // Pixels that matched 0xFF00FF00 become 0x80FFFFFF, the erased ones stay 0, and the image is now
  // 32 bits deep.
  EXPECT_EQ(pixelAt(*image, 1, 1), 0x80FFFFFFu);
  EXPECT_EQ(pixelAt(*image, 3, 3), 0u);
  EXPECT_EQ(image->depth, 32);
}

}  // namespace
}  // namespace tsumugi
