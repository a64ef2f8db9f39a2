// The glyph rasterisers: one glyph's coverage bitmap (1-bit or 8-bit grey, as FreeType renders
// it) becomes coloured pixels in a caller's 32-bit buffer, with the style's edge and shadow
// layer underneath and the fill (plain or a gradient by row) on top. Pure CPU code with no
// FreeType in it, so the rules can be checked on made-up bitmaps; glyph_string.h feeds it.
//
// Every write is clipped to the target, whatever the bitmap's offsets (ruby above row 0, an
// edge or shadow past the cell, a negative left bearing). Channel depth is 8 bits, or 4 bits
// for the engine's 16-bit text format (the values are kept as multiples of 17 in the 32-bit
// words). Pure functions over the caller's data: any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tsumugi::text {

// The style bits of a glyph string.
enum : int {
  kStyleBold = 1,
  kStyleShadow = 2,
  kStyleEdge = 4,
  kStyleGradient = 8,
  kStyleAntiAlias = 16,
  kStyleWideEdge = 32,  // with kStyleEdge: a 2-pixel edge
};

struct GlyphStyle {
  bool bold = false;
  bool shadow = false;
  int edge = 0;  // 0, 1 or 2 pixels
  bool gradient = false;
  bool antiAlias = false;
  static GlyphStyle fromBits(int style);
  // Extra pixels around the text for edge, shadow and bold: 2 x (bold + shadow + edge).
  int margin() const { return 2 * ((bold ? 1 : 0) + (shadow ? 1 : 0) + edge); }
};

// Cell side for a font size: the smallest power of two not below size + 4 and large enough for
// the glyph with its edge, shadow and emboldening.
int cellSizeFor(int pixelSize, const GlyphStyle& style);

// Division and alpha-union tables of a channel maximum M (15 or 255), indexed a x (M+1) + b.
struct BlendTables {
  int max = 255;
  std::vector<uint8_t> division;    // floor(a x M / b), b >= 1
  std::vector<uint8_t> alphaUnion;  // b + floor(a x (M - b) / M)
  explicit BlendTables(int channelMax);
  int divide(int a, int b) const { return division[a * (max + 1) + b]; }
  int unite(int a, int b) const { return alphaUnion[a * (max + 1) + b]; }
};
const BlendTables& blendTables8();
const BlendTables& blendTables4();

// The three colours (0xRRGGBB) and the fill colour of each glyph row: colour 1 down to colour 2
// at row `size` when the gradient is on and the colours differ, else colour 1.
struct GlyphColours {
  uint32_t fill = 0xFFFFFF;
  uint32_t bottom = 0xFFFFFF;
  uint32_t edge = 0;
  std::array<uint32_t, 256> rows{};
  void build(uint32_t colour1, uint32_t colour2, uint32_t colour3, int size, bool gradient);
};

// A rendered glyph: FreeType's bitmap fields.
struct Coverage {
  const uint8_t* buffer = nullptr;
  int width = 0;
  int rows = 0;
  int pitch = 0;
  bool mono = false;  // 1 bit per pixel, most significant bit first; else 8-bit grey
  int left = 0;       // bitmap_left
  int top = 0;        // bitmap_top
};

// A caller's buffer of 0xAARRGGBB words.
struct PixelTarget {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // words per row
};

struct RasterParams {
  int originX = 0;  // where the glyph's cell starts in the target
  int originY = 0;
  int baseline = 0;
  int size = 0;  // font size in device pixels (the row limit and the gradient's length)
  GlyphStyle style;
  bool fourBit = false;  // the 16-bit text format: 4 bits per channel
};

// Draws the glyph: the bitmap's top-left at column originX + left + edge and row
// originY + baseline + edge - top, rows past size + shadow + edge + 2 of the cell cut. Returns
// the glyph's width: left + bitmap width + 2 x edge.
int rasteriseGlyph(const Coverage& glyph, const PixelTarget& target, const RasterParams& params,
                   const GlyphColours& colours);

}  // namespace tsumugi::text
