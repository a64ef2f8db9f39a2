// A glyph drawn from the glyph cache (a quad of the GL atlas in the message text's batch)
// against FreeType loading and rendering the same glyph, in the same run: 400 glyphs of one
// character at 26 pixels in IPAGothic, anti-aliased with edge and shadow, per iteration. The
// cached draw includes the GPU's work (the batch is finished before the clock stops).
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "gl_probe.h"
#include "graphics/gpu.h"
#include "reference.h"
#include "text/code_page.h"
#include "text/font_source.h"
#include "text/glyph_string.h"

namespace {

using namespace tsumugi;

constexpr int kGlyphs = 400;
constexpr int kSize = 26;
constexpr uint16_t kCode = 0x8EC4;  // 漢 in Shift_JIS

void BM_GlyphCachedDraw(benchmark::State& state) {
  bench::glBenchWindow();
  text::setGameCodePage(text::CodePage::ShiftJis);
  text::GlyphString g;
  if (!g.create("IPAGothic", kSize, 30, kGlyphs)) {
    state.SkipWithError("IPAGothic did not open");
    return;
  }
  for (int i = 0; i < kGlyphs; ++i) g.append(float(i % 20 * 30), float(i / 20 * 17), kCode);
  g.setVisible(kGlyphs);
  const text::GlyphString* strings[] = {&g};
  namespace gpu = graphics::gpu;
  gpu::bindTarget({0, 0, 0, bench::kGlWidth, bench::kGlHeight});
  text::drawGlyphStrings(strings);  // the glyph enters the atlas
  for (auto _ : state) {
    text::drawGlyphStrings(strings);
    gpu::finish();
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  text::resetGlyphCache();
}

void BM_GlyphFreeTypeRender(benchmark::State& state) {
  text::setGameCodePage(text::CodePage::ShiftJis);
  auto face = text::openNamedFace("IPAGothic", false);
  if (!face) {
    state.SkipWithError("IPAGothic did not open");
    return;
  }
  FT_Set_Pixel_Sizes(face->face, 0, kSize);
  const FT_UInt index = FT_Get_Char_Index(face->face, text::glyphCodePoint(kCode));
  for (auto _ : state) {
    for (int i = 0; i < kGlyphs; ++i) {
      FT_Load_Glyph(face->face, index, FT_LOAD_NO_BITMAP);
      FT_Render_Glyph(face->face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  text::closeFace(*face);
}

BENCHMARK(BM_GlyphFreeTypeRender)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlyphCachedDraw)->Unit(benchmark::kMicrosecond);

TSUMUGI_BENCH_REFERENCE(BM_GlyphCachedDraw, BM_GlyphFreeTypeRender);

}  // namespace
