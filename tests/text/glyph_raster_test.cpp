// The rasterisers on made-up coverage bitmaps, against a plain reference that follows the rules
// pixel by pixel: the edge and shadow neighbourhoods of each style, the fill over them (plain
// and anti-aliased, 8-bit and 4-bit), the gradient rows, the row limit and clipping.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "text/glyph_raster.h"

namespace tsumugi::text {
namespace {

// A 5 x 4 bitmap with full, partial and empty coverage.
const std::vector<uint8_t> kGrey = {
    0,   255, 128, 0,   0,   //
    40,  255, 255, 200, 0,   //
    0,   0,   255, 0,   17,  //
    255, 0,   0,   0,   255,
};

std::vector<uint8_t> monoOf(const std::vector<uint8_t>& grey, int width, int rows) {
  std::vector<uint8_t> bits(static_cast<size_t>(rows), 0);  // one byte per row (width <= 8)
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < width; ++c) {
      if (grey[static_cast<size_t>(r * width + c)] >= 128) bits[r] |= 0x80 >> c;
    }
  }
  return bits;
}

// The neighbourhood of a style as the rules list it.
std::set<std::pair<int, int>> neighbourhood(bool smooth, int edge, bool shadow) {
  std::set<std::pair<int, int>> out;
  if (edge == 0) {
    if (!shadow) return out;
    if (smooth) return {{1, 2}, {2, 1}, {2, 2}};
    out = {{0, 1}};
    for (int r = 1; r <= 2; ++r)
      for (int c = 0; c <= 2; ++c) out.insert({r, c});
    return out;
  }
  const int hi = edge + (shadow ? 1 : 0);
  for (int r = -edge; r <= hi; ++r)
    for (int c = -edge; c <= hi; ++c) out.insert({r, c});
  if (smooth) {
    out.erase({0, 0});
    if (shadow) {
      out.erase({-edge, hi});
      out.erase({hi, -edge});
    }
  }
  return out;
}

struct Rgba {
  int a, r, g, b;
};

// The plain reference: a picture of Rgba in the depth's range.
std::vector<Rgba> reference(const std::vector<uint8_t>& grey, bool smooth, int edge, bool shadow,
                            int M, uint32_t fill, uint32_t edgeColour, int W, int H, int ox,
                            int oy) {
  std::vector<Rgba> pic(static_cast<size_t>(W * H), Rgba{0, 0, 0, 0});
  auto cov = [&](int r, int c) {
    const int g = grey[static_cast<size_t>(r * 5 + c)];
    if (!smooth) return g >= 128 ? M : 0;
    return M == 255 ? g : g >> 4;
  };
  auto ch = [&](uint32_t colour, int shift) {
    const int v = static_cast<int>(colour >> shift & 0xFF);
    return M == 255 ? v : v >> 4;
  };
  const auto around = neighbourhood(smooth, edge, shadow);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 5; ++c) {
      const int b = cov(r, c);
      if (b == 0) continue;
      for (auto [dr, dc] : around) {
        const int x = ox + c + dc, y = oy + r + dr;
        if (x < 0 || y < 0 || x >= W || y >= H) continue;
        Rgba& p = pic[static_cast<size_t>(y * W + x)];
        const int a = b == M ? M : b + p.a * (M - b) / M;
        p = Rgba{a, ch(edgeColour, 16), ch(edgeColour, 8), ch(edgeColour, 0)};
      }
    }
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 5; ++c) {
      const int b = cov(r, c);
      const int x = ox + c, y = oy + r;
      if (b == 0 || x < 0 || y < 0 || x >= W || y >= H) continue;
      Rgba& p = pic[static_cast<size_t>(y * W + x)];
      const int f[3] = {ch(fill, 16), ch(fill, 8), ch(fill, 0)};
      int* d[3] = {&p.r, &p.g, &p.b};
      if (!smooth || b == M || p.a == 0) {
        p = Rgba{smooth ? b : M, f[0], f[1], f[2]};
      } else if (p.a == M) {
        for (int k = 0; k < 3; ++k) *d[k] = *d[k] + (f[k] - *d[k]) * b / M;
      } else {
        const int alpha = b + p.a * (M - b) / M;
        const int ws = b * M / alpha;
        for (int k = 0; k < 3; ++k) *d[k] = (f[k] * ws + *d[k] * (M - ws)) / M;
        p.a = alpha;
      }
    }
  }
  return pic;
}

TEST(GlyphRaster, EveryStyleRowMatchesTheReference) {
  constexpr int W = 12, H = 12;
  const auto mono = monoOf(kGrey, 5, 4);
  for (bool smooth : {false, true}) {
    for (int edge : {0, 1, 2}) {
      for (bool shadow : {false, true}) {
        for (bool four : {false, true}) {
          int style = (smooth ? kStyleAntiAlias : 0) | (shadow ? kStyleShadow : 0);
          if (edge) style |= kStyleEdge | (edge == 2 ? kStyleWideEdge : 0);
          SCOPED_TRACE(testing::Message() << "style " << style << (four ? " 4-bit" : " 8-bit"));
          std::vector<uint32_t> pixels(W * H, 0);
          Coverage g;
          g.buffer = smooth ? kGrey.data() : mono.data();
          g.width = 5;
          g.rows = 4;
          g.pitch = smooth ? 5 : 1;
          g.mono = !smooth;
          g.left = 1;
          g.top = 8;
          RasterParams p;
          p.originX = 2;
          p.originY = 1;
          p.baseline = 10;
          p.size = 12;
          p.style = GlyphStyle::fromBits(style);
          p.fourBit = four;
          GlyphColours colours;
          colours.build(0xF0A050, 0xF0A050, 0x203040, p.size, false);
          const int width = rasteriseGlyph(g, {pixels.data(), W, H, W}, p, colours);
          EXPECT_EQ(width, 1 + 5 + 2 * edge);
          // The bitmap's top-left lands at (originX + left + edge, originY + baseline + edge -
          // top).
          const int M = four ? 15 : 255;
          const auto want = reference(kGrey, smooth, edge, shadow, M, 0xF0A050, 0x203040, W, H,
                                      2 + 1 + edge, 1 + 10 + edge - 8);
          for (int i = 0; i < W * H; ++i) {
            const uint32_t px = pixels[static_cast<size_t>(i)];
            const int scale = four ? 17 : 1;
            const Rgba& w = want[static_cast<size_t>(i)];
            const uint32_t expected = static_cast<uint32_t>(w.a * scale) << 24 |
                                      static_cast<uint32_t>(w.r * scale) << 16 |
                                      static_cast<uint32_t>(w.g * scale) << 8 |
                                      static_cast<uint32_t>(w.b * scale);
            ASSERT_EQ(px, w.a == 0 ? 0u : expected) << "pixel " << i % W << "," << i / W;
          }
        }
      }
    }
  }
}

TEST(GlyphRaster, GradientRowsRunFromColourOneToColourTwo) {
  GlyphColours c;
  c.build(0xFF2000, 0x0020FF, 0, 10, true);
  EXPECT_EQ(c.rows[0], 0xFF2000u);
  // Each channel: c1 - i x (c1 - c2) / size, integer division.
  EXPECT_EQ(c.rows[3],
            static_cast<uint32_t>((255 - 3 * 255 / 10) << 16 | 0x20 << 8 | (3 * -255 / -10)));
  EXPECT_EQ(c.rows[9],
            static_cast<uint32_t>((255 - 9 * 255 / 10) << 16 | 0x20 << 8 | (9 * 255 / 10)));
  EXPECT_EQ(c.rows[10], 0x0020FFu);
  EXPECT_EQ(c.rows[255], 0x0020FFu);
  // Without the gradient bit, or with equal colours, every row is colour 1.
  c.build(0xFF2000, 0x0020FF, 0, 10, false);
  EXPECT_EQ(c.rows[9], 0xFF2000u);

  // A filled column takes its row's colour.
  const std::vector<uint8_t> column(20, 255);
  Coverage g{column.data(), 1, 20, 1, false, 0, 10};
  std::vector<uint32_t> pixels(4 * 24, 0);
  RasterParams p;
  p.baseline = 10;
  p.size = 10;
  p.style = GlyphStyle::fromBits(kStyleGradient | kStyleAntiAlias);
  c.build(0xFF2000, 0x0020FF, 0, 10, true);
  rasteriseGlyph(g, {pixels.data(), 4, 24, 4}, p, c);
  for (int row = 0; row < 12; ++row) {
    EXPECT_EQ(pixels[static_cast<size_t>(row * 4)], 0xFF000000u | c.rows[row]) << row;
  }
  // Rows past size + shadow + edge + 2 are cut.
  EXPECT_EQ(pixels[12 * 4], 0u);
}

TEST(GlyphRaster, WritesStayInsideTheTarget) {
  // A glyph far above and left of a small target (ruby above row 0, a negative left bearing,
  // a 2-pixel edge with shadow past the cell): only pixels inside are written.
  std::vector<uint8_t> full(30 * 30, 255);
  Coverage g{full.data(), 30, 30, 30, false, -6, 10};
  struct Guarded {
    uint32_t before[8];
    uint32_t pixels[6 * 5];
    uint32_t after[8];
  } t{};
  RasterParams p;
  p.originX = -3;
  p.originY = -4;
  p.baseline = 5;
  p.size = 40;
  p.style = GlyphStyle::fromBits(kStyleEdge | kStyleWideEdge | kStyleShadow | kStyleAntiAlias);
  GlyphColours c;
  c.build(0xFFFFFF, 0xFFFFFF, 0, 40, false);
  rasteriseGlyph(g, {t.pixels, 6, 5, 6}, p, c);
  for (uint32_t v : t.before) EXPECT_EQ(v, 0u);
  for (uint32_t v : t.after) EXPECT_EQ(v, 0u);
  EXPECT_EQ(t.pixels[0], 0xFFFFFFFFu);  // the fill covers the whole target
}

TEST(GlyphRaster, BlendTablesFollowTheirFormulas) {
  for (const BlendTables* t : {&blendTables8(), &blendTables4()}) {
    const int M = t->max;
    for (int a : {0, 1, M / 2, M}) {
      for (int b : {1, M / 3, M}) {
        EXPECT_EQ(t->divide(a, b), std::min(255, a * M / b));
        EXPECT_EQ(t->unite(a, b), b + a * (M - b) / M);
      }
    }
  }
}

TEST(GlyphRaster, CellsHoldTheGlyphWithItsEdgeShadowAndBold) {
  const GlyphStyle usual = GlyphStyle::fromBits(30);
  EXPECT_EQ(cellSizeFor(28, usual), 32);
  EXPECT_EQ(cellSizeFor(29, usual), 64);
  EXPECT_EQ(cellSizeFor(60, usual), 64);
  EXPECT_EQ(cellSizeFor(61, usual), 128);
  // A 2-pixel edge with shadow and bold needs more than size + 4.
  EXPECT_EQ(cellSizeFor(28, GlyphStyle::fromBits(kStyleBold | kStyleShadow | kStyleEdge |
                                                 kStyleWideEdge | kStyleAntiAlias)),
            64);
  EXPECT_EQ(GlyphStyle::fromBits(kStyleBold | kStyleShadow | kStyleEdge | kStyleWideEdge).margin(),
            8);
}

}  // namespace
}  // namespace tsumugi::text
