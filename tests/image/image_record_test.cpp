/*
 * Checks the image record itself: creation zeroes the header and the bytes after the last pixel
 * and refuses bad sizes, copying keeps the target's tags only when the sizes are equal, freeing
 * nulls the caller's pointer, and names are capped at 255 bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/image.h"
#include "image_test_files.h"

namespace tsumugi {
namespace {

TEST(ImageRecord, CreateZeroesHeaderAndSpareRowAndRefusesBadSizes) {
  ImagePtr image = makeImage(5, 3, 32);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelCount, 15);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image->pixels) % 16, 0u);
  EXPECT_EQ(image->name[0], 0);
  EXPECT_EQ(image->left | image->top | image->mode, 0);
  // The 23 bytes after pixel 15 are one spare row of five 4-byte pixels plus 3 more, and all must
  // be zero.
  const auto* spare = reinterpret_cast<const uint8_t*>(image->pixels + 15);
  for (int i = 0; i < 5 * 4 + 3; ++i) EXPECT_EQ(spare[i], 0) << i;
  EXPECT_EQ(createImage(0, 3, 24), nullptr);
  EXPECT_EQ(createImage(3, -1, 24), nullptr);
  EXPECT_EQ(createImage(kMaxImageSide + 1, 1, 24), nullptr);
  EXPECT_EQ(createImage(8193, 8193, 24), nullptr);  // above the pixel limit
}

TEST(ImageRecord, CopyKeepsTagsOnlyWhenTheSizeMatches) {
  ImagePtr source = test::patternImage(4, 4, 32);
  Image* same = createImage(4, 4, 24);
  setImageName(*same, "keep");
  same->left = 7;
  // With equal sizes the target keeps its name, its left and its depth of 24, and takes only the
  // pixels.
  ASSERT_EQ(copyImage(&same, source.get()), 1);
  EXPECT_EQ(imageName(*same), "keep");
  EXPECT_EQ(same->left, 7);
  EXPECT_EQ(same->depth, 24);
  EXPECT_TRUE(test::samePixels(*same, *source));

  Image* other = createImage(2, 2, 24);
  ASSERT_EQ(copyImage(&other, source.get()), 1);
  EXPECT_EQ(other->width, 4);
  EXPECT_EQ(other->depth, 32);
  EXPECT_TRUE(test::samePixels(*other, *source));
  EXPECT_EQ(copyImage(&other, nullptr), 0);

  // freeImage nulls the pointer, so a second call finds nothing and returns 0.
  EXPECT_EQ(freeImage(&same), 1);
  EXPECT_EQ(same, nullptr);
  EXPECT_EQ(freeImage(&same), 0);
  freeImage(&other);
}

TEST(ImageRecord, NameTagIsCutAt255Bytes) {
  ImagePtr image = makeImage(1, 1, 24);
  setImageName(*image, std::string(300, 'x'));
  EXPECT_EQ(imageName(*image).size(), 255u);
}

}  // namespace
}  // namespace tsumugi
