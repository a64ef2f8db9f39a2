/*
 * Turns one glyph's coverage bitmap into 0xAARRGGBB pixels in two passes over the target. In the
 * first pass, each covered pixel stamps the style's edge or shadow offsets in the edge colour. In
 * the second, the fill colour of the pixel's cell row is blended on top. neighbourhood() picks a
 * fixed offset table for the style. Depth converts channels between stored bytes and the 0..M
 * working range, and BlendTables supplies the integer alpha union and division used where partial
 * coverage meets a partly opaque pixel.
 */
#include "text/glyph_raster.h"

#include <algorithm>
#include <span>

namespace tsumugi::text {
namespace {

// A pixel offset from a covered glyph pixel; the tables only span -2..3, so int8_t is enough.
struct Offset {
  int8_t row, column;
};

// Every offset of the rectangle rows r0..r1 x columns c0..c1, without the centre when `ring`
// and without the listed corners.
template <size_t N>
constexpr std::array<Offset, N> rectangle(int r0, int r1, int c0, int c1, bool ring,
                                          std::array<Offset, 2> dropped = {{{99, 99}, {99, 99}}}) {
  // N must equal the number of offsets kept. A smaller N indexes past `out`, and a larger one
  // leaves trailing {0,0} entries that would stamp the glyph pixel itself. Example: rows and
  // columns -1..2 give 16 offsets, less the centre and two dropped corners gives the 13 of
  // kSmoothEdge1Shadow. The default {99,99} corners lie outside every range used here, so by
  // default nothing is dropped.
  std::array<Offset, N> out{};
  size_t n = 0;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      if (ring && r == 0 && c == 0) continue;
      bool drop = false;
      for (const Offset& d : dropped) drop = drop || (d.row == r && d.column == c);
      if (drop) continue;
      out[n++] = Offset{static_cast<int8_t>(r), static_cast<int8_t>(c)};
    }
  }
  return out;
}

// The monochrome sets keep the centre, so edge colour also lands under the glyph pixel and is then
// overwritten by the fill; the shadow sets reach one row and column further down and right.
constexpr std::array<Offset, 7> kMonoShadow{
    {{0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}};
constexpr auto kMonoEdge1 = rectangle<9>(-1, 1, -1, 1, false);
constexpr auto kMonoEdge1Shadow = rectangle<16>(-1, 2, -1, 2, false);
constexpr auto kMonoEdge2 = rectangle<25>(-2, 2, -2, 2, false);
constexpr auto kMonoEdge2Shadow = rectangle<36>(-2, 3, -2, 3, false);

// The antialiased sets leave out the centre, so partial coverage at the glyph pixel blends over
// the background rather than over edge colour; the shadow variants also drop the far top-right and
// bottom-left corners.
constexpr std::array<Offset, 3> kSmoothShadow{{{1, 2}, {2, 1}, {2, 2}}};
constexpr auto kSmoothEdge1 = rectangle<8>(-1, 1, -1, 1, true);
constexpr auto kSmoothEdge1Shadow = rectangle<13>(-1, 2, -1, 2, true, {{{-1, 2}, {2, -1}}});
constexpr auto kSmoothEdge2 = rectangle<24>(-2, 2, -2, 2, true);
constexpr auto kSmoothEdge2Shadow = rectangle<33>(-2, 3, -2, 3, true, {{{-2, 3}, {3, -2}}});

// An empty span means no edge or shadow layer; an edge value other than 1 or 2 counts as none.
std::span<const Offset> neighbourhood(const GlyphStyle& s) {
  if (s.antiAlias) {
    if (s.edge == 2) return s.shadow ? std::span<const Offset>(kSmoothEdge2Shadow) : kSmoothEdge2;
    if (s.edge == 1) return s.shadow ? std::span<const Offset>(kSmoothEdge1Shadow) : kSmoothEdge1;
    return s.shadow ? std::span<const Offset>(kSmoothShadow) : std::span<const Offset>();
  }
  if (s.edge == 2) return s.shadow ? std::span<const Offset>(kMonoEdge2Shadow) : kMonoEdge2;
  if (s.edge == 1) return s.shadow ? std::span<const Offset>(kMonoEdge1Shadow) : kMonoEdge1;
  return s.shadow ? std::span<const Offset>(kMonoShadow) : std::span<const Offset>();
}

// Channels in the depth's range (0..M) and back into a 32-bit word.
struct Depth {
  bool four;
  int max() const { return four ? 15 : 255; }
  int in(uint32_t byte) const {
    // In 4-bit mode a byte keeps its top nibble (200 -> 12), out() widens by 17 (12 -> 204) and
    // stored() divides by 17 (204 -> 12), so values this code wrote come back unchanged.
    return four ? static_cast<int>(byte) >> 4 : static_cast<int>(byte);
  }
  uint32_t out(int v) const { return static_cast<uint32_t>(four ? v * 17 : v); }
  uint32_t pack(int a, int r, int g, int b) const {
    return out(a) << 24 | out(r) << 16 | out(g) << 8 | out(b);
  }
  int stored(uint32_t byte) const {  // a channel as kept in the target
    return four ? static_cast<int>(byte) / 17 : static_cast<int>(byte);
  }
};

int coverageAt(const Coverage& g, int row, int column, const Depth& d) {
  const uint8_t* line = g.buffer + static_cast<ptrdiff_t>(row) * g.pitch;
  // Eight pixels per byte, most significant first: column 10 is bit 0x20 of byte 1. A set bit
  // counts as full coverage M.
  if (g.mono) return (line[column >> 3] & (0x80 >> (column & 7))) ? d.max() : 0;
  return d.in(line[column]);
}

}  // namespace

GlyphStyle GlyphStyle::fromBits(int style) {
  GlyphStyle s;
  s.bold = (style & kStyleBold) != 0;
  s.shadow = (style & kStyleShadow) != 0;
  // The wide-edge bit without the edge bit gives no edge.
  s.edge = (style & kStyleEdge) ? ((style & kStyleWideEdge) ? 2 : 1) : 0;
  s.gradient = (style & kStyleGradient) != 0;
  s.antiAlias = (style & kStyleAntiAlias) != 0;
  return s;
}

int cellSizeFor(int pixelSize, const GlyphStyle& style) {
  const int shadow = style.shadow ? 1 : 0;
  const int bold = style.bold ? 1 : 0;
  // Example: size 24 with bold, shadow and a 2-pixel edge needs max(28, 29, 30) = 30, so the cell
  // is 32; plain size 24 needs 28 and also gets 32.
  const int need = std::max({pixelSize + 4, pixelSize + shadow + style.edge + 2,
                             pixelSize + 2 * style.edge + shadow + bold});
  int cell = 1;
  while (cell < need) cell <<= 1;
  return cell;
}

BlendTables::BlendTables(int channelMax) : max(channelMax) {
  // Column b = 0 stays zero, so lookups rely on b > 0. With M = 15, unite(8, 4) = 4 + 8 x 11 / 15
  // = 9 and divide(4, 9) = 60 / 9 = 6.
  const int n = (max + 1) * (max + 1);
  division.assign(n, 0);
  alphaUnion.assign(n, 0);
  for (int a = 0; a <= max; ++a) {
    for (int b = 1; b <= max; ++b) {
      division[a * (max + 1) + b] = static_cast<uint8_t>(std::min(255, a * max / b));
      alphaUnion[a * (max + 1) + b] = static_cast<uint8_t>(b + a * (max - b) / max);
    }
  }
}

const BlendTables& blendTables8() {
  // Built on first use; a function-local static is initialised exactly once, even under concurrent
  // first calls.
  static const BlendTables t(255);
  return t;
}

const BlendTables& blendTables4() {
  static const BlendTables t(15);
  return t;
}

void GlyphColours::build(uint32_t colour1, uint32_t colour2, uint32_t colour3, int size,
                         bool gradient) {
  fill = colour1 & 0xFFFFFF;
  bottom = colour2 & 0xFFFFFF;
  edge = colour3 & 0xFFFFFF;
  // Without a gradient, or with equal colours or no size, every row is colour 1.
  const bool runs = gradient && fill != bottom && size > 0;
  for (int i = 0; i < 256; ++i) {
    if (!runs) {
      rows[i] = fill;
      continue;
    }
    if (i >= size) {
      rows[i] = bottom;
      continue;
    }
    uint32_t c = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int c1 = static_cast<int>((fill >> shift) & 0xFF);
      const int c2 = static_cast<int>((bottom >> shift) & 0xFF);
      // Each channel moves linearly from colour 1 at row 0 towards colour 2, truncating. Since i <
      // size, the value stays between the two and never spills into the next channel. Example: red
      // 255 to 0 over size 4 gives 128 at row 2.
      c |= static_cast<uint32_t>(c1 - i * (c1 - c2) / size) << shift;
    }
    rows[i] = c;
  }
}

int rasteriseGlyph(const Coverage& glyph, const PixelTarget& target, const RasterParams& p,
                   const GlyphColours& colours) {
  const GlyphStyle& s = p.style;
  // Computed before the empty check, so blank or unreadable bitmaps still advance by their width.
  const int result = glyph.left + glyph.width + 2 * s.edge;
  if (glyph.buffer == nullptr || glyph.width <= 0 || glyph.rows <= 0) return result;
  const Depth d{p.fourBit};
  const int M = d.max();
  const BlendTables& tables = p.fourBit ? blendTables4() : blendTables8();
  const int x0 = p.originX + glyph.left + s.edge;
  const int y0 = p.originY + p.baseline + s.edge - glyph.top;
  const int rowLimit = p.originY + p.size + (s.shadow ? 1 : 0) + s.edge + 2;
  // Only rows past the limit are cut here, and rows may come out zero or negative, leaving both
  // passes empty. Example: originY 0, baseline 20, edge 1 and top 22 give y0 = -1; with size 24
  // and a shadow the limit is 28, so at most 29 bitmap rows are drawn.
  const int rows = std::min(glyph.rows, rowLimit - y0);
  auto inside = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < target.width && y < target.height;
  };
  auto at = [&](int x, int y) -> uint32_t& {
    return target.pixels[static_cast<ptrdiff_t>(y) * target.stride + x];
  };

  // The edge and shadow layer.
  const std::span<const Offset> around = neighbourhood(s);
  if (!around.empty()) {
    const int er = d.in(colours.edge >> 16 & 0xFF), eg = d.in(colours.edge >> 8 & 0xFF),
              eb = d.in(colours.edge & 0xFF);
    const uint32_t opaqueEdge = d.pack(M, er, eg, eb);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < glyph.width; ++c) {
        const int cover = coverageAt(glyph, r, c, d);
        if (cover == 0) continue;
        for (const Offset& o : around) {
          const int x = x0 + c + o.column, y = y0 + r + o.row;
          if (!inside(x, y)) continue;
          uint32_t& px = at(x, y);
          // Hard pixels overwrite with opaque edge colour. Partial coverage unites with the alpha
          // already there, so overlapping neighbours build alpha up step by step while the colour
          // becomes the edge colour.
          if (!s.antiAlias || cover == M) {
            px = opaqueEdge;
          } else {
            px = d.pack(tables.unite(d.stored(px >> 24), cover), er, eg, eb);
          }
        }
      }
    }
  }

  // The fill.
  for (int r = 0; r < rows; ++r) {
    const int y = y0 + r;
    const int cellRow = y - p.originY;
    // The gradient follows the row within the cell, not within the bitmap, so every glyph of a
    // string shares it.
    const uint32_t fill = colours.rows[std::clamp(cellRow, 0, 255)];
    const int fr = d.in(fill >> 16 & 0xFF), fg = d.in(fill >> 8 & 0xFF), fb = d.in(fill & 0xFF);
    for (int c = 0; c < glyph.width; ++c) {
      const int cover = coverageAt(glyph, r, c, d);
      const int x = x0 + c;
      if (cover == 0 || !inside(x, y)) continue;
      uint32_t& px = at(x, y);
      const int a = d.stored(px >> 24);
      // Monochrome draws opaque. Full coverage or an empty pixel is simply replaced, with alpha
      // equal to the coverage.
      if (!s.antiAlias || cover == M || a == 0) {
        px = d.pack(s.antiAlias ? cover : M, fr, fg, fb);
        continue;
      }
      const int dr = d.stored(px >> 16 & 0xFF), dg = d.stored(px >> 8 & 0xFF),
                db = d.stored(px & 0xFF);
      // Over an opaque pixel the colour is interpolated by cover / M and alpha stays opaque.
      if (a == M) {
        px = d.pack(M, dr + (fr - dr) * cover / M, dg + (fg - dg) * cover / M,
                    db + (fb - db) * cover / M);
        continue;
      }
      // When both are partial, alpha is their union and ws is the fill's share of it. Example with
      // M 255, a 128 and cover 128: alpha = 128 + 128 x 127 / 255 = 191, ws = 128 x 255 / 191 =
      // 170, so each channel = (fill x 170 + dest x 85) / 255.
      const int alpha = tables.unite(a, cover);
      const int ws = tables.divide(cover, alpha);
      px = d.pack(alpha, (fr * ws + dr * (M - ws)) / M, (fg * ws + dg * (M - ws)) / M,
                  (fb * ws + db * (M - ws)) / M);
    }
  }
  return result;
}

}  // namespace tsumugi::text
