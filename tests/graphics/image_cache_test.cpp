/*
 * Tests the picture cache behind loadImageFile: a byte limit that can be zero, least-recently-used
 * eviction, copies returned on a hit, lookup of high-resolution variants, failure reporting and
 * the limit sized from available memory. Every fixture test starts with an empty cache and error
 * list, headless message boxes and the log written to the test folder. Pictures are encoded to BMP
 * and written to disk before they are loaded, so a test can rewrite or delete a file to tell a
 * cache hit from a fresh decode.
 */
#include "graphics/image_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/errors.h"
#include "image/codecs.h"
#include "platform/message_box.h"
#include "resources/resources_fixture.h"

namespace tsumugi::graphics {
namespace {

// Pictures whose every pixel is `colour`, with 24- or 32-bit depth, as BMP file bytes.
std::vector<uint8_t> bmpFile(int width, int height, uint32_t colour, int depth = 24) {
  ImagePtr image = makeImage(width, height, depth);
  for (int i = 0; i < image->pixelCount; ++i) image->pixels[i] = colour;
  auto bytes = encodeImage(*image, kSaveBmp, {});
  // On an encode failure the test is marked failed and empty bytes are returned, so the later load
  // fails instead of crashing here.
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::vector<uint8_t>{};
}

class ImageCacheTest : public tsumugi::testing::ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    // Resetting in both SetUp and TearDown keeps limits and entries from leaking between tests;
    // the first test sets no limit and expects nothing stored.
    resetImageCache();
    core::resetErrors();
    platform::setHeadlessBoxes(true);
    // The log goes to the test folder so that log() can read Information.txt from there.
    core::setLogFolder(folder());
  }
  void TearDown() override {
    resetImageCache();
    core::resetErrors();
    platform::setHeadlessBoxes(false);
    ResourcesTest::TearDown();
  }
  std::string log() const {
    std::ifstream in(folder() / "Information.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A w×h picture of one colour on disk under `name`.
  void picture(const std::string& name, uint32_t colour, int w = 4, int h = 4) {
    writeFile(name, bmpFile(w, h, colour));
  }
  // A null image gives 0, which never equals any of the opaque colours the tests use.
  static uint32_t firstPixel(const ImagePtr& image) { return image ? image->pixels[0] : 0; }
};

TEST_F(ImageCacheTest, LimitZeroDecodesEveryLoadAndStoresNothing) {
  picture("a.bmp", 0xFF112233);
  ImagePtr first = loadImageFile("a.bmp", true, false, nullptr);
  picture("a.bmp", 0xFF445566);
  ImagePtr second = loadImageFile("a.bmp", true, false, nullptr);
  EXPECT_EQ(firstPixel(first), 0xFF112233u);
  EXPECT_EQ(firstPixel(second), 0xFF445566u);
  EXPECT_FALSE(cacheContains("a.bmp"));
  EXPECT_EQ(cacheUsedBytes(), 0);
  EXPECT_FALSE(cacheInsert(cacheKey("b.bmp"), makeImage(2, 2, 32)));
}

// A 24-bit decode is stored at 4 bytes a pixel, so the 3 x 2 picture costs 24 bytes.
TEST_F(ImageCacheTest, HitReturnsAThirtyTwoBitCopyWithTags) {
  setCacheLimit(1 << 20);
  picture("bg.bmp", 0xFF102030, 3, 2);
  ImagePtr decoded = loadImageFile("bg.bmp", true, false, nullptr);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->depth, 24);
  EXPECT_EQ(cacheUsedBytes(), 3 * 2 * 4);

  // The file is gone: only the cache can answer now.
  std::filesystem::remove(folder() / "bg.bmp");
  ImagePtr hit = loadImageFile("bg.bmp", true, false, nullptr);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->depth, 32);
  EXPECT_EQ(hit->width, 3);
  EXPECT_EQ(hit->height, 2);
  EXPECT_EQ(firstPixel(hit), 0xFF102030u);
  // Distinct pixel buffers show that the hit is a copy and not the decoded image.
  EXPECT_NE(hit->pixels, decoded->pixels);

  // A copy changed by its owner leaves the cached picture alone.
  hit->pixels[0] = 0;
  EXPECT_EQ(firstPixel(loadImageFile("bg.bmp", true, false, nullptr)), 0xFF102030u);
  // useCache off reads the file, which is gone.
  EXPECT_FALSE(loadImageFile("bg.bmp", false, false, nullptr));
}

TEST_F(ImageCacheTest, EvictsLeastRecentlyUsedWithinTheByteLimit) {
  // Each picture costs 64 bytes, so the 128-byte limit holds exactly two.
  constexpr int64_t kPicture = 4 * 4 * 4;
  setCacheLimit(2 * kPicture);
  picture("a.bmp", 0xFF000001);
  picture("b.bmp", 0xFF000002);
  picture("c.bmp", 0xFF000003);
  loadImageFile("a.bmp", true, false, nullptr);
  loadImageFile("b.bmp", true, false, nullptr);
  // cacheOrder lists the least recently used entry first.
  EXPECT_EQ(cacheOrder(), (std::vector{cacheKey("a.bmp"), cacheKey("b.bmp")}));
  // A hit makes a the most recent, so c pushes b out.
  loadImageFile("a.bmp", true, false, nullptr);
  loadImageFile("c.bmp", true, false, nullptr);
  EXPECT_EQ(cacheOrder(), (std::vector{cacheKey("a.bmp"), cacheKey("c.bmp")}));
  EXPECT_EQ(cacheUsedBytes(), 2 * kPicture);
  // cacheTouch re-stamps without loading.
  EXPECT_TRUE(cacheTouch("a.bmp"));
  EXPECT_FALSE(cacheTouch("b.bmp"));
  EXPECT_EQ(cacheOrder(), (std::vector{cacheKey("c.bmp"), cacheKey("a.bmp")}));
  // Inserting under a key already held replaces the entry and its bytes.
  EXPECT_TRUE(cacheInsert(cacheKey("c.bmp"), makeImage(2, 2, 32)));
  EXPECT_EQ(cacheUsedBytes(), kPicture + 2 * 2 * 4);
  EXPECT_EQ(cacheOrder(), (std::vector{cacheKey("a.bmp"), cacheKey("c.bmp")}));
}

// Loading big (256 bytes) evicts small (16) and is kept although it exceeds the 100-byte limit;
// the next insertion, small, then evicts big.
TEST_F(ImageCacheTest, PictureLargerThanTheLimitStaysUntilTheNextInsertion) {
  setCacheLimit(100);
  picture("small.bmp", 0xFF000001, 2, 2);
  picture("big.bmp", 0xFF000002, 8, 8);
  loadImageFile("small.bmp", true, false, nullptr);
  loadImageFile("big.bmp", true, false, nullptr);
  EXPECT_EQ(cacheOrder(), std::vector{cacheKey("big.bmp")});
  EXPECT_EQ(cacheUsedBytes(), 8 * 8 * 4);
  loadImageFile("small.bmp", true, false, nullptr);
  EXPECT_EQ(cacheOrder(), std::vector{cacheKey("small.bmp")});
  EXPECT_EQ(cacheUsedBytes(), 2 * 2 * 4);
}

TEST_F(ImageCacheTest, HighResolutionVariant) {
  picture("ch.bmp", 0xFF000001);
  picture("z/ch.bmp", 0xFF000002);
  // The z/ prefix holds the variant; the archived pair covers the case where only the archive has
  // the picture.
  writeArchive(0, {{"arc/only.bmp", bmpFile(2, 2, 0xFF000003)},
                   {"z/arc/only.bmp", bmpFile(4, 4, 0xFF000004)}});
  openArchives(std::vector{folder() / "arc0.dat"});
  struct Case {
    double scale;
    bool allow;
    const char* name;
    int variant;
    uint32_t pixel;
  } cases[] = {
      {1.0, true, "ch.bmp", 1, 0xFF000001},        // never tried at scale 1
      {2.0, false, "ch.bmp", 1, 0xFF000001},       // not allowed by the caller
      {2.0, true, "ch.bmp", 2, 0xFF000002},        // loose variant
      {1.5, true, "arc/only.bmp", 2, 0xFF000004},  // archived variant
      {2.0, true, "plain.bmp", 1, 0xFF000005},     // no variant exists
  };
  // plain.bmp is written after the table but before the loop that reads it.
  picture("plain.bmp", 0xFF000005);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.scale));
    setRenderScale(c.scale);
    int variant = 0;
    // useCache is off, so every case reads its file anew under the scale just set.
    ImagePtr image = loadImageFile(c.name, false, c.allow, &variant);
    EXPECT_EQ(variant, c.variant);
    EXPECT_EQ(firstPixel(image), c.pixel);
  }
  // A missing variant is not reported as an error.
  EXPECT_TRUE(errors.empty());
}

TEST_F(ImageCacheTest, FailuresAreReportedAndGiveNull) {
  setCacheLimit(1 << 20);
  writeFile("broken.png", bytesOf("not a picture at all"));
  EXPECT_FALSE(loadImageFile("broken.png", true, false, nullptr));
  // A file that fails to decode is logged under its name and is not cached.
  EXPECT_NE(log().find("broken.png を読み込めませんでした"), std::string::npos) << log();
  EXPECT_FALSE(cacheContains("broken.png"));

  EXPECT_FALSE(loadImageFile("missing.png", true, false, nullptr));
  // A missing file is reported through the error list rather than the log.
  ASSERT_FALSE(errors.empty());  // the file loader says what is missing
  EXPECT_NE(errors.back().find("missing.png"), std::string::npos);
  EXPECT_EQ(cacheUsedBytes(), 0);
}

// In these cases more than 1 GiB available gives 512 MiB and more than 512 MiB up to 1 GiB gives
// 256 MiB whatever is configured; at 512 MiB and below the configured value changes the result,
// and a result that would be negative gives 0.
TEST(CacheAutoSize, LimitFromAvailableMemory) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  struct Case {
    uint64_t available;
    int64_t configured;
    int64_t limit;
  } cases[] = {
      {uint64_t{4} << 30, 64 * kMiB, 512 * kMiB},
      {(uint64_t{1} << 30) + 1, 0, 512 * kMiB},
      {uint64_t{1} << 30, 0, 256 * kMiB},
      {uint64_t(512 * kMiB) + 1, 0, 256 * kMiB},
      {uint64_t(512 * kMiB), 300 * kMiB, 108 * kMiB},
      {uint64_t(256 * kMiB), 192 * kMiB, 0},
      {uint64_t(300 * kMiB), 64 * kMiB, 0},  // would be negative
      {uint64_t(256 * kMiB) - 1, 300 * kMiB, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(autoSizedCacheLimit(c.available, c.configured), c.limit)
        << c.available << " " << c.configured;
  }
}

}  // namespace
}  // namespace tsumugi::graphics
