/*
 * Tests the JPEG codec through encodeImage and decodeImage. It covers colour, grey and alpha round
 * trips with their tags, the alpha extension in each payload encoding both inside APP2 segments
 * and after the picture, alpha that cannot be read, and damaged files. smoothImage gives gentle
 * gradients, so maxDifference can hold each lossy channel to a small limit.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "image/codecs.h"
#include "image_test_files.h"

namespace tsumugi {
namespace {

using test::Bytes;
using test::pixelAt;

// A smooth picture: JPEG keeps it within a few levels.
ImagePtr smoothImage(int width, int height) {
  ImagePtr image = makeImage(width, height, 32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Alpha ramps from 0 at the left edge to 255 at the right; at width 40, pixel 20 gets
      // 20*255/39 = 130. The width must be at least 2, since the code divides by width - 1.
      const uint32_t alpha = uint32_t(x * 255 / (width - 1));
      image->pixels[y * width + x] =
          alpha << 24 | uint32_t(40 + y) << 16 | uint32_t(100 + x) << 8 | 200;
    }
  }
  return image;
}

// Returns the largest difference of the byte at shift (0 blue, 8 green, 16 red, 24 alpha) over a's
// pixels, so b needs at least as many pixels.
int maxDifference(const Image& a, const Image& b, int shift) {
  int most = 0;
  for (int i = 0; i < a.pixelCount; ++i) {
    most = std::max(
        most, std::abs(int((a.pixels[i] >> shift) & 255) - int((b.pixels[i] >> shift) & 255)));
  }
  return most;
}

TEST(JpegRoundTrip, ColourGreyAlphaAndTags) {
  ImagePtr source = smoothImage(40, 24);
  setImageName(*source, "face.png");
  source->left = -3;
  source->top = 9;
  source->mode = 4;
  // Each of these third option values must keep colour and alpha within 6 levels and carry the
  // name, left, top and mode through.
  for (int options : {0, 1, 2, 4, 8}) {
    SCOPED_TRACE(options);
    auto file = encodeImage(*source, kSaveJpeg, {32, 95, options});
    ASSERT_TRUE(file.ok()) << file.error();
    auto back = decodeImage(*file);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ((*back)->depth, 32);
    for (int shift : {0, 8, 16, 24}) EXPECT_LE(maxDifference(**back, *source, shift), 6) << shift;
    EXPECT_EQ(imageName(**back), "face.jpg");
    EXPECT_EQ((*back)->left, -3);
    EXPECT_EQ((*back)->top, 9);
    EXPECT_EQ((*back)->mode, 4);
  }
  // Encoding rewrites the name's extension on the source record itself, not only in the file.
  EXPECT_EQ(imageName(*source), "face.jpg");

  auto opaque = encodeImage(*source, kSaveJpeg, {24, 90, 0});
  ASSERT_TRUE(opaque.ok());
  auto back = decodeImage(*opaque);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ((*back)->depth, 24);
  EXPECT_EQ(pixelAt(**back, 0, 0) >> 24, 0xFFu);

  // A depth 8 file decodes to grey: blue equals green, and both stay within 3 of greyOf of the
  // source.
  auto grey = encodeImage(*source, kSaveJpeg, {8, 90, 0});
  ASSERT_TRUE(grey.ok());
  auto greyBack = decodeImage(*grey);
  ASSERT_TRUE(greyBack.ok());
  const uint32_t p = pixelAt(**greyBack, 5, 5);
  EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
  EXPECT_NEAR(int(p & 0xFF), int(greyOf(pixelAt(*source, 5, 5))), 3);
}

// The payload index is the encoding number: 0 raw bytes, 1 a grey JPEG, 2 zlib, 3 a grey PNG.
// Adding 0x10 to the type appends the payload after the picture. Only the lossy JPEG plane may
// differ, by up to 2.
TEST(JpegAlpha, EveryEncodingInsideAndAfter) {
  ImagePtr colour = smoothImage(300, 250);  // 75000 alpha bytes: more than one APP2 segment
  auto opaque = encodeImage(*colour, kSaveJpeg, {24, 90, 0});
  ASSERT_TRUE(opaque.ok());
  Bytes alpha(size_t(colour->pixelCount));
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(colour->pixels[i] >> 24);
  Bytes zlib(compressBound(uLong(alpha.size())));
  uLongf zlibSize = uLongf(zlib.size());
  ASSERT_EQ(compress2(zlib.data(), &zlibSize, alpha.data(), uLong(alpha.size()), 9), Z_OK);
  zlib.resize(zlibSize);
  ImagePtr plane = makeImage(300, 250, 24);
  // This is the alpha plane as an opaque grey image: multiplying by 0x010101 copies each alpha
  // byte into blue, green and red.
  for (size_t i = 0; i < alpha.size(); ++i) plane->pixels[i] = 0xFF000000u | alpha[i] * 0x010101u;
  auto asPng = encodeImage(*plane, kSavePng, {8, 9, 0});
  auto asJpeg = encodeImage(*plane, kSaveJpeg, {8, 100, 0});
  ASSERT_TRUE(asPng.ok() && asJpeg.ok());
  const Bytes* payloads[] = {&alpha, &*asJpeg, &zlib, &*asPng};
  for (int encoding = 0; encoding < 4; ++encoding) {
    for (uint8_t place : {0x00, 0x10}) {
      const uint8_t type = uint8_t(place | encoding);
      if (type == 0x10) continue;  // raw alpha is only ever stored inside the segments
      SCOPED_TRACE(int(type));
      auto back = decodeImage(test::withAlphaSegments(*opaque, type, *payloads[encoding]));
      ASSERT_TRUE(back.ok()) << back.error();
      EXPECT_EQ((*back)->depth, 32);
      EXPECT_LE(maxDifference(**back, *colour, 24), encoding == 1 ? 2 : 0);
    }
  }
}

TEST(JpegAlpha, DamagedOrUnknownAlphaLeavesTheImageOpaque) {
  ImagePtr colour = smoothImage(16, 16);
  auto opaque = encodeImage(*colour, kSaveJpeg, {24, 90, 0});
  ASSERT_TRUE(opaque.ok());
  const Bytes garbage(40, 0x5A);
  // 40 bytes of 0x5A fit none of these types, yet decoding still succeeds and the image simply
  // stays at depth 24.
  for (uint8_t type : {0x00, 0x02, 0x03, 0x05, 0x10, 0x12, 0x13, 0x21}) {
    SCOPED_TRACE(int(type));
    auto back = decodeImage(test::withAlphaSegments(*opaque, type, garbage));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ((*back)->depth, 24);
  }
}

TEST(JpegDecode, DamagedFilesAndTagSegments) {
  ImagePtr colour = smoothImage(16, 16);
  auto good = encodeImage(*colour, kSaveJpeg, {24, 90, 0});
  ASSERT_TRUE(good.ok());
  auto large = encodeImage(*smoothImage(128, 64), kSaveJpeg, {24, 90, 0});
  ASSERT_TRUE(large.ok());
  Bytes cut(large->begin(), large->end() - 100);
  // SOI, an APP0 of length 4 and EOI: valid markers, but no frame.
  Bytes noFrame = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0, 0, 0xFF, 0xD9};
  Bytes badLength = *good;
  badLength[4] = 0xFF;  // APP0 runs past the end
  for (const Bytes* bad : {&noFrame, &badLength}) {
    auto image = decodeImage(*bad);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().rfind("JPEG: ", 0), 0u) << image.error();
  }
  // A file that stops inside the scan still gives the picture (the rest is filled).
  auto partial = decodeImage(cut);
  EXPECT_TRUE(partial.ok()) << partial.error();

  // A name that does not end inside its segment is not taken; the numbers still are.
  Bytes segment = {0xFF, 0xE1, 0x00, 0x14, 'p', 'o', 's', 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  // The length 0x14 = 20 counts itself, pos with its zero, three little-endian 32-bit numbers
  // (left 1, top 2, mode 3) and these two name bytes. The name therefore has no terminating zero
  // inside the segment.
  segment.insert(segment.end(), {'n', 'a'});
  Bytes tagged(good->begin(), good->begin() + 2);
  tagged.insert(tagged.end(), segment.begin(), segment.end());
  tagged.insert(tagged.end(), good->begin() + 2, good->end());
  auto image = decodeImage(tagged);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(imageName(**image), "");
  EXPECT_EQ((*image)->left, 1);
  EXPECT_EQ((*image)->mode, 3);
}

}  // namespace
}  // namespace tsumugi
