/*
 * Tests the PNG codec. Crafted files of every colour type and depth must decode to A<<24 | R<<16 |
 * G<<8 | B pixels, and interlaced files must match plain ones. Encoder round trips run at 8, 24
 * and 32 bits, and tags and the name extension must survive. It also checks loadHeader, and that
 * damaged files give prefixed errors. decodeOk wraps decodeImage for cases that must succeed.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>

#include "image/codecs.h"
#include "image_test_files.h"

namespace tsumugi {
namespace {

using test::Bytes;
using test::craftPng;
using test::pixelAt;
using test::PngFixture;

ImagePtr decodeOk(const Bytes& file) {
  auto image = decodeImage(file);
  EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error());
  // On failure the expectation above has already recorded the error, and null is returned so
  // callers can ASSERT on the pointer.
  return image ? std::move(image.value()) : nullptr;
}

TEST(PngDecode, EveryColourTypeAndDepthComesOutAsBgra) {
  struct Case {
    const char* what;
    PngFixture fixture;
    int depth;
    uint32_t first, last;
  };
  // 1-bit 0x40 gives black then white, and 4-bit 0x3F gives 3*17 = 0x33 then 0xFF. 16-bit samples
  // keep their high byte. 2-bit 0x10 picks palette entries 0 and 1, and only entry 0 has a tRNS
  // alpha. With the grey tRNS, grey 5 becomes alpha 0 while grey 6 stays opaque.
  const Case cases[] = {
      {"grey 1 bit", {2, 1, 1, 0, false, {{0x40}}, {}, {}}, 24, 0xFF000000, 0xFFFFFFFF},
      {"grey 4 bit", {2, 1, 4, 0, false, {{0x3F}}, {}, {}}, 24, 0xFF333333, 0xFFFFFFFF},
      {"grey 16 bit", {1, 1, 16, 0, false, {{0xAB, 0xCD}}, {}, {}}, 24, 0xFFABABAB, 0xFFABABAB},
      {"rgb 8", {1, 1, 8, 2, false, {{1, 2, 3}}, {}, {}}, 24, 0xFF010203, 0xFF010203},
      {"rgb 16", {1, 1, 16, 2, false, {{1, 9, 2, 9, 3, 9}}, {}, {}}, 24, 0xFF010203, 0xFF010203},
      {"grey+alpha", {1, 1, 8, 4, false, {{0x80, 0x40}}, {}, {}}, 32, 0x40808080, 0x40808080},
      {"rgba", {1, 1, 8, 6, false, {{1, 2, 3, 4}}, {}, {}}, 32, 0x04010203, 0x04010203},
      {"palette 2 bit with tRNS",
       {2, 1, 2, 3, false, {{0x10}}, {10, 20, 30, 40, 50, 60}, {0x7F}},
       32,
       0x7F0A141E,
       0xFF28323C},
      {"grey with tRNS colour",
       {2, 1, 8, 0, false, {{5, 6}}, {}, {0, 5}},
       32,
       0x00050505,
       0xFF060606},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImagePtr image = decodeOk(craftPng(c.fixture));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth, c.depth);
    EXPECT_EQ(pixelAt(*image, 0, 0), c.first);
    EXPECT_EQ(pixelAt(*image, c.fixture.width - 1, 0), c.last);
  }
}

TEST(PngDecode, InterlacedMatchesPlain) {
  PngFixture fixture{13, 11, 8, 6, false, {}, {}, {}};
  for (int y = 0; y < fixture.height; ++y) {
    Bytes row;
    for (int x = 0; x < fixture.width; ++x) {
      row.insert(row.end(), {uint8_t(x * 7), uint8_t(y * 13), uint8_t(x ^ y), uint8_t(x + y)});
    }
    fixture.rows.push_back(row);
  }
  ImagePtr plain = decodeOk(craftPng(fixture));
  fixture.interlace = true;
  ImagePtr interlaced = decodeOk(craftPng(fixture));
  ASSERT_TRUE(plain && interlaced);
  EXPECT_TRUE(test::samePixels(*plain, *interlaced));
  // At (12, 10): red 12*7 = 84, green 10*13 = 130, blue 12^10 = 6, alpha 12+10 = 22.
  EXPECT_EQ(pixelAt(*plain, 12, 10), uint32_t(22) << 24 | uint32_t(84) << 16 | 130 << 8 | 6);
}

TEST(PngRoundTrip, EveryDepthAndInterlace) {
  for (int bits : {8, 24, 32}) {
    for (int interlace : {0, 1}) {
      SCOPED_TRACE(std::to_string(bits) + (interlace ? " interlaced" : ""));
      ImagePtr source = test::patternImage(37, 19, 32);
      auto file = encodeImage(*source, kSavePng, {bits, 6, interlace});
      ASSERT_TRUE(file.ok()) << file.error();
      ImagePtr back = decodeOk(*file);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->depth, bits == 32 ? 32 : 24);
      for (int i = 0; i < source->pixelCount; ++i) {
        const uint32_t s = source->pixels[i];
        // At 32 bits the pixels return exactly. At 24 bits only alpha is forced to 0xFF. At 8 bits
        // greyOf is stored in all three colour channels.
        uint32_t want = bits == 32 ? s : 0xFF000000 | (s & 0xFFFFFF);
        if (bits == 8) want = 0xFF000000u | greyOf(s) * 0x010101u;
        ASSERT_EQ(back->pixels[i], want) << i;
      }
    }
  }
}

TEST(PngRoundTrip, TagsAndTheNameExtension) {
  ImagePtr image = test::patternImage(3, 2, 24);
  setImageName(*image, "layer/a.bmp");
  image->left = -10;
  image->top = 300;
  image->mode = 5;
  auto file = encodeImage(*image, kSavePng, {0, 9, 0});
  ASSERT_TRUE(file.ok());
  // Saving changes the record's own tag, as stored games expect.
  EXPECT_EQ(imageName(*image), "layer/a.png");
  ImagePtr back = decodeOk(*file);
  ASSERT_TRUE(back);
  EXPECT_EQ(imageName(*back), "layer/a.png");
  EXPECT_EQ(back->left, -10);
  EXPECT_EQ(back->top, 300);
  EXPECT_EQ(back->mode, 5);

  // Saving leaves a name without an extension unchanged.
  setImageName(*image, "abc");
  ASSERT_TRUE(encodeImage(*image, kSavePng, {}).ok());
  EXPECT_EQ(imageName(*image), "abc");

  // Without a name or mode no tags are written.
  setImageName(*image, "");
  image->mode = 0;
  auto untagged = encodeImage(*image, kSavePng, {});
  ASSERT_TRUE(untagged.ok());
  // Left and top are still nonzero here, yet no tEXt appears, so only the name and the mode cause
  // tags to be written.
  const std::string text(untagged->begin(), untagged->end());
  EXPECT_EQ(text.find("tEXt"), std::string::npos);
}

TEST(PngHeader, ReportsSizeAndBits) {
  int w = -1, h = -1, bits = -1;
  // These are three rows of 5 RGBA pixels, 20 bytes each. 8-bit RGBA reports 32 bits, while an
  // 8-bit palette reports 8.
  const Bytes rgba = craftPng({5, 3, 8, 6, false, {Bytes(20), Bytes(20), Bytes(20)}, {}, {}});
  loadHeader(rgba.data(), rgba.size(), &w, &h, &bits);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(bits, 32);
  const Bytes palette = craftPng({1, 1, 8, 3, false, {{0}}, {1, 2, 3}, {}});
  loadHeader(palette.data(), palette.size(), &w, &h, &bits);
  EXPECT_EQ(bits, 8);
}

TEST(PngDecode, DamagedFilesGiveErrors) {
  PngFixture fixture{4, 4, 8, 2, false, {}, {}, {}};
  // Rows have value y*50, so row 3 is 150 = 0x96, which is checked at the end.
  for (int y = 0; y < 4; ++y) fixture.rows.push_back(Bytes(12, uint8_t(y * 50)));
  const Bytes good = craftPng(fixture);
  ASSERT_TRUE(decodeImage(good).ok());

  Bytes truncated(good.begin(), good.end() - 20);
  Bytes badCrc = good;
  badCrc[40] ^= 0x55;  // inside IDAT
  Bytes huge = good;
  // Bytes 16 to 19 are the IHDR width, big-endian.
  huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x00, huge[19] = 0x00;  // width 65536
  Bytes zeroWidth = good;
  std::memset(zeroWidth.data() + 16, 0, 4);
  // EXPECT rather than ASSERT lets every damaged file be checked.
  for (const Bytes* bad : {&truncated, &badCrc, &huge, &zeroWidth}) {
    auto image = decodeImage(*bad);
    EXPECT_FALSE(image.ok());
    if (!image.ok()) {
      EXPECT_EQ(image.error().rfind("PNG: ", 0), 0u) << image.error();
    }
  }
  EXPECT_EQ(loadImage(truncated.data(), truncated.size()), nullptr);
  ImagePtr target = makeImage(4, 4, 24);
  // Decoding into an existing 4x4 record gives 12 for the truncated file. The good file gives 0
  // and fills the target.
  EXPECT_EQ(loadImageData(target.get(), truncated.data(), truncated.size(), nullptr, 0), 12);
  EXPECT_EQ(loadImageData(target.get(), good.data(), good.size(), nullptr, 0), 0);
  EXPECT_EQ(pixelAt(*target, 0, 3), 0xFF969696u);
}

}  // namespace
}  // namespace tsumugi
