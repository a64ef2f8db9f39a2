/*
 * Checks the BMP and TGA codecs. craftBmp and craftTga build small files from lists of header
 * fields and pixel data, and decodeImage must give the right size, depth and corner pixels.
 * Damaged files must fail with a prefixed message, and loadImageData must return its numeric code
 * for them. encodeImage output must decode back to the expected pixels at each saved depth.
 */
#include <gtest/gtest.h>

#include <string>

#include "image/codecs.h"
#include "image_test_files.h"

namespace tsumugi {
namespace {

using test::BmpFixture;
using test::Bytes;
using test::pixelAt;
using test::TgaFixture;

// Corner pixels are 0xAARRGGBB; decoders that give depth 24 fill alpha with 0xFF.
struct PixelCase {
  const char* what;
  Bytes file;
  int width, height, depth;
  uint32_t topLeft, bottomRight;
};

// Only the two corners are checked, so each case puts its telling pixels there.
void expectPixels(const PixelCase& c) {
  SCOPED_TRACE(c.what);
  auto image = decodeImage(c.file);
  ASSERT_TRUE(image.ok()) << image.error();
  const Image& im = **image;
  EXPECT_EQ(im.width, c.width);
  EXPECT_EQ(im.height, c.height);
  EXPECT_EQ(im.depth, c.depth);
  EXPECT_EQ(pixelAt(im, 0, 0), c.topLeft);
  EXPECT_EQ(pixelAt(im, c.width - 1, c.height - 1), c.bottomRight);
}

TEST(BmpDecode, EveryDepthOrderPaletteAndMask) {
  // Rows are listed top row first. For the 1-bit case, the top row {0x80,0x00} sets pixel 0, and
  // the bottom row {0x00,0x80} sets pixel 8, the last of 9, so both corners take palette entry 1.
  // For the 4-bit case, byte 0x21 holds pixels 2 and 1, and byte 0x00 holds pixel 2's index 0. For
  // the 16-bit case, bytes 0x1F,0x00 read little-endian as 0x001F, full blue, and 0x00,0x7C as
  // 0x7C00, full red.
  const PixelCase cases[] = {
      {"1 bit",
       test::craftBmp(
           {9, 2, 1, false, 0, {0x000000, 0xFF8040}, {}, 0, {{0x80, 0x00}, {0x00, 0x80}}}),
       9, 2, 24, 0xFFFF8040, 0xFFFF8040},
      {"4 bit, colours used",
       test::craftBmp({3, 1, 4, false, 0, {0x111111, 0x222222, 0x333333}, {}, 3, {{0x21, 0x00}}}),
       3, 1, 24, 0xFF333333, 0xFF111111},
      {"8 bit index beyond the palette is black",
       test::craftBmp({2, 1, 8, false, 0, {0x0000FF, 0x00FF00}, {}, 2, {{1, 200}}}), 2, 1, 24,
       0xFF00FF00, 0xFF000000},
      {"os/2 core 8 bit", test::craftBmp({2, 1, 8, true, 0, {0x102030, 0x405060}, {}, 0, {{1, 0}}}),
       2, 1, 24, 0xFF405060, 0xFF102030},
      {"16 bit 5-5-5", test::craftBmp({2, 1, 16, false, 0, {}, {}, 0, {{0x1F, 0x00, 0x00, 0x7C}}}),
       2, 1, 24, 0xFF0000FF, 0xFFFF0000},
      {"16 bit 5-6-5 fields",
       test::craftBmp({1, 1, 16, false, 3, {}, {0xF800, 0x07E0, 0x001F}, 0, {{0xE0, 0x07}}}), 1, 1,
       24, 0xFF00FF00, 0xFF00FF00},
      {"24 bit bottom-up",
       test::craftBmp({2, 2, 24, false, 0, {}, {}, 0, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}}),
       2, 2, 24, 0xFF030201, 0xFF0C0B0A},
      {"24 bit top-down (negative height) loads upright",
       test::craftBmp(
           {2, -2, 24, false, 0, {}, {}, 0, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}}),
       2, 2, 24, 0xFF030201, 0xFF0C0B0A},
      {"32 bit keeps its alpha", test::craftBmp({1, 1, 32, false, 0, {}, {}, 0, {{1, 2, 3, 4}}}), 1,
       1, 32, 0x04030201, 0x04030201},
      {"32 bit fields with alpha",
       test::craftBmp(
           {1, 1, 32, false, 6, {}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, {{1, 2, 3, 4}}}),
       1, 1, 32, 0x04010203, 0x04010203},
  };
  // For 32-bit fields, masks 0xFF, 0xFF00 and 0xFF0000 take bytes 1, 2 and 3 as red, green and
  // blue, giving 0x04010203.
  for (const PixelCase& c : cases) expectPixels(c);
}

TEST(TgaDecode, EveryTypeOriginAndRunLength) {
  const Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Descriptor 0 stores rows bottom-up, so the top-left pixel is the second stored row's first
  // pixel (7,8,9). 0x20 stores the top row first, and 0x30 also reverses each row. In the type 10
  // data, header 0x84 repeats 1,2,3 five times across both rows, and 0x00 is a raw packet of one
  // pixel, 9,9,9, completing 3 x 2.
  const PixelCase cases[] = {
      {"true colour bottom-left", test::craftTga({2, 2, 2, 24, 0, {}, 0, 0, {}, bgr}), 2, 2, 24,
       0xFF090807, 0xFF060504},
      {"true colour top-left with id",
       test::craftTga({2, 2, 2, 24, 0x20, {'h', 'i'}, 0, 0, {}, bgr}), 2, 2, 24, 0xFF030201,
       0xFF0C0B0A},
      {"right-to-left", test::craftTga({2, 2, 1, 24, 0x30, {}, 0, 0, {}, {1, 2, 3, 4, 5, 6}}), 2, 1,
       24, 0xFF060504, 0xFF030201},
      {"32 bit", test::craftTga({2, 1, 1, 32, 0x28, {}, 0, 0, {}, {1, 2, 3, 4}}), 1, 1, 32,
       0x04030201, 0x04030201},
      {"16 bit expanded", test::craftTga({2, 1, 1, 16, 0x20, {}, 0, 0, {}, {0x00, 0x7C}}), 1, 1, 24,
       0xFFFF0000, 0xFFFF0000},
      {"grey", test::craftTga({3, 2, 1, 8, 0x20, {}, 0, 0, {}, {0x10, 0x20}}), 2, 1, 24, 0xFF101010,
       0xFF202020},
      {"colour-mapped", test::craftTga({1, 2, 1, 8, 0x20, {}, 1, 24, {1, 2, 3, 4, 5, 6}, {1, 2}}),
       2, 1, 24, 0xFF030201, 0xFF060504},
      {"run-length across rows",
       test::craftTga({10, 3, 2, 24, 0x20, {}, 0, 0, {}, {0x84, 1, 2, 3, 0x00, 9, 9, 9}}), 3, 2, 24,
       0xFF030201, 0xFF090909},
      {"run-length grey", test::craftTga({11, 4, 1, 8, 0x20, {}, 0, 0, {}, {0x83, 0x40}}), 4, 1, 24,
       0xFF404040, 0xFF404040},
  };
  // In run-length grey, 0x83 repeats 0x40 four times, filling the 4-pixel row.
  for (const PixelCase& c : cases) expectPixels(c);
}

// A TGA header is 18 bytes, so 16 or 17 bytes never match. Setting byte 16, the TGA pixel-depth
// field, to 24 makes 17 bytes sniff as TGA, though a zero width means they still load as nothing.
TEST(FormatSniffing, ShortDataIsNeverTga) {
  Bytes zeros(17, 0);
  EXPECT_EQ(sniffImageFormat(Bytes(16, 0)), ImageFormat::None);
  EXPECT_EQ(sniffImageFormat(zeros), ImageFormat::None);
  zeros[16] = 24;
  EXPECT_EQ(sniffImageFormat(zeros), ImageFormat::Tga);
  EXPECT_EQ(loadImage(zeros.data(), zeros.size()), nullptr);  // width 0
  EXPECT_EQ(sniffImageFormat(Bytes{'B', 'M'}), ImageFormat::Bmp);
  EXPECT_EQ(sniffImageFormat(Bytes{0xFF, 0xD8}), ImageFormat::Jpeg);
}

TEST(DamagedFiles, EachGivesItsError) {
  // A valid 4 x 4 24-bit file: each row is 12 bytes, all 7.
  const Bytes goodBmp =
      test::craftBmp({4, 4, 24, false, 0, {}, {}, 0, std::vector<Bytes>(4, Bytes(12, 7))});
  ASSERT_TRUE(decodeImage(goodBmp).ok());
  Bytes bmpCut(goodBmp.begin(), goodBmp.end() - 1);
  // The fifth field is the compression. 1 is RLE8, which the decoder refuses with code 31, unlike
  // the plain decode errors' 32.
  Bytes bmpRle = test::craftBmp({1, 1, 8, false, 1, {0}, {}, 0, {{0}}});
  Bytes bmpDepth = test::craftBmp({1, 1, 7, false, 0, {}, {}, 0, {{0}}});
  Bytes bmpPalette = test::craftBmp({1, 1, 8, false, 0, {}, {}, 0, {}});
  Bytes bmpHuge = goodBmp;
  // The width is stored little-endian from byte 18, so byte 19 set to 0x7F makes the width 0x7F04,
  // 32516.
  bmpHuge[19] = 0x7F;  // width 0x7F04
  Bytes bmpOffset = goodBmp;
  // Byte 13 is the top byte of the pixel-data offset, which starts at byte 10, so the offset
  // points far past the end.
  bmpOffset[13] = 0x7F;
  // 2 x 2 at 3 bytes each needs 12 bytes of data; 11 are given.
  Bytes tgaCut = test::craftTga({2, 2, 2, 24, 0, {}, 0, 0, {}, Bytes(11, 1)});
  // 0x85 repeats one pixel 6 times, but 16 pixels are needed and no packet follows.
  Bytes tgaRleCut = test::craftTga({10, 4, 4, 24, 0, {}, 0, 0, {}, {0x85, 1, 2, 3}});
  // A colour map with 16-bit indices is refused with its own code, 53.
  Bytes tgaMapDepth = test::craftTga({1, 1, 1, 16, 0, {}, 0, 24, {1, 2, 3}, {0, 0}});
  struct Case {
    const char* what;
    const Bytes* file;
    int code;
    const char* prefix;
  } cases[] = {
      {"bmp cut short", &bmpCut, 32, "BMP: "},
      {"bmp rle", &bmpRle, 31, "BMP: "},
      {"bmp depth 7", &bmpDepth, 32, "BMP: "},
      {"bmp palette missing", &bmpPalette, 32, "BMP: "},
      {"bmp too large", &bmpHuge, 0, "BMP: image too large"},
      {"bmp data offset past the end", &bmpOffset, 32, "BMP: "},
      {"tga cut short", &tgaCut, 57, "TGA: "},
      {"tga run-length cut short", &tgaRleCut, 57, "TGA: "},
      {"tga colour-mapped 16 bit", &tgaMapDepth, 53, "TGA: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = decodeImage(*c.file);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().rfind(c.prefix, 0), 0u) << image.error();
    if (c.code != 0) {
      auto header = readImageHeader(*c.file);
      // A file whose header cannot be read has no size for a target, so only its message is
      // checked.
      if (!header) continue;
      // The target takes the header's size, so loadImageData fails on the data and not on a size
      // mismatch.
      ImagePtr target = makeImage(header->width, header->height, 24);
      ASSERT_TRUE(target);
      EXPECT_EQ(loadImageData(target.get(), c.file->data(), c.file->size(), nullptr, 0), c.code);
    }
  }
}

TEST(BmpTgaRoundTrip, EverySaverDepth) {
  ImagePtr source = test::patternImage(7, 5, 32);
  struct Case {
    int format, bits, b;
  } cases[] = {{kSaveBmp, 8, 0},  {kSaveBmp, 24, 0}, {kSaveBmp, 32, 0}, {kSaveTga, 24, 0},
               {kSaveTga, 32, 0}, {kSaveTga, 32, 1}, {kSaveTga, 24, 1}, {kSaveTga, 16, 0}};
  // The third field is the save option that the run-length check below sets to 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.bits) + "/" +
                 std::to_string(c.b));
    auto file = encodeImage(*source, c.format, {c.bits, c.b, 0});
    ASSERT_TRUE(file.ok()) << file.error();
    auto back = decodeImage(*file);
    ASSERT_TRUE(back.ok()) << back.error();
    // Only 32-bit saves keep an alpha channel and decode at depth 32; every other depth decodes at
    // 24.
    EXPECT_EQ((*back)->depth, c.bits == 32 ? 32 : 24);
    for (int i = 0; i < source->pixelCount; ++i) {
      const uint32_t s = source->pixels[i];
      uint32_t want = c.bits == 32 ? s : 0xFF000000 | (s & 0xFFFFFF);
      // An 8-bit save keeps only greyOf of each pixel, spread equally over the three channels.
      if (c.bits == 8) want = 0xFF000000u | greyOf(s) * 0x010101u;
      if (c.bits == 16) {
        // Expands a 5-bit channel back to 8 bits with rounding. For 255: (31 * 255 + 15) / 31 =
        // 255. For 128: (16 * 255 + 15) / 31 = 132.
        auto five = [](uint32_t v) { return ((v >> 3) * 255 + 15) / 31; };
        want = 0xFF000000 | five((s >> 16) & 255) << 16 | five((s >> 8) & 255) << 8 | five(s & 255);
      }
      ASSERT_EQ((*back)->pixels[i], want) << i;
    }
  }
  // Runs of equal pixels and long rows go through run packets.
  ImagePtr flat = makeImage(300, 2, 24);
  // The first 290 pixels are equal, the next 10 all differ, and the whole second row is equal
  // again, so both run and raw packets appear.
  for (int i = 0; i < flat->pixelCount; ++i)
    flat->pixels[i] = i < 290 || i >= 300 ? 0xFF123456 : 0xFF000000 + i;
  auto rle = encodeImage(*flat, kSaveTga, {24, 1, 0});
  ASSERT_TRUE(rle.ok());
  // 600 pixels at 3 bytes each would take 1800 bytes; the runs keep the file under 100.
  EXPECT_LT(rle->size(), 100u);
  auto back = decodeImage(*rle);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(test::samePixels(**back, *flat));
  // The TGA saver refuses an 8-bit depth.
  EXPECT_FALSE(encodeImage(*flat, kSaveTga, {8, 0, 0}).ok());
}

}  // namespace
}  // namespace tsumugi
