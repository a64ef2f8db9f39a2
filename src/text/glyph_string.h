// The glyph string: one font face at one pixel size with a style (text style bits of
// glyph_raster.h) and three colours, and a row of character cells placed in the message
// window. It is how text reaches the screen and text images:
//
//  - the message window appends characters as it lays a page out (append, at logical x/y
//    relative to the window's position), types them out (setVisible / fadeStep / setAlphaFrom)
//    and the text layer draws the visible cells as one batch of quads from the glyph atlas
//    (drawGlyphStrings);
//  - text sprites and backlog pages rasterise whole strings into 32-bit pixel buffers
//    (rasteriseLine, rasteriseText with ruby, drawGlyph).
//
// Coordinates: cell positions and advances are logical (game) pixels; the face's pixel size,
// glyphWidth and the buffer routines are in device pixels (logical x the render scale, which
// the caller passes to create through the size it asks for). Glyphs are looked up in the game's
// code page (code_page.h); a character code is lead byte x 256 + trail byte, or the single
// byte. Codes 0x20 and the full-width space advance without drawing.
//
// Measuring for layout: advance(code) is exactly what append moves x by for a proportional
// font; for a fixed-pitch font (fixedPitch(), the family-list rule of font_source.h) the layout
// uses columns instead (a double-byte character two columns, pitch/2 each).
//
// Failures (a face that cannot be opened, a glyph that cannot be rendered) are reported through
// the error box; the string keeps its previous face, and a character that cannot be rendered is
// left out. Main thread only (drawing needs the GL context).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/glyph_raster.h"

namespace tsumugi::text {

class GlyphString {
 public:
  GlyphString();
  ~GlyphString();
  GlyphString(const GlyphString&) = delete;
  GlyphString& operator=(const GlyphString&) = delete;

  // Opens the face for `fontName` (engine text, see font_source.h) at `pixelSize` device
  // pixels with the style bits, room for `capacity` cells (0 for strings that only rasterise
  // into buffers), white on white with a black edge. False after reporting; then the string
  // keeps what it had.
  bool create(std::string_view fontName, int pixelSize, int style, int capacity);
  // Re-sets name, size and style, keeping the cells' codes and positions.
  bool setFont(std::string_view fontName, int pixelSize, int style);
  void setColours(uint32_t colour1, uint32_t colour2, uint32_t colour3);
  // Text textures in the 16-bit format: 4 bits per channel (ColorMode 1).
  void setFourBit(bool fourBit);

  bool ready() const;
  const std::string& fontName() const { return name_; }
  int pixelSize() const { return size_; }
  int style() const { return styleBits_; }
  const GlyphStyle& glyphStyle() const { return style_; }
  int cellSize() const { return cell_; }
  int baseline() const { return baseline_; }
  bool fixedPitch() const { return fixedPitch_; }
  uint32_t colour(int which) const;  // 1, 2 or 3

  // --- Measuring (no cell is touched) ---
  // The rasteriser's width of a character in device pixels: bitmap left + bitmap width +
  // 2 x edge; 0x20 gives size / 2 and the full-width space size.
  int glyphWidth(uint16_t code);
  // What append moves x by, in logical pixels: for a fixed-pitch font the size (double-byte)
  // or half of it, else the glyph width / render scale, rounded.
  int advance(uint16_t code);

  // --- Cells (the message window's characters) ---
  struct Cell {
    uint16_t code = 0;
    float x = 0, y = 0;  // logical pixels relative to the position
    int width = 0;       // logical advance
    uint8_t alpha = 255;
    uint32_t shownAt = 0;  // when it became visible (fading)
  };
  int capacity() const { return capacity_; }
  int count() const { return static_cast<int>(cells_.size()); }
  const Cell& cell(int i) const { return cells_[static_cast<size_t>(i)]; }
  // Appends a character at (x, y). The pause marks (、。) push count()+1 onto the pause list.
  // For a proportional font an opening bracket as the very first cell is set flush right in a
  // full-size cell. False (nothing appended) when the string is full or the glyph failed.
  bool append(float x, float y, uint16_t code);
  // Empties the cells, the visible count and the pause list; glyphs stay cached.
  void clear();
  // Cell indices just after each pause mark, in order; the window consumes them from the front.
  const std::vector<int>& pauses() const { return pauses_; }
  void popPause();

  // Where the cells are drawn: the window position plus the scroll offset (logical pixels).
  void setPosition(float x, float y);
  void setOffset(float x, float y);
  float positionX() const { return positionX_; }
  float positionY() const { return positionY_; }

  // The right edge and top of the last cell (logical pixels from the window's origin, so the
  // caller can place an icon after it): x of the last cell + its advance, y of the last cell.
  struct Edge {
    int right = 0;
    int top = 0;
  };
  Edge measureLast() const;

  // Typing: cells [0, visible) are drawn. setAlphaFrom sets the alpha of every cell from i on;
  // fadeStep shows cells up to `visible`, fading each in over 256 ms from when it appeared.
  void setVisible(int visible);
  int visible() const { return visible_; }
  void setAlphaFrom(int index, uint8_t alpha);
  void fadeStep(int visible, uint32_t now);

  // --- Rasterising into 32-bit buffers (text sprites, backlog pages) ---
  // Draws one character with its cell's top-left at (x, y); returns its width as glyphWidth.
  int drawGlyph(const PixelTarget& target, uint16_t code, int x, int y);
  // The whole text on one line from (0, 0) (the buffer is cleared first): no line breaks or
  // ruby; fixed-pitch fonts advance size/2 per byte.
  void rasteriseLine(const PixelTarget& target, std::string_view text);
  // Text with line breaks ('\n', '\f'), `spacing` between characters, `gap` between lines and
  // ruby groups {base/ruby} drawn with `ruby` (which may be null: ruby is then dropped) half a
  // size above their base (the buffer is cleared first).
  void rasteriseText(const PixelTarget& target, std::string_view text, int spacing, int gap,
                     GlyphString* ruby);
  // The width rasteriseLine needs: 2 + the glyph widths (fixed pitch: bytes x size / 2).
  int lineWidth(std::string_view text);

  struct Impl;

 private:
  friend void drawGlyphStrings(std::span<const GlyphString* const> strings, float shakeX,
                               float shakeY);
  bool openFace(std::string_view fontName);
  bool applySize();
  int rasteriseAt(const PixelTarget& target, uint16_t code, int x, int y);

  std::unique_ptr<Impl> impl_;
  std::string name_;
  int size_ = 0;
  int styleBits_ = 0;
  GlyphStyle style_;
  int cell_ = 0;
  int baseline_ = 0;
  bool fixedPitch_ = true;
  bool fourBit_ = false;
  GlyphColours colours_;
  uint32_t colour1_ = 0xFFFFFF, colour2_ = 0xFFFFFF, colour3_ = 0;
  int capacity_ = 0;
  std::vector<Cell> cells_;
  std::vector<int> pauses_;
  int visible_ = 0;
  int firstFading_ = 0;
  float positionX_ = 0, positionY_ = 0, offsetX_ = 0, offsetY_ = 0;
  uint32_t fontId_ = 0;  // the glyph cache's number for the open face
};

// Draws the visible cells of the strings, in order, into the bound target as one batch of
// quads from the glyph atlas (glyphs not yet in it are rasterised and uploaded first), moved by
// the screen shake. Needs the renderer's device; does nothing without one.
void drawGlyphStrings(std::span<const GlyphString* const> strings, float shakeX = 0,
                      float shakeY = 0);

// Drops the glyph atlas and the glyph cache (module reset, lost device).
void resetGlyphCache();

}  // namespace tsumugi::text
