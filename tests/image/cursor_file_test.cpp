/*
 * Checks that decodeCursorFile turns cursor and icon directories, PNG entries and animated cursors
 * into a CursorPicture of top-row-first RGBA bytes plus a hot spot, and that cursorFromImage does
 * the same for an Image. Each test builds its input with the cursor_test_files helpers and reads
 * pixels back through pixel(). Damaged inputs must fail with an error that contains a given
 * phrase.
 */
#include "image/cursor_file.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "image/codecs.h"
#include "image/cursor_test_files.h"

namespace tsumugi {
namespace {

using namespace cursor_test_files;

// Rows are width pixels of four bytes each, and y is widened to size_t before the multiply;
// nothing checks the bounds.
std::array<uint8_t, 4> pixel(const CursorPicture& p, int x, int y) {
  const uint8_t* q = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
  return {q[0], q[1], q[2], q[3]};
}
using Rgba = std::array<uint8_t, 4>;

// Pixels are 0xAARRGGBB, top row first. Some alpha bytes are non-zero, so alpha is kept as given:
// 0x8000FF00 comes back green at alpha 0x80.
TEST(CursorFile, ThirtyTwoBitImageKeepsItsAlphaAndHotSpot) {
  const Bytes file =
      directory({{1, 0, bitmap(2, 2, 32, {0xFFFF0000, 0x00000000, 0x8000FF00, 0x400000FF})}});
  auto p = decodeCursorFile(file);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->width, 2);
  EXPECT_EQ(p->height, 2);
  EXPECT_EQ(p->hotX, 1);
  EXPECT_EQ(p->hotY, 0);
  EXPECT_EQ(pixel(*p, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*p, 1, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel(*p, 0, 1), (Rgba{0, 255, 0, 0x80}));
  EXPECT_EQ(pixel(*p, 1, 1), (Rgba{0, 0, 255, 0x40}));
}

TEST(CursorFile, PalettedImagesUseTheirAndMask) {
  // 1 bit: colour 0 black, 1 white. Clear mask: the colour; set mask with black: transparent;
  // set mask with white (the screen inverted): black, as colour cursors cannot invert.
  const Bytes mono =
      directory({{3, 1, bitmap(4, 1, 1, {0, 1, 0, 1}, {0, 0, 1, 1}, {0x000000, 0xFFFFFF})}});
  auto p = decodeCursorFile(mono);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(pixel(*p, 0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel(*p, 1, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(*p, 2, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel(*p, 3, 0), (Rgba{0, 0, 0, 255}));
  // The entry asks for (3, 1), but the picture is one row high, so y is held to its last row, 0.
  EXPECT_EQ(p->hotX, 3);
  EXPECT_EQ(p->hotY, 0);

  // 4 and 8 bits with short palettes, rows bottom first; 24 bits with a mask.
  const std::vector<uint32_t> palette = {0x102030, 0x405060, 0x708090};
  // The rows are indexes 0, 1, 2 over 2, 1, 0, so (1, 0) is entry 1 and (0, 1) is entry 2; reading
  // the rows top first would give entry 0 at (0, 1).
  for (int bits : {4, 8}) {
    auto q =
        decodeCursorFile(directory({{0, 0, bitmap(3, 2, bits, {0, 1, 2, 2, 1, 0}, {}, palette)}}));
    ASSERT_TRUE(q.ok()) << bits << ": " << q.error();
    EXPECT_EQ(pixel(*q, 1, 0), (Rgba{0x40, 0x50, 0x60, 255})) << bits;
    EXPECT_EQ(pixel(*q, 0, 1), (Rgba{0x70, 0x80, 0x90, 255})) << bits;
  }
  // The second pixel's mask bit is set, so it comes out transparent.
  auto t = decodeCursorFile(directory({{0, 0, bitmap(2, 1, 24, {0x123456, 0}, {0, 1})}}));
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(pixel(*t, 0, 0), (Rgba{0x12, 0x34, 0x56, 255}));
  EXPECT_EQ(pixel(*t, 1, 0), (Rgba{0, 0, 0, 0}));

  // 32 bits whose alpha is all zero predate alpha channels: the mask decides.
  auto old = decodeCursorFile(directory({{0, 0, bitmap(2, 1, 32, {0x00ABCDEF, 0}, {0, 1})}}));
  ASSERT_TRUE(old.ok()) << old.error();
  EXPECT_EQ(pixel(*old, 0, 0), (Rgba{0xAB, 0xCD, 0xEF, 255}));
  EXPECT_EQ(pixel(*old, 1, 0), (Rgba{0, 0, 0, 0}));
}

TEST(CursorFile, PngEntriesAndIconsPointWithTheirCentre) {
  const Bytes png = pngOf(4, 2, {0xFF010203, 0, 0, 0, 0, 0, 0x80070809, 0});
  auto cursor = decodeCursorFile(directory({{2, 1, png}}));
  ASSERT_TRUE(cursor.ok()) << cursor.error();
  EXPECT_EQ(cursor->width, 4);
  EXPECT_EQ(pixel(*cursor, 0, 0), (Rgba{1, 2, 3, 255}));
  EXPECT_EQ(pixel(*cursor, 2, 1), (Rgba{7, 8, 9, 0x80}));
  EXPECT_EQ(cursor->hotX, 2);
  EXPECT_EQ(cursor->hotY, 1);
  // The icon's entry says (0, 0), yet the hot spot is half of the 4-by-2 size, (2, 1).
  auto icon = decodeCursorFile(directory({{0, 0, png}}, 1));
  ASSERT_TRUE(icon.ok()) << icon.error();
  EXPECT_EQ(icon->hotX, 2);
  EXPECT_EQ(icon->hotY, 1);
  // A hot spot beyond the picture is kept on it.
  auto far = decodeCursorFile(directory({{500, 9, png}}));
  ASSERT_TRUE(far.ok());
  EXPECT_EQ(far->hotX, 3);
  EXPECT_EQ(far->hotY, 1);
}

TEST(CursorFile, ChoosesTheImageNearestThirtyTwoThenTheDeepest) {
  // The rgb value marks which entry was picked: it is the only palette colour at 8 bits or less,
  // and the opaque pixel colour otherwise.
  auto square = [](int side, int bits, uint32_t rgb) {
    const bool paletted = bits <= 8;
    std::vector<uint32_t> px(static_cast<size_t>(side) * side, paletted ? 0u : 0xFF000000u | rgb);
    return bitmap(side, side, bits, px, {},
                  paletted ? std::vector<uint32_t>{rgb} : std::vector<uint32_t>{});
  };
  // Both 32-pixel entries tie on size, and the 32-bit one beats the 8-bit one, so blue 4 comes
  // back.
  auto chosen = decodeCursorFile(directory({{0, 0, square(16, 32, 0x000001)},
                                            {0, 0, square(48, 32, 0x000002)},
                                            {0, 0, square(32, 8, 0x000003)},
                                            {0, 0, square(32, 32, 0x000004)},
                                            {0, 0, square(64, 32, 0x000005)}}));
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_EQ(chosen->width, 32);
  EXPECT_EQ(pixel(*chosen, 0, 0), (Rgba{0, 0, 4, 255}));
  // Between 24 and 40 pixels the larger one wins.
  auto larger = decodeCursorFile(
      directory({{0, 0, square(24, 32, 0x000001)}, {0, 0, square(40, 32, 0x000002)}}));
  ASSERT_TRUE(larger.ok());
  EXPECT_EQ(larger->width, 40);

  // A damaged best choice gives way to the next one.
  Bytes broken = square(32, 32, 0);
  broken.resize(100);
  auto fallback = decodeCursorFile(directory({{0, 0, broken}, {0, 0, square(16, 24, 0)}}));
  ASSERT_TRUE(fallback.ok()) << fallback.error();
  EXPECT_EQ(fallback->width, 16);
}

TEST(CursorFile, AnimatedCursorShowsItsFirstStep) {
  const Bytes red = directory({{0, 0, bitmap(1, 1, 32, {0xFFFF0000})}});
  const Bytes blue = directory({{0, 0, bitmap(1, 1, 32, {0xFF0000FF})}});
  auto plain = decodeCursorFile(animated({red, blue}));
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(pixel(*plain, 0, 0), (Rgba{255, 0, 0, 255}));
  auto sequenced = decodeCursorFile(animated({red, blue}, {1, 0}));
  ASSERT_TRUE(sequenced.ok()) << sequenced.error();
  EXPECT_EQ(pixel(*sequenced, 0, 0), (Rgba{0, 0, 255, 255}));
  // A sequence naming a missing frame falls back to the first; an odd-sized frame is padded.
  Bytes odd = red;
  odd.push_back(0);
  auto padded = decodeCursorFile(animated({odd, blue}, {7}));
  ASSERT_TRUE(padded.ok()) << padded.error();
  EXPECT_EQ(pixel(*padded, 0, 0), (Rgba{255, 0, 0, 255}));
}

struct BadCase {
  const char* name;
  Bytes data;
  const char* message;  // a part of the reason
};

// good is a 6-byte header and one 16-byte entry, with its size at 14 and its offset at 18,
// followed by the image at 22. The image header holds the width at +4, the doubled height at +8,
// the compression at +16 and the colour count at +32.
TEST(CursorFile, DamagedFilesAreRefusedWithAReason) {
  const Bytes good = directory({{0, 0, bitmap(2, 2, 32, {0xFF000000, 0, 0, 0})}});
  auto cut = [](Bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  auto patched32 = [](Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> 8 * i);
    return b;
  };
  // A count of 65535 needs 6 + 16 * 65535 bytes of directory, but the file is 64 bytes.
  Bytes manyEntries = {0, 0, 2, 0, 0xFF, 0xFF};
  manyEntries.resize(64, 0);
  const size_t image = 6 + 16;  // where the only image starts
  // Offset 0 patched to 0x00030000 means type 3, and patched to 0x00020001 it means a non-zero
  // reserved word. In 'colour data cut' the recorded size stays 64 and runs past the file. In
  // 'colour rows cut' the size is set to 48, so the entry fits but holds 8 of its 16 colour bytes.
  const std::vector<BadCase> cases = {
      {"empty", {}, "not a cursor"},
      {"wrong type", patched32(good, 0, 0x00030000), "not a cursor"},
      {"reserved set", patched32(good, 0, 0x00020001), "not a cursor"},
      {"no images", cut(good, 4), "not a cursor"},
      {"directory cut", cut(good, 12), "directory is cut short"},
      {"65535 entries in 64 bytes", manyEntries, "directory is cut short"},
      {"image beyond the file", patched32(good, 18, 0x7FFFFFF0), "none of its images"},
      {"image size beyond the file", patched32(good, 14, 0xFFFFFFFF), "none of its images"},
      {"colour data cut", cut(good, image + 40 + 8), "none of its images"},
      {"colour rows cut", patched32(cut(good, image + 40 + 8), 14, 48), "colour data is cut"},
      {"width absurd", patched32(good, image + 4, 100000), "none of its images"},
      {"height absurd", patched32(good, image + 8, 0x7FFFFFFE), "none of its images"},
      {"negative width", patched32(good, image + 4, 0xFFFFFFFE), "none of its images"},
      {"header size absurd", patched32(good, image, 0x7FFFFFFF), "header is cut short"},
      {"compressed", patched32(good, image + 16, 1), "compressed"},
      {"depth 16", directory({{0, 0, bitmap(1, 1, 16, {0})}}), "none of its images"},
      {"too many colours",
       patched32(directory({{0, 0, bitmap(1, 1, 1, {0}, {}, {0, 0})}}), image + 32, 3),
       "too many colours"},
      {"palette cut",
       patched32(directory({{0, 0, bitmap(1, 1, 8, {0}, {}, {0})}}), image + 32, 200),
       "palette is cut"},
      {"mask missing",
       patched32(
           cut(directory({{0, 0, bitmap(8, 1, 24, std::vector<uint32_t>(8, 0))}}), image + 40 + 24),
           14, 40 + 24),
       "mask is cut"},
      {"PNG damaged", directory({{0, 0, cut(pngOf(2, 2, {0, 0, 0, 0}), 40)}}), "PNG"},
      {"RIFF of another kind",
       [] {
         Bytes b;
         putText(b, "RIFF");
         put32(b, 4);
         putText(b, "WAVE");
         return b;
       }(),
       "not an animated cursor"},
      {"ani without frames", animated({}), "no frame"},
      {"ani with raw frames", animated({good}, {}, 0), "raw bitmaps"},
      {"ani frame damaged", animated({cut(good, 10)}), "frame 0"},
      {"ani header chunk short",
       [&] {
         // The anih chunk holds 8 bytes where animated() writes 36.
         Bytes body;
         putText(body, "ACON");
         chunk(body, "anih", Bytes(8, 0));
         Bytes b;
         putText(b, "RIFF");
         put32(b, static_cast<uint32_t>(body.size()));
         b.insert(b.end(), body.begin(), body.end());
         return b;
       }(),
       "header chunk is cut"},
      {"ani cut in its header", cut(animated({good}), 20), "no frame"},
      {"ani cut in its frame list", cut(animated({good}), 60), "no frame"},
  };
  // Each case must fail, with its phrase somewhere in the error.
  for (const BadCase& c : cases) {
    auto p = decodeCursorFile(c.data);
    ASSERT_FALSE(p.ok()) << c.name;
    EXPECT_NE(p.error().find(c.message), std::string::npos) << c.name << ": " << p.error();
  }
}

// Alpha 0x80 is kept as it is, while 0x7F drops to all-zero bytes with the colour cleared too.
TEST(CursorFile, ImagesBecomeAlphaCursorsAtTheTopLeft) {
  ImagePtr image = makeImage(3, 1, 32);
  image->pixels[0] = 0x7FFF0000;  // below half alpha: transparent
  image->pixels[1] = 0x8000FF00;
  image->pixels[2] = 0xFF0000FF;
  auto p = cursorFromImage(*image);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->hotX, 0);
  EXPECT_EQ(p->hotY, 0);
  EXPECT_EQ(pixel(*p, 0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel(*p, 1, 0), (Rgba{0, 255, 0, 0x80}));
  EXPECT_EQ(pixel(*p, 2, 0), (Rgba{0, 0, 255, 255}));
  // Without an alpha channel every pixel is opaque.
  image->depth = 24;
  auto opaque = cursorFromImage(*image);
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(pixel(*opaque, 0, 0), (Rgba{255, 0, 0, 255}));

  ImagePtr huge = makeImage(kMaxImageCursorSide + 1, 1, 32);
  EXPECT_FALSE(cursorFromImage(*huge).ok());
}

}  // namespace
}  // namespace tsumugi
