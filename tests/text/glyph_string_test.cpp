// Glyph strings on the installed fonts: which face a name opens (IPAGothic when nothing
// matches, a face of a collection, a game's own font file), the baseline rule, measuring and
// cells, and golden pictures of rasterised text with ruby in IPAGothic.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <fstream>

#include "core/process_state.h"
#include "platform/text_edge.h"
#include "support/golden.h"
#include "support/scratch_folder.h"
#include "text/code_page.h"
#include "text/font_source.h"
#include "text/glyph_string.h"
#include "text/text_fonts.h"

namespace tsumugi::text {
namespace {

namespace fs = std::filesystem;

std::string sjis(std::u8string_view utf8) {
  return platform::engineText(utf8);
}

class GlyphStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTextFonts();
    setGameCodePage(CodePage::ShiftJis);
    core::programFolder = folder_.path();
  }
  void TearDown() override {
    resetTextFonts();
    core::resetProcessState();
  }
  test_support::ScratchFolder folder_{"text"};
};

graphics::Rgba8Image pictureOf(const std::vector<uint32_t>& argb, int w, int h) {
  graphics::Rgba8Image p;
  p.width = w;
  p.height = h;
  p.pixels.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    p.pixels[i * 4 + 0] = static_cast<uint8_t>(argb[i] >> 16);
    p.pixels[i * 4 + 1] = static_cast<uint8_t>(argb[i] >> 8);
    p.pixels[i * 4 + 2] = static_cast<uint8_t>(argb[i]);
    p.pixels[i * 4 + 3] = static_cast<uint8_t>(argb[i] >> 24);
  }
  return p;
}

TEST_F(GlyphStrings, NamesOpenTheFacesTheyStandFor) {
  struct Case {
    std::string name;
    std::string family;  // FreeType's family name of the face opened
  } cases[] = {
      {sjis(u8"ＭＳ ゴシック"), "IPAGothic"},  // no such family: the default face
      {"IPAGothic", "IPAGothic"},
      {sjis(u8"IPAゴシック"), "IPAGothic"},  // the family's Japanese name
      {"IPAPGothic", "IPAPGothic"},
      {"Noto Sans CJK KR", "Noto Sans CJK KR"},  // a face inside a collection
  };
  for (const Case& c : cases) {
    auto face = openNamedFace(c.name, false);
    ASSERT_TRUE(face.ok()) << c.name;
    EXPECT_EQ(std::string(face->face->family_name), c.family) << c.name;
    closeFace(*face);
  }
}

TEST_F(GlyphStrings, AGameFontFileIsUsedByPathAndByItsFamilyOnceAdded) {
  fs::create_directories(folder_.path() / "fonts");
  fs::copy_file("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
                folder_.path() / "fonts" / "game.ttf");
  auto byPath = openNamedFace("fonts/game.ttf", false);
  ASSERT_TRUE(byPath.ok());
  EXPECT_EQ(std::string(byPath->face->family_name), "IPAPGothic");
  EXPECT_NE(byPath->memory, nullptr);  // read from the game's files into memory
  closeFace(*byPath);

  ASSERT_TRUE(addFontFile("fonts/game.ttf"));
  auto byFamily = openNamedFace(sjis(u8"IPA Pゴシック"), false);
  ASSERT_TRUE(byFamily.ok());
  EXPECT_NE(byFamily->memory, nullptr);  // the added file, not the installed one
  closeFace(*byFamily);
}

TEST_F(GlyphStrings, TheFamilyListDecidesFixedPitch) {
  // Before any listing every family is laid out fixed-pitch.
  EXPECT_TRUE(layoutFixedPitch("IPAPGothic"));
  const int count = listFontFamilies(0);
  ASSERT_GT(count, 0);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(listedFamily(i));
  const std::string gothic = sjis(u8"IPAゴシック"), pGothic = sjis(u8"IPA Pゴシック");
  EXPECT_NE(std::find(names.begin(), names.end(), gothic), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), pGothic), names.end());
  EXPECT_TRUE(layoutFixedPitch(gothic));        // spacing dual
  EXPECT_FALSE(layoutFixedPitch(pGothic));      // proportional
  EXPECT_TRUE(layoutFixedPitch("NoSuchFont"));  // not listed
  EXPECT_EQ(listedFamily(count), "");
  // Bit 1: fixed-pitch families only.
  const int fixed = listFontFamilies(2);
  for (int i = 0; i < fixed; ++i) EXPECT_NE(listedFamily(i), pGothic);
}

TEST_F(GlyphStrings, BaselineKeepsTheReferenceGlyphWithinTwoRowsOfTheTop) {
  for (int size : {16, 26, 52}) {
    for (int style : {16, 30, 62}) {
      GlyphString g;
      ASSERT_TRUE(g.create("IPAGothic", size, style, 0));
      const int cell = g.cellSize();
      std::vector<uint32_t> px(static_cast<size_t>(cell) * cell, 0);
      g.drawGlyph({px.data(), cell, cell, cell}, 0xEAE5 /* U+9A6B in Shift_JIS */, 0, 0);
      int top = -1;
      for (int y = 0; y < cell && top < 0; ++y) {
        for (int x = 0; x < cell; ++x) {
          if (px[static_cast<size_t>(y * cell + x)] >> 24) {
            top = y;
            break;
          }
        }
      }
      // The first row with ink is the edge's: glyph top row minus the edge.
      EXPECT_GE(top + GlyphStyle::fromBits(style).edge, 0) << size << " " << style;
      EXPECT_LE(top, 2 + GlyphStyle::fromBits(style).edge) << size << " " << style;
    }
  }
}

TEST_F(GlyphStrings, CellsRecordPausesBracketsAndTheLastEdge) {
  listFontFamilies(0);
  GlyphString g;
  ASSERT_TRUE(g.create(sjis(u8"IPA Pゴシック"), 26, 30, 8));
  ASSERT_FALSE(g.fixedPitch());
  const SpecialCodes& sc = specialCodes();
  // An opening bracket as the first cell is set flush right in a full-size cell.
  ASSERT_TRUE(g.append(0, 0, sc.openCorner));
  EXPECT_EQ(g.cell(0).width, 26);
  EXPECT_EQ(g.cell(0).x, static_cast<float>(26 - g.advance(sc.openCorner)));
  ASSERT_TRUE(g.append(26, 0, 0x82A0));  // あ
  ASSERT_TRUE(g.append(52, 0, sc.comma));
  ASSERT_TRUE(g.append(78, 30, 'A'));
  EXPECT_EQ(g.pauses(), std::vector<int>{3});
  EXPECT_EQ(g.measureLast().right, 78 + 26);
  EXPECT_EQ(g.measureLast().top, 30);
  EXPECT_LT(g.advance('A'), 26);
  EXPECT_EQ(g.advance(0x20), 13);
  EXPECT_EQ(g.advance(sc.fullWidthSpace), 26);
  // Fading: each cell reaches full alpha 256 ms after it appeared.
  g.setAlphaFrom(0, 0);
  g.fadeStep(2, 1000);
  g.fadeStep(3, 1100);
  EXPECT_EQ(g.cell(0).alpha, 100);
  EXPECT_EQ(g.cell(2).alpha, 0);
  g.fadeStep(3, 1300);
  EXPECT_EQ(g.cell(0).alpha, 255);
  EXPECT_EQ(g.cell(2).alpha, 200);
  EXPECT_EQ(g.cell(3).alpha, 0);
  EXPECT_EQ(g.visible(), 3);
  // The capacity bounds the cells.
  for (int i = 0; i < 10; ++i) g.append(0, 60, 'x');
  EXPECT_EQ(g.count(), 8);
  g.clear();
  EXPECT_EQ(g.count(), 0);
  EXPECT_TRUE(g.pauses().empty());
}

TEST_F(GlyphStrings, BoldWidensGlyphs) {
  GlyphString plain, bold;
  ASSERT_TRUE(plain.create("IPAGothic", 32, 16, 0));
  ASSERT_TRUE(bold.create("IPAGothic", 32, 17, 0));
  EXPECT_GT(bold.glyphWidth('W'), plain.glyphWidth('W') - 1);
  auto ink = [](GlyphString& g) {
    std::vector<uint32_t> px(64 * 64, 0);
    g.drawGlyph({px.data(), 64, 64, 64}, 0x8EC4 /* 漢 */, 0, 0);
    int sum = 0;
    for (uint32_t p : px) sum += static_cast<int>(p >> 24);
    return sum;
  };
  EXPECT_GT(ink(bold), ink(plain) * 11 / 10);
}

TEST_F(GlyphStrings, RasterisedTextMatchesItsGoldens) {
  struct Case {
    const char* golden;
    int style;
    std::u8string text;
  } cases[] = {
      {"text/line_plain", 16, u8"「かな漢字」Text"},
      {"text/line_edge_shadow_gradient", 30, u8"「かな漢字」Text"},
      {"text/line_mono_wide_edge", 4 | 32 | 2, u8"「かな漢字」Text"},
  };
  listFontFamilies(0);
  for (const Case& c : cases) {
    GlyphString g;
    ASSERT_TRUE(g.create(sjis(u8"IPA Pゴシック"), 24, c.style, 0));
    g.setColours(0xFFF0C0, 0xFF6020, 0x202060);
    const std::string text = sjis(c.text);
    const int w = g.lineWidth(text) + g.glyphStyle().margin();
    const int h = 24 + 2 + g.glyphStyle().margin();
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xDEADBEEF);
    g.rasteriseLine({px.data(), w, h, w}, text);
    EXPECT_TRUE(testing::matchesGolden(pictureOf(px, w, h), c.golden, {1, 0}));
  }
  // Text with line breaks and ruby: equal counts centred per character, unequal spread.
  GlyphString g, ruby;
  ASSERT_TRUE(g.create("IPAGothic", 24, 30, 0));
  ASSERT_TRUE(ruby.create("IPAGothic", 12, 14, 0));
  const std::string text = sjis(u8"{漢字/かんじ}と{東/ひがし}\n二行目{振/ふ}り");
  const int w = 200, h = 90;
  std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0);
  g.rasteriseText({px.data(), w, h, w}, text, 0, 14, &ruby);
  EXPECT_TRUE(testing::matchesGolden(pictureOf(px, w, h), "text/page_ruby", {1, 0}));
}

}  // namespace
}  // namespace tsumugi::text
