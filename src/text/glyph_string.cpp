/*
 * Lays out and draws text strings with FreeType. append() places cells with advances in logical
 * units, and fadeStep() reveals them with a per-cell alpha ramp. drawGlyphStrings() rasterises
 * each visible cell through rasteriseGlyph into a shared 2048-square atlas and submits textured
 * quads in batches. rasteriseLine() and rasteriseText() instead draw a line or marked-up text,
 * ruby groups included, straight into a caller's buffer. A process-wide Cache holds font ids,
 * measured widths and atlas slots; the atlas is replaced when the device generation changes, and
 * resetGlyphCache() empties everything.
 */
#include "text/glyph_string.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "core/errors.h"
#include "graphics/gpu.h"
#include "graphics/renderer.h"
#include "graphics/sprite.h"
#include "platform/lead_byte.h"
#include "text/code_page.h"
#include "text/font_source.h"

namespace tsumugi::text {

namespace gpu = graphics::gpu;

// Keeps the FreeType face out of the header; the destructor closes it.
struct GlyphString::Impl {
  OpenFace face;
};

namespace {

// The reference glyph for the baseline: a tall, dense ideograph.
constexpr uint32_t kBaselineReference = 0x9A6B;
// 37/64 of a pixel. applySize emboldens its baseline probe by the same amount, so it matches drawn
// glyphs.
constexpr FT_Pos kBoldStrength = 37;  // 26.6 fixed point
constexpr int kAtlasSide = 2048;
// A cell's alpha is its age in milliseconds, so at 256 ms it no longer fits a byte and is set to
// 255.
constexpr uint32_t kFadeMs = 256;

double renderScale() {
  const double s = graphics::spriteScreen().renderScale();
  // A non-positive scale counts as 1, so the divisions by it below stay finite.
  return s > 0 ? s : 1.0;
}

// What a rasterised glyph depends on.
struct GlyphKey {
  // Width entries leave the colours at 0 and fourBit false, since the advance does not depend on
  // them; atlas entries fill every field. Size and style are narrowed to 16 and 8 bits.
  uint32_t font = 0;
  uint16_t size = 0;
  uint8_t style = 0;
  bool fourBit = false;
  uint16_t code = 0;
  uint32_t colour1 = 0, colour2 = 0, colour3 = 0;
  bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
  size_t operator()(const GlyphKey& k) const {
    uint64_t h = k.font;
    // Fields are packed into disjoint bits before mixing: code in bits 0..15, style in 16..23,
    // size from 24, and colour 1 above colour 2's 24 bits. Each step multiplies the running value
    // by an odd constant.
    h = h * 0x9E3779B97F4A7C15ULL + (uint64_t{k.size} << 24 | uint64_t{k.style} << 16 | k.code);
    h = h * 0x9E3779B97F4A7C15ULL + (uint64_t{k.colour1} << 32 | k.colour2);
    h = h * 0x9E3779B97F4A7C15ULL + (uint64_t{k.colour3} << 1 | (k.fourBit ? 1 : 0));
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

struct AtlasSlot {
  int x = 0, y = 0, side = 0;
};

struct Shelf {
  // A horizontal strip of atlas holding cells of one side; nextX is where its next cell goes.
  int y = 0, height = 0, nextX = 0;
};

// Glyph widths by (font, size, style, code) with colours left out, and the GL atlas of
// rasterised cells.
struct Cache {
  // Ids start at 1 in order of first use and stay until resetGlyphCache.
  std::map<std::string, uint32_t, std::less<>> fontIds;
  std::unordered_map<GlyphKey, int, GlyphKeyHash> widths;
  gpu::Texture atlas;
  // Device generation the atlas was made under; a mismatch means the texture is stale.
  uint64_t generation = 0;
  std::unordered_map<GlyphKey, AtlasSlot, GlyphKeyHash> slots;
  std::vector<Shelf> shelves;
  int nextShelfY = 0;
  // Reused buffer for rasterising one cell before upload.
  std::vector<uint32_t> scratch;
};

Cache& cache() {
  static Cache c;
  return c;
}

uint32_t fontIdOf(const std::string& name) {
  Cache& c = cache();
  auto it = c.fontIds.find(name);
  if (it != c.fontIds.end()) return it->second;
  const auto id = static_cast<uint32_t>(c.fontIds.size() + 1);
  c.fontIds.emplace(name, id);
  return id;
}

// Forgets every placement but leaves the texels; later cells overwrite them.
void clearAtlas() {
  Cache& c = cache();
  c.slots.clear();
  c.shelves.clear();
  c.nextShelfY = 0;
}

// The atlas texture of the current device, made when missing; empty without a device.
const gpu::Texture* atlasTexture() {
  Cache& c = cache();
  if (!gpu::deviceOpen()) return nullptr;
  // After a device change the old handle is dropped without being released, and the slots that
  // pointed into it are forgotten.
  if (!c.atlas.empty() && c.generation != gpu::deviceGeneration()) {
    c.atlas = gpu::Texture{};  // it went with the old device
    clearAtlas();
  }
  if (c.atlas.empty()) {
    auto t = gpu::createTexture(kAtlasSide, kAtlasSide, gpu::Pixels::Argb32, nullptr);
    // On failure nothing is cached, so the next call tries again.
    if (!t) {
      core::errorc("GlyphAtlas " + t.error(), 1);
      return nullptr;
    }
    c.atlas = *t;
    c.generation = gpu::deviceGeneration();
    // Nearest filtering keeps a cell's texels from mixing with neighbouring cells.
    gpu::setFilter(c.atlas, gpu::Filter::Nearest);
    clearAtlas();
  }
  return &c.atlas;
}

// A free place for a cell of `side`; nullopt when the atlas is full.
std::optional<AtlasSlot> allocate(int side) {
  Cache& c = cache();
  // Cells only share a shelf of exactly their side, so each cell size opens its own shelves.
  // Example: 32-pixel cells fit 2048 / 32 = 64 to a shelf.
  for (Shelf& s : c.shelves) {
    if (s.height == side && s.nextX + side <= kAtlasSide) {
      AtlasSlot slot{s.nextX, s.y, side};
      s.nextX += side;
      return slot;
    }
  }
  if (c.nextShelfY + side > kAtlasSide) return std::nullopt;
  c.shelves.push_back(Shelf{c.nextShelfY, side, side});
  AtlasSlot slot{0, c.nextShelfY, side};
  c.nextShelfY += side;
  return slot;
}

bool isBlank(uint16_t code) {
  // Blanks are measured from the size and are never rasterised or drawn.
  return code == 0x20 || code == specialCodes().fullWidthSpace;
}

}  // namespace

GlyphString::GlyphString() : impl_(std::make_unique<Impl>()) {}

GlyphString::~GlyphString() {
  closeFace(impl_->face);
}

bool GlyphString::ready() const {
  return impl_->face.face != nullptr;
}

uint32_t GlyphString::colour(int which) const {
  return which == 1 ? colour1_ : which == 2 ? colour2_ : colour3_;
}

bool GlyphString::openFace(std::string_view fontName) {
  // The bold bit of styleBits_ must already be set. The old face is closed only after the new one
  // opened, so a failure keeps the current font.
  auto opened = openNamedFace(fontName, (styleBits_ & kStyleBold) != 0);
  if (!opened) return false;
  closeFace(impl_->face);
  impl_->face = std::move(*opened);
  name_ = std::string(fontName);
  fontId_ = fontIdOf(name_);
  fixedPitch_ = layoutFixedPitch(name_);
  return true;
}

bool GlyphString::applySize() {
  FT_Face face = impl_->face.face;
  if (face == nullptr || size_ <= 0) return false;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size_)) != 0) {
    core::errorc("FT_Set_Pixel_Sizes " + name_ + "," + std::to_string(size_), 1);
    return false;
  }
  // Rebuilds everything that depends on size and style: cell side, gradient rows and baseline.
  cell_ = cellSizeFor(size_, style_);
  colours_.build(colour1_, colour2_, colour3_, size_, style_.gradient);
  if (face->units_per_EM != 0) {
    // The font's ascender scaled to the pixel size, rounded up. Without units per em, the size
    // metrics' 26.6 ascender is rounded up instead.
    baseline_ = static_cast<int>(std::ceil(static_cast<double>(face->ascender) *
                                           face->size->metrics.y_ppem / face->units_per_EM));
  } else {
    baseline_ = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  }
  // The reference glyph's top row decides the final baseline: never above the cell, at most
  // two rows below its top.
  const FT_UInt index = FT_Get_Char_Index(face, kBaselineReference);
  if (index != 0 && FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) == 0) {
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Embolden(&face->glyph->outline, style_.bold ? kBoldStrength : 0);
    }
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      // r is the reference glyph's top row in the cell. Example: baseline 22, edge 1 and
      // bitmap_top 25 give r = -2, so the baseline becomes 24; r = 5 would raise the baseline by
      // 3. If the glyph is missing or fails to render, the ascender value stands.
      const int r = baseline_ + style_.edge - face->glyph->bitmap_top;
      if (r < 0) baseline_ -= r;
      if (r > 2) baseline_ -= r - 2;
    }
  }
  return true;
}

bool GlyphString::create(std::string_view fontName, int pixelSize, int style, int capacity) {
  const int oldStyle = styleBits_;
  const GlyphStyle oldGlyphStyle = style_;
  // The style is set before openFace because openFace reads the bold bit; both are restored if the
  // face fails to open.
  styleBits_ = style;
  style_ = GlyphStyle::fromBits(style);
  if (!openFace(fontName)) {
    styleBits_ = oldStyle;
    style_ = oldGlyphStyle;
    return false;
  }
  size_ = std::max(1, pixelSize);
  // create resets the colours to a white fill and bottom with a black edge, and drops all cells.
  colour1_ = 0xFFFFFF, colour2_ = 0xFFFFFF, colour3_ = 0;
  capacity_ = std::max(0, capacity);
  cells_.clear();
  cells_.reserve(static_cast<size_t>(capacity_));
  clear();
  return applySize();
}

bool GlyphString::setFont(std::string_view fontName, int pixelSize, int style) {
  const int oldStyle = styleBits_;
  const GlyphStyle oldGlyphStyle = style_;
  styleBits_ = style;
  style_ = GlyphStyle::fromBits(style);
  // The face is reopened only when the name changes or none is open; cells and colours are kept.
  if ((fontName != name_ || !ready()) && !openFace(fontName)) {
    styleBits_ = oldStyle;
    style_ = oldGlyphStyle;
    return false;
  }
  fixedPitch_ = layoutFixedPitch(name_);
  size_ = std::max(1, pixelSize);
  return applySize();
}

void GlyphString::setColours(uint32_t colour1, uint32_t colour2, uint32_t colour3) {
  colour1_ = colour1 & 0xFFFFFF;
  colour2_ = colour2 & 0xFFFFFF;
  colour3_ = colour3 & 0xFFFFFF;
  // The atlas key includes the colours, so new colours make new cells instead of reusing old ones.
  colours_.build(colour1_, colour2_, colour3_, size_, style_.gradient);
}

void GlyphString::setFourBit(bool fourBit) {
  // Only the flag changes; the next rasterisation and atlas lookup pick it up through the key.
  fourBit_ = fourBit;
}

int GlyphString::rasteriseAt(const PixelTarget& target, uint16_t code, int x, int y) {
  FT_Face face = impl_->face.face;
  if (face == nullptr) return 0;
  const FT_UInt index = FT_Get_Char_Index(face, glyphCodePoint(code));
  // Antialiased text skips embedded bitmaps and renders the outline in grey; otherwise the default
  // load is rendered 1-bit.
  if (FT_Load_Glyph(face, index, style_.antiAlias ? FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT) != 0) {
    return -1;
  }
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Embolden(&slot->outline, style_.bold ? kBoldStrength : 0);
  }
  if (FT_Render_Glyph(slot, style_.antiAlias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) {
    return -1;
  }
  const FT_Bitmap& b = slot->bitmap;
  Coverage g;
  g.buffer = b.buffer;
  g.width = static_cast<int>(b.width);
  g.rows = static_cast<int>(b.rows);
  g.pitch = b.pitch;
  g.mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  if (b.pitch < 0 || (b.pixel_mode != FT_PIXEL_MODE_MONO && b.pixel_mode != FT_PIXEL_MODE_GRAY)) {
    g.buffer = nullptr;  // no layout the rasteriser reads: an empty glyph of that width
  }
  RasterParams p;
  p.originX = x;
  p.originY = y;
  p.baseline = baseline_;
  p.size = size_;
  p.style = style_;
  p.fourBit = fourBit_;
  // Returns the width in device pixels, or -1 when loading or rendering failed. With an empty
  // target every write is clipped away, which is how widths are measured.
  return rasteriseGlyph(g, target, p, colours_);
}

int GlyphString::glyphWidth(uint16_t code) {
  // Spaces are half and full size, with no lookup.
  if (code == 0x20) return size_ / 2;
  if (code == specialCodes().fullWidthSpace) return size_;
  Cache& c = cache();
  GlyphKey key{fontId_, static_cast<uint16_t>(size_), static_cast<uint8_t>(styleBits_), false,
               code};
  if (auto it = c.widths.find(key); it != c.widths.end()) return it->second;
  const PixelTarget none{};
  // A failure returns 0 and is not cached, so a later call retries.
  int w = rasteriseAt(none, code, 0, 0);
  if (w < 0) return 0;
  c.widths.emplace(key, w);
  return w;
}

int GlyphString::advance(uint16_t code) {
  const double scale = renderScale();
  if (fixedPitch_) {
    // Double-byte codes take the full size and single bytes half, in device pixels; both become
    // logical units through the render scale, rounded. Example: size 24 at scale 1.5 gives 16 and
    // 8.
    const int device = code > 0xFF ? size_ : size_ / 2;
    return static_cast<int>(std::floor(device / scale + 0.5));
  }
  return static_cast<int>(std::floor(glyphWidth(code) / scale + 0.5));
}

bool GlyphString::append(float x, float y, uint16_t code) {
  if (static_cast<int>(cells_.size()) >= capacity_ || !ready()) return false;
  const SpecialCodes& sc = specialCodes();
  if (!isBlank(code)) {
    // Renders the glyph once so that a glyph FreeType cannot load is left out now.
    const PixelTarget none{};
    // glyphWidth gives 0 both for a failed glyph and for a zero-width one, so a second render
    // tells them apart.
    if (glyphWidth(code) == 0 && rasteriseAt(none, code, 0, 0) < 0) return false;
  }
  Cell cell;
  cell.code = code;
  cell.width = advance(code);
  // Proportional text that starts with an opening bracket gets a full-width box with the glyph
  // pushed to its right side. Example: size 24, scale 1 and bracket width 10 move x right by 14
  // and make the width 24.
  if (!fixedPitch_ && cells_.empty() && sc.isOpeningBracket(code)) {
    const int full = static_cast<int>(std::floor(size_ / renderScale() + 0.5));
    x += static_cast<float>(full - cell.width);
    cell.width = full;
  }
  cell.x = x;
  cell.y = y;
  // A pause is stored as the cell count once the mark is added, that is, the index just past the
  // mark.
  if (sc.isPauseMark(code)) pauses_.push_back(static_cast<int>(cells_.size()) + 1);
  cells_.push_back(cell);
  return true;
}

void GlyphString::clear() {
  cells_.clear();
  pauses_.clear();
  visible_ = 0;
  // Capacity, font and colours stay.
  firstFading_ = 0;
}

void GlyphString::popPause() {
  if (!pauses_.empty()) pauses_.erase(pauses_.begin());
}

void GlyphString::setPosition(float x, float y) {
  positionX_ = x;
  positionY_ = y;
}

void GlyphString::setOffset(float x, float y) {
  offsetX_ = x;
  offsetY_ = y;
}

GlyphString::Edge GlyphString::measureLast() const {
  if (cells_.empty()) return {};
  const Cell& last = cells_.back();
  const int size = static_cast<int>(std::floor(size_ / renderScale() + 0.5));
  // The right edge is one full size past the last cell's rounded x, in logical units, not the
  // cell's own width.
  return {static_cast<int>(std::floor(last.x + 0.5f)) + size,
          static_cast<int>(std::floor(last.y + 0.5f))};
}

void GlyphString::setVisible(int visible) {
  visible_ = std::clamp(visible, 0, count());
  // firstFading_ must not pass visible_, because fadeStep starts its loop there.
  firstFading_ = std::min(firstFading_, visible_);
}

void GlyphString::setAlphaFrom(int index, uint8_t alpha) {
  for (size_t i = static_cast<size_t>(std::max(0, index)); i < cells_.size(); ++i) {
    cells_[i].alpha = alpha;
  }
  // For visible cells from index on, the next fadeStep recomputes alpha from shownAt, so cells
  // older than 256 ms return to 255.
  if (alpha != 255) firstFading_ = std::min(firstFading_, std::max(0, index));
}

void GlyphString::fadeStep(int visible, uint32_t now) {
  visible = std::clamp(visible, 0, count());
  // Only newly revealed cells get a start time; visible_ never shrinks here.
  for (int i = visible_; i < visible; ++i) cells_[static_cast<size_t>(i)].shownAt = now;
  visible_ = std::max(visible_, visible);
  for (int i = firstFading_; i < visible_; ++i) {
    Cell& c = cells_[static_cast<size_t>(i)];
    // Unsigned subtraction keeps the age right across a wrap of now. Example: shown at 1000, now
    // 1100 gives alpha 100.
    const uint32_t elapsed = now - c.shownAt;
    if (elapsed >= kFadeMs) {
      c.alpha = 255;
      // firstFading_ only moves past a leading run of finished cells, so a finished cell behind an
      // unfinished one is checked again on the next step.
      if (i == firstFading_) ++firstFading_;
    } else {
      c.alpha = static_cast<uint8_t>(elapsed);
    }
  }
}

int GlyphString::drawGlyph(const PixelTarget& target, uint16_t code, int x, int y) {
  if (isBlank(code)) return glyphWidth(code);
  const int w = rasteriseAt(target, code, x, y);
  // A failed glyph advances by 0.
  return std::max(0, w);
}

namespace {

void clearTarget(const PixelTarget& t) {
  for (int y = 0; y < t.height; ++y) {
    // Each row is cleared for width words and stride is respected, so words past width are left as
    // they are.
    std::fill_n(t.pixels + static_cast<ptrdiff_t>(y) * t.stride, t.width, 0u);
  }
}

// One character of engine text at `i`: its code and byte count (a lead byte at the very end
// stands alone).
std::pair<uint16_t, int> characterAt(std::string_view text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  // The lead byte becomes the high byte, so a lead and trail pair forms one 16-bit code.
  if (isLeadByte(b) && i + 1 < text.size()) {
    return {static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(text[i + 1])), 2};
  }
  return {b, 1};
}

}  // namespace

int GlyphString::lineWidth(std::string_view text) {
  // Fixed pitch counts every byte as half the size, so a double-byte character takes the full
  // size.
  if (fixedPitch_) return static_cast<int>(text.size()) * size_ / 2;
  int w = 2;
  for (size_t i = 0; i < text.size();) {
    auto [code, n] = characterAt(text, i);
    w += glyphWidth(code);
    i += static_cast<size_t>(n);
  }
  return w;
}

void GlyphString::rasteriseLine(const PixelTarget& target, std::string_view text) {
  clearTarget(target);
  int x = 0;
  for (size_t i = 0; i < text.size();) {
    auto [code, n] = characterAt(text, i);
    // In fixed pitch, x comes from the byte offset, placing each character on the half-size grid
    // whatever its drawn width.
    if (fixedPitch_) x = static_cast<int>(i) * size_ / 2;
    if (code == 0) break;
    int w = 0;
    if (code == 0x20) {
      w = size_ / 2;
    } else if (code == specialCodes().fullWidthSpace) {
      w = size_;
    } else {
      w = drawGlyph(target, code, x, 0);
    }
    x += w;
    i += static_cast<size_t>(n);
  }
}

void GlyphString::rasteriseText(const PixelTarget& target, std::string_view text, int spacing,
                                int gap, GlyphString* ruby) {
  clearTarget(target);
  const SpecialCodes& sc = specialCodes();
  int x = 0;
  // Lines start at max(0, gap) and step by size + gap. `{base/ruby}` marks a ruby group, `\n` and
  // `\f` break lines, and 0x01 is a half-width blank.
  int y = std::max(0, gap);
  int walked = 0;  // laid-out bytes of this line (fixed pitch)
  bool first = true;
  // The open ruby group: where each base character went, and the ruby text.
  struct Base {
    int x, width;
  };
  bool inGroup = false, inRuby = false;
  std::vector<Base> bases;
  std::string rubyText;
  int groupY = 0;

  // Draws the open group's ruby with the ruby string's face, half the base size above the group's
  // row.
  auto placeRuby = [&] {
    if (ruby == nullptr || bases.empty() || rubyText.empty()) return;
    std::vector<std::pair<uint16_t, int>> chars;  // code, width
    int rubyWidth = 0;
    for (size_t i = 0; i < rubyText.size() && chars.size() < 1024;) {
      auto [code, n] = characterAt(rubyText, i);
      const int w = ruby->glyphWidth(code);
      chars.emplace_back(code, w);
      rubyWidth += w;
      i += static_cast<size_t>(n);
    }
    const int ry = groupY - size_ / 2;
    // With one ruby character per base character, each is centred over its base. Example: a base
    // at x 100 with width 24 and a ruby of width 12 puts the ruby at 106.
    if (chars.size() == bases.size()) {
      for (size_t k = 0; k < chars.size(); ++k) {
        const int rx = bases[k].x + (bases[k].width - chars[k].second) / 2;
        ruby->drawGlyph(target, chars[k].first, rx, ry);
      }
      return;
    }
    const int baseStart = bases.front().x;
    const int baseWidth = bases.back().x + bases.back().width - baseStart;
    int rx = baseStart;
    int between = 0;
    // Otherwise the ruby run is centred when it is wider than the bases. If not, it is spread with
    // equal gaps before each character and after the last. Example: bases 48 wide and two ruby of
    // 12 give gaps of 24 / 3 = 8, so the ruby sits at +8 and +28.
    if (rubyWidth > baseWidth) {
      rx = baseStart + (baseWidth - rubyWidth) / 2;
    } else {
      between = (baseWidth - rubyWidth) / static_cast<int>(chars.size() + 1);
    }
    for (const auto& [code, w] : chars) {
      rx += between;
      ruby->drawGlyph(target, code, rx, ry);
      rx += w;
    }
  };

  for (size_t i = 0; i < text.size();) {
    auto [code, n] = characterAt(text, i);
    i += static_cast<size_t>(n);
    if (code == 0) break;
    if (inRuby) {
      if (code == '}') {
        placeRuby();
        inGroup = inRuby = false;
        bases.clear();
        rubyText.clear();
      } else if (rubyText.size() < 4096) {
        // Raw bytes are kept, so a lead and its trail byte are read again as one character when
        // placed.
        rubyText.append(text.substr(i - static_cast<size_t>(n), static_cast<size_t>(n)));
      }
      continue;
    }
    // A '{' inside a group is drawn like any other character.
    if (code == '{' && !inGroup) {
      inGroup = true;
      groupY = y;
      continue;
    }
    if (inGroup && code == '/') {
      inRuby = true;
      continue;
    }
    // A group closed without '/' is dropped with no ruby.
    if (inGroup && code == '}') {
      inGroup = false;
      bases.clear();
      continue;
    }
    if (code == '\n' || code == '\f') {
      x = 0;
      walked = 0;
      y += size_ + gap;
      first = false;
      continue;
    }
    // spacing is used only here. Fixed pitch places by the bytes walked on the line, and
    // proportional text advances by drawn width.
    if (fixedPitch_) x = walked * (size_ + spacing) / 2;
    walked += n;
    int w = 0;
    if (code == 0x01 || code == 0x20) {
      w = size_ / 2;
    } else if (code == sc.fullWidthSpace) {
      w = size_;
    } else {
      int drawX = x;
      // Only the text's first character can be a shifted bracket, because a line break also clears
      // first.
      if (first && !fixedPitch_ && sc.isOpeningBracket(code)) {
        drawX += size_ - glyphWidth(code);
      }
      w = drawGlyph(target, code, drawX, y);
      // Only drawn glyphs become bases; blanks inside a group do not.
      if (inGroup && bases.size() < 1024) bases.push_back(Base{drawX, w});
    }
    first = false;
    if (!fixedPitch_) x += w;
  }
  // A ruby left open at the end of the text is still placed.
  if (inRuby) placeRuby();
}

void drawGlyphStrings(std::span<const GlyphString* const> strings, float shakeX, float shakeY) {
  const gpu::Texture* atlas = atlasTexture();
  if (atlas == nullptr) return;
  Cache& c = cache();
  std::vector<graphics::UiVertex> vertices;
  std::vector<uint16_t> indices;
  auto flush = [&] {
    graphics::drawTriangleBatch(*atlas, vertices.data(), static_cast<int>(vertices.size()),
                                indices.data(), static_cast<int>(indices.size()));
    vertices.clear();
    indices.clear();
  };
  const double scale = renderScale();
  const float inv = 1.0f / kAtlasSide;
  for (const GlyphString* s : strings) {
    if (s == nullptr || !s->ready()) continue;
    auto* self = const_cast<GlyphString*>(s);  // rasterising fills the shared caches only
    const int side = s->cell_;
    for (int i = 0; i < s->visible_; ++i) {
      const GlyphString::Cell& cell = s->cells_[static_cast<size_t>(i)];
      // Blank and fully transparent cells get no quad; cells past visible_ are not drawn.
      if (isBlank(cell.code) || cell.alpha == 0) continue;
      GlyphKey key{s->fontId_,
                   static_cast<uint16_t>(s->size_),
                   static_cast<uint8_t>(s->styleBits_),
                   s->fourBit_,
                   cell.code,
                   s->colour1_,
                   s->colour2_,
                   s->colour3_};
      auto found = c.slots.find(key);
      if (found == c.slots.end()) {
        std::optional<AtlasSlot> slot = allocate(side);
        // Queued quads point at slots about to be reused, so they are drawn before the atlas is
        // emptied; the allocation is then tried once more, and a cell that still does not fit is
        // skipped.
        if (!slot) {
          flush();
          clearAtlas();
          slot = allocate(side);
          if (!slot) continue;
        }
        // The cell is rasterised at 0,0 into a zeroed side x side buffer whose stride is side.
        c.scratch.assign(static_cast<size_t>(side) * side, 0u);
        const PixelTarget cellTarget{c.scratch.data(), side, side, side};
        self->rasteriseAt(cellTarget, cell.code, 0, 0);
        gpu::Region region{slot->x, slot->y, side, side};
        // A cell whose upload failed gets no slot, so it is tried again on a later frame.
        if (!gpu::writeTexture(*atlas, region, gpu::Pixels::Argb32, c.scratch.data())) continue;
        found = c.slots.emplace(key, *slot).first;
      }
      const AtlasSlot& slot = found->second;
      // Screen position in device pixels, rounded, less the edge, which offsets the bitmap inside
      // its cell.
      const float left = static_cast<float>(
          std::floor((cell.x + s->offsetX_ + s->positionX_ + shakeX) * scale + 0.5) -
          s->style_.edge);
      const float top = static_cast<float>(
          std::floor((cell.y + s->offsetY_ + s->positionY_ + shakeY) * scale + 0.5) -
          s->style_.edge);
      const float right = left + static_cast<float>(side);
      const float bottom = top + static_cast<float>(side);
      const float u0 = static_cast<float>(slot.x) * inv, v0 = static_cast<float>(slot.y) * inv;
      const float u1 = static_cast<float>(slot.x + side) * inv;
      const float v1 = static_cast<float>(slot.y + side) * inv;
      const uint32_t tint = 0x00FFFFFFu | uint32_t{cell.alpha} << 24;
      // Indices are 16-bit, so a batch stops before 65536 vertices: the last quad's base of 65532
      // plus 3 still fits.
      if (vertices.size() + 4 > 65536) flush();
      const auto base = static_cast<uint16_t>(vertices.size());
      vertices.push_back({left, top, u0, v0, tint});
      vertices.push_back({right, top, u1, v0, tint});
      vertices.push_back({left, bottom, u0, v1, tint});
      vertices.push_back({right, bottom, u1, v1, tint});
      // Two triangles per quad: top-left, top-right, bottom-left, then top-right, bottom-right,
      // bottom-left.
      for (uint16_t k : {0, 1, 2, 1, 3, 2}) indices.push_back(static_cast<uint16_t>(base + k));
    }
  }
  if (!vertices.empty()) flush();
}

void resetGlyphCache() {
  Cache& c = cache();
  // The texture is released only when it belongs to the current open device; otherwise the handle
  // is just dropped. Font ids and widths are reset along with the atlas.
  if (!c.atlas.empty() && c.generation == gpu::deviceGeneration() && gpu::deviceOpen()) {
    gpu::releaseTexture(c.atlas);
  }
  c = Cache{};
}

}  // namespace tsumugi::text
