/*
 * Keeps the text-sprite font in a function-local static and mirrors it into the ImageText and
 * ImageRubyText glyph strings, then turns text into 32-bit images. `ssp_set` stores a font through
 * setTextSpriteFont, which sizes both glyph strings by the render scale. `ssp` goes through
 * makeTextSprite and takeTextSprite, which render one line and record the text, font name, scaled
 * pixel size, style and colours on the sprite. restoreTextSprite sets ImageText from that record
 * before taking the sprite again. `ssp_draw` blends glyphs onto a copy of a canvas image,
 * `ssp_reset` re-rasterises a text sprite's stored text, and the font rows forward to the
 * font-state functions.
 */
#include "text/text_sprites.h"

#include <array>
#include <cmath>

#include "core/errors.h"
#include "graphics/sprite.h"
#include "graphics/sprite_gpu.h"
#include "graphics/sprite_snapshot.h"
#include "image/image_ops.h"
#include "platform/lead_byte.h"
#include "platform/text_edge.h"
#include "script/command_binder.h"
#include "script/interpreter.h"
#include "settings/game_settings.h"
#include "text/font_source.h"
#include "text/text_fonts.h"

namespace tsumugi::text {

// The font commands' state changes (text_fonts.cpp).
void setFontFileDefault(std::string_view name);
std::string fontFileDefault();
void setFontFile(std::string_view name, std::string_view settingName);
void setFontStyleDefault(int style);
int fontStyleDefault();
void setFontStyle(int style, int settingStyle);
void setFontColour(int which, int colour, int settingColour);

namespace {

using script::command;
using script::CommandRow;
using script::OutInt;
using script::OutText;

// Built on first use from the settings' default font file; every reader and writer of the font
// goes through this one object.
TextSpriteFont& spriteFont() {
  static TextSpriteFont f{settings::GameSettings::defaultFontFile()};
  return f;
}

// A non-positive scale from the screen counts as 1, so sizes derived from it are never zero or
// negative.
double renderScale() {
  const double s = graphics::spriteScreen().renderScale();
  return s > 0 ? s : 1.0;
}

void reportNumbered(int n, std::u8string_view text) {
  core::errorc(std::to_string(n) + platform::engineText(text), 1);
}

// Null after reporting when no sprite has that number; callers just return.
graphics::Sprite* checked(int n) {
  graphics::Sprite* s = graphics::spriteAt(n);
  if (s == nullptr) reportNumbered(n, u8" スプライト番号が不正です");
  return s;
}

// ImageText as the text-sprite font says, created at the current font when nothing made it.
GlyphString& spriteText() {
  GlyphString& g = imageText();
  // setTextSpriteFont creates ImageText, but creation can fail, so callers check ready() again.
  if (!g.ready()) setTextSpriteFont(spriteFont());
  return g;
}

// Each side is at least 1 pixel and every pixel is zeroed; a null image is passed back for the
// caller to handle.
ImagePtr blankImage(int w, int h) {
  ImagePtr image = makeImage(std::max(1, w), std::max(1, h), 32);
  if (image) std::fill_n(image->pixels, static_cast<size_t>(image->width) * image->height, 0u);
  return image;
}

// The pitch equals the width, so rows are taken as packed.
PixelTarget targetOf(Image& image) {
  return PixelTarget{image.pixels, image.width, image.height, image.width};
}

// Rounds odd values up: 7 becomes 8, 8 stays 8.
int even(int v) {
  return v + (v & 1);
}

}  // namespace

const TextSpriteFont& textSpriteFont() {
  return spriteFont();
}

void setTextSpriteFont(const TextSpriteFont& font) {
  spriteFont() = font;
  // Font size 26 at scale 2.0 gives 52, and at 1.5 gives lround(39.0) = 39; the max keeps a zero
  // size from reaching the glyph string.
  const int size = std::max(1, static_cast<int>(std::lround(font.size * renderScale())));
  // The wide edge is added only at exactly 2.0; the ruby below uses the plain style.
  const int style = renderScale() == 2.0 ? font.style | kStyleWideEdge : font.style;
  const bool fourBit = settings::gameSettings().ColorMode == 1;
  GlyphString& image = imageText();
  GlyphString& ruby = imageRubyText();
  image.setFourBit(fourBit);
  ruby.setFourBit(fourBit);
  // An existing glyph string changes font and a new one is created; colours are applied only when
  // that succeeded.
  if (image.ready() ? image.setFont(font.name, size, style)
                    : image.create(font.name, size, style, 0)) {
    image.setColours(font.colours[0], font.colours[1], font.colours[2]);
  }
  // The ruby is half size: 52 gives 26, and 1 stays at 1.
  const int half = std::max(1, size / 2);
  if (ruby.ready() ? ruby.setFont(font.name, half, font.style)
                   : ruby.create(font.name, half, font.style, 0)) {
    ruby.setColours(font.colours[0], font.colours[1], font.colours[2]);
  }
}

void resetTextSpriteFont() {
  spriteFont() = TextSpriteFont{settings::GameSettings::defaultFontFile()};
}

ImagePtr textLineImage(std::string_view text) {
  GlyphString& g = spriteText();
  if (!g.ready()) return nullptr;
  int w = g.lineWidth(text);
  // Empty text measures 0 and still gets a 2-pixel-wide image.
  if (w == 0) w = 2;
  const int m = g.glyphStyle().margin();
  // A width of 101 with margin 2 gives 103, made 104; pixel size 26 gives 26 + 2 + 2 = 30, already
  // even.
  ImagePtr image = blankImage(even(w + m), even(g.pixelSize() + 2 + m));
  if (!image) {
    core::errorc(platform::engineText(u8"画像メモリを確保出来ませんでした"), 1);
    return nullptr;
  }
  g.rasteriseLine(targetOf(*image), text);
  return image;
}

ImagePtr textPageImage(std::string_view text, int width, int height, int spacing, int gap) {
  GlyphString& g = spriteText();
  if (!g.ready()) return nullptr;
  ImagePtr image = blankImage(width, height);
  if (!image) {
    core::errorc(platform::engineText(u8"画像メモリを確保出来ませんでした"), 1);
    return nullptr;
  }
  GlyphString& ruby = imageRubyText();
  // Ruby is drawn only when ImageRubyText is ready; otherwise the text goes out without it.
  g.rasteriseText(targetOf(*image), text, spacing, gap, ruby.ready() ? &ruby : nullptr);
  return image;
}

namespace {

// Makes sprite n show the text in ImageText as it is set, and records the font given.
bool takeTextSprite(int n, std::string_view text, uint32_t flags, std::string_view font,
                    int pixelSize, const std::array<int, 4>& values) {
  graphics::Sprite* s = checked(n);
  if (s == nullptr) return false;
  // The sprite's pending state is set to delete and committed at once, before the new image is
  // taken.
  if (s->commitFirst) {
    s->pending = graphics::kPendingDelete;
    graphics::spriteCommitOne(n);
  }
  // While fast-forwarding, a 1x1 blank image stands in, but the text and font are still recorded
  // so a restore can draw them.
  ImagePtr image = script::fastForwarding() ? blankImage(1, 1) : textLineImage(text);
  if (!image) return false;
  if (!graphics::spriteTakeImage(n, std::move(image), 0, flags, 0)) return false;
  s->fileName = std::string(text);
  s->sourceKind = graphics::kSourceFile;
  s->textTag = std::string(font);
  // Kept at least 1 because sspReset treats 0 as "not a text sprite".
  s->textMarker = std::max(1, pixelSize);
  s->textValues = values;
  return true;
}

// A text sprite of a restored snapshot: ImageText is set to the sprite's own font first.
bool restoreTextSprite(int n, const graphics::TextSpriteRecord& r) {
  // The recorded pixel size is already scaled, so only the wide edge is added again here.
  const int style = renderScale() == 2.0 ? r.values[0] | kStyleWideEdge : r.values[0];
  GlyphString& g = imageText();
  const bool set =
      g.ready() ? g.setFont(r.font, r.pixelSize, style) : g.create(r.font, r.pixelSize, style, 0);
  // If the sprite's own font cannot be set, the sprite is not restored.
  if (!set) return false;
  g.setColours(static_cast<uint32_t>(r.values[1]), static_cast<uint32_t>(r.values[2]),
               static_cast<uint32_t>(r.values[3]));
  return takeTextSprite(n, r.text, r.flags, r.font, r.pixelSize, r.values);
}

}  // namespace

void installTextSpriteRestorer() {
  graphics::setTextSpriteRestorer(restoreTextSprite);
}

bool makeTextSprite(int n, std::string_view text, uint32_t flags) {
  const TextSpriteFont& f = spriteFont();
  // Returns false without a report when ImageText still cannot be made.
  if (!spriteText().ready()) return false;
  return takeTextSprite(n, text, flags, f.name,
                        static_cast<int>(std::lround(f.size * renderScale())),
                        {f.style, static_cast<int>(f.colours[0]), static_cast<int>(f.colours[1]),
                         static_cast<int>(f.colours[2])});
}

namespace {

// --- Commands ---

void sspSet(std::string_view name, int32_t size, int32_t style, int32_t c1, int32_t c2,
            int32_t c3) {
  TextSpriteFont f;
  f.name = std::string(name);
  // A size of 0 or less keeps the current size.
  f.size = size > 0 ? size : spriteFont().size;
  f.style = style;
  // Only the low 24 bits are kept: -1 becomes 0xFFFFFF.
  f.colours[0] = static_cast<uint32_t>(c1) & 0xFFFFFF;
  f.colours[1] = static_cast<uint32_t>(c2) & 0xFFFFFF;
  f.colours[2] = static_cast<uint32_t>(c3) & 0xFFFFFF;
  setTextSpriteFont(f);
}

void ssp(int32_t n, std::string_view text, std::optional<int32_t> flags) {
  makeTextSprite(n, text, static_cast<uint32_t>(flags.value_or(0)));
}

void sspDraw(int32_t n, std::string_view text, int32_t x, int32_t y) {
  graphics::Sprite* s = checked(n);
  if (s == nullptr) return;
  // The picture a load left waiting for the commit, else the one shown.
  graphics::SpriteImage* back = s->backSlot();
  // Picks the back slot only when a new or immediate image is pending and it holds pixels;
  // otherwise the front slot.
  const bool waiting =
      (s->pending & (graphics::kPendingNewImage | graphics::kPendingImmediate)) != 0;
  graphics::SpriteImage* slot = back != nullptr && waiting && back->pixels ? back : s->frontSlot();
  if (script::fastForwarding()) {
    // Fast-forwarding swaps in a blank image with the slot's flags, or 0 when there is no slot.
    graphics::spriteTakeImage(n, blankImage(1, 1), 0, slot ? slot->p.flags : 0, 0);
    return;
  }
  // Drawing needs a loaded image whose sprite is marked as a canvas.
  if (slot == nullptr || !slot->pixels || (s->sourceKind & graphics::kSourceCanvas) == 0) {
    reportNumbered(n, u8" 画像が読み込まれていません");
    return;
  }
  GlyphString& g = spriteText();
  if (!g.ready()) return;
  const int size = g.pixelSize();
  // Half the size per byte fits a two-byte character in its full size; size 26 with 6 bytes gives
  // 82 x 30.
  ImagePtr buffer = blankImage(size * static_cast<int>(text.size()) / 2 + 4, size + 4);
  if (!buffer) {
    core::errorc(platform::engineText(u8"メモリを確保出来ませんでした"), 1);
    return;
  }
  const PixelTarget target = targetOf(*buffer);
  int column = 0;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A lead byte as the last byte is drawn as a single byte.
    const bool pair = isLeadByte(b) && i + 1 < text.size();
    const uint16_t code =
        pair ? static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(text[i + 1])) : b;
    g.drawGlyph(target, code, column, 0);
    column += pair ? size : size / 2;
    i += pair ? 2 : 1;
  }
  Image* canvas = nullptr;
  // Copying first leaves the slot's own pixels untouched until spriteTakeImage takes the result.
  if (!copyImage(&canvas, slot->pixels.get())) {
    core::errorc(platform::engineText(u8"画像メモリを確保出来ませんでした"), 1);
    return;
  }
  // blendImage takes the pointer's address, so result is released and re-pointed at whatever
  // canvas holds afterwards.
  ImagePtr result(canvas);
  blendImage(&canvas, buffer.get(), 0, x, y, 256, 0);
  result.release();
  result.reset(canvas);
  // The name is written back after spriteTakeImage and the source kind is set to canvas, so the
  // sprite stays a drawable canvas under its own name.
  const std::string keptName = s->fileName;
  graphics::spriteTakeImage(n, std::move(result), slot->cellLayout, slot->p.flags,
                            slot->resolutionVariant);
  s->fileName = keptName;
  s->sourceKind = graphics::kSourceCanvas;
}

void sspReset(int32_t n) {
  graphics::Sprite* s = checked(n);
  // Only text sprites are redrawn, and nothing happens while fast-forwarding.
  if (s == nullptr || script::fastForwarding() || s->textMarker == 0) return;
  graphics::SpriteImage* slot = s->currentSlot();
  if (slot == nullptr || slot->image.empty()) return;
  GlyphString& g = spriteText();
  if (!g.ready()) return;
  // Redrawn at the slot's current size in the current ImageText font, not the font recorded on the
  // sprite.
  ImagePtr image = blankImage(slot->image.width, slot->image.height);
  if (!image) return;
  g.rasteriseLine(targetOf(*image), s->fileName);
  // On failure the error is reported and the slot keeps its old pixels.
  if (auto r = graphics::rewriteImage(slot->image, *image); !r) {
    core::errorc("spStrSetString LockRect " + r.error(), 1);
    return;
  }
  slot->pixels = std::move(image);
}

int32_t addFontFileRow(std::string_view path) {
  return addFontFile(path) ? 1 : 0;
}

std::string getFontFileDefault() {
  return fontFileDefault();
}

std::string getFontFile() {
  return settings::gameSettings().FontFile;
}

void setFontFileRow(std::string_view name, std::optional<std::string_view> setting) {
  // A missing setting becomes an empty name; the style and colour rows below pass -1 instead.
  setFontFile(name, setting.value_or(std::string_view()));
}

void setFontStyleRow(int32_t style, std::optional<int32_t> setting) {
  setFontStyle(style, setting.value_or(-1));
}

int32_t getFontStyle() {
  return settings::gameSettings().FontStyle;
}

// kWhich is 1, 2 or 3 for setFontColor, setFontColor2 and setFontColor3.
template <int kWhich>
void setFontColorRow(int32_t colour, std::optional<int32_t> setting) {
  setFontColour(kWhich, colour, setting.value_or(-1));
}

int32_t getFontListNum(int32_t filter) {
  return listFontFamilies(filter);
}

std::string getFontListStr(int32_t index) {
  return listedFamily(index);
}

// Each row binds a script command name to the function above it.
constexpr CommandRow kFontRows[] = {
    command<addFontFileRow, script::ResultAt::LastIfGiven>("addFontFile"),
    command<setFontFileDefault>("setFontFileDefault"),
    command<getFontFileDefault>("getFontFileDefault"),
    command<setFontFileRow>("setFontFile"),
    command<getFontFile>("getFontFile"),
    command<setFontStyleDefault>("setFontStyleDefault"),
    command<fontStyleDefault>("getFontStyleDefault"),
    command<setFontStyleRow>("setFontStyle"),
    command<getFontStyle>("getFontStyle"),
    command<setFontColorRow<1>>("setFontColor"),
    command<setFontColorRow<2>>("setFontColor2"),
    command<setFontColorRow<3>>("setFontColor3"),
    command<getFontListNum>("getFontListNum"),
    command<getFontListStr>("getFontListStr"),
};

constexpr CommandRow kTextSpriteRows[] = {
    command<sspSet>("ssp_set"),
    command<ssp>("ssp"),
    command<sspDraw>("ssp_draw"),
    command<sspReset>("ssp_reset"),
};

}  // namespace

std::span<const script::CommandRow> fontCommands() {
  return kFontRows;
}

std::span<const script::CommandRow> textSpriteCommands() {
  return kTextSpriteRows;
}

}  // namespace tsumugi::text
