// Run with -close_fd_mask=3: the engine's reports are not what is fuzzed.
// The text-to-image routine with ruby on arbitrary bytes: line breaks, ruby groups left open,
// '/' and '}' anywhere, lead bytes at the end, wide ruby over narrow bases, negative gaps. The
// first two bytes pick the spacing and line gap (signed) and whether the font is fixed-pitch;
// the rest is the text, drawn in IPAGothic into a small picture, so every write past its edges
// (ruby above the first line, glyphs past the right and bottom) is caught.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/code_page.h"
#include "text/font_source.h"
#include "text/glyph_string.h"

using namespace tsumugi::text;

namespace {

struct Fonts {
  GlyphString text, ruby;
  bool ready = false;
  Fonts() {
    setGameCodePage(CodePage::ShiftJis);
    ready = text.create("IPAGothic", 12, 30, 0) && ruby.create("IPAGothic", 6, 14, 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fonts fonts;
  if (!fonts.ready || size < 2 || size > 4096) return 0;
  const int spacing = static_cast<int8_t>(data[0]) / 8;
  const int gap = static_cast<int8_t>(data[1]) / 8;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  constexpr int kWidth = 61, kHeight = 37;
  std::vector<uint32_t> pixels(kWidth * kHeight);
  fonts.text.rasteriseText({pixels.data(), kWidth, kHeight, kWidth}, text, spacing, gap,
                           (data[0] & 1) ? nullptr : &fonts.ruby);
  fonts.text.rasteriseLine({pixels.data(), kWidth, kHeight, kWidth}, text);
  return 0;
}
