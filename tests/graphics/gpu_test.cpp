// The GPU interface on a real headless GL context: the context itself, the bounds of texture
// writes, and pixels written in either memory layout reading back as the same colours.
#include "graphics/gpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/video.h"

namespace tsumugi::graphics::gpu {
namespace {

class Gpu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::initSdl(true).ok());
    auto w = platform::createGlWindow("gpu", 64, 48);
    ASSERT_TRUE(w.ok()) << w.error();
    window = *w;
    auto opened = openDevice();
    ASSERT_TRUE(opened.ok()) << opened.error();
  }
  static void TearDownTestSuite() {
    closeDevice();
    platform::destroyGlWindow(window);
    platform::shutdownSdl();
  }
  static platform::GlWindow window;
};
platform::GlWindow Gpu::window;

// A headless run gets a real OpenGL 3.3 core context: clear it and read the pixel back.
TEST_F(Gpu, HeadlessContextClearsAndReadsBack) {
  bindTarget(TargetBinding{0, 0, 0, 64, 48});
  clear(0xFFFF8000);
  finish();
  std::vector<uint8_t> pixels(64 * 48 * 4);
  readPixels(0, 64, 48, pixels.data());
  const uint8_t* p = &pixels[(10 * 64 + 10) * 4];
  EXPECT_EQ(p[0], 255);
  EXPECT_NEAR(p[1], 128, 1);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 255);
  EXPECT_EQ(takeError(), 0u);
}

TEST_F(Gpu, WritesOutsideTheTextureAreRefused) {
  auto plain = createTexture(8, 6, Pixels::Argb32, nullptr, 2);
  auto array = createArrayTexture(4, 4, 3);
  ASSERT_TRUE(plain.ok() && array.ok());
  std::vector<uint32_t> pixels(64, 0xFF102030);
  struct Case {
    const Texture* texture;
    Region region;
    bool fits;
  };
  const Case cases[] = {
      {&*plain, {0, 0, 8, 6}, true},        {&*plain, {6, 4, 2, 2}, true},
      {&*plain, {7, 0, 2, 1}, false},     // one column past the right edge
      {&*plain, {0, 0, 4, 3, 1}, true},   // level 1 is 4 x 3
      {&*plain, {0, 0, 5, 3, 1}, false},  // wider than level 1
      {&*plain, {0, 0, 1, 1, 2}, false},  // no level 2
      {&*plain, {-1, 0, 1, 1}, false},      {&*array, {0, 0, 4, 4, 0, 2}, true},  // the last layer
      {&*array, {0, 0, 4, 4, 0, 3}, false},  // one layer too far
      {&*plain, {0, 0, 1, 1, 0, 1}, false},  // a plain texture has no layer 1
  };
  for (const Case& c : cases) {
    const Region& r = c.region;
    auto written = writeTexture(*c.texture, r, Pixels::Argb32, pixels.data());
    EXPECT_EQ(written.ok(), c.fits) << r.x << "," << r.y << " " << r.width << "x" << r.height
                                    << " level " << r.level << " layer " << r.layer;
  }
  EXPECT_EQ(takeError(), 0u);
  releaseTexture(*plain);
  releaseTexture(*array);
  EXPECT_TRUE(plain->empty());
}

// 0xAARRGGBB words and R, G, B, A bytes land as the same colours; a source row longer than the
// region is stepped by its own length.
TEST_F(Gpu, BothPixelLayoutsReadBackAsTheSameColours) {
  auto target = createRenderTarget(4, 2, Format::Rgba8, 0x00000000);
  ASSERT_TRUE(target.ok()) << target.error();
  // A 3-pixel-wide source of which the first two columns are written, at (1, 0).
  const uint32_t words[6] = {0xFF112233, 0x80445566, 0xDEADBEEF,
                             0x40778899, 0xFFAABBCC, 0xDEADBEEF};
  Region region{1, 0, 2, 2};
  region.rowLength = 3;
  ASSERT_TRUE(writeTexture(target->texture, region, Pixels::Argb32, words).ok());
  const uint8_t bytes[4] = {0x01, 0x02, 0x03, 0x04};
  ASSERT_TRUE(writeTexture(target->texture, {0, 1, 1, 1}, Pixels::Rgba8, bytes).ok());

  std::vector<uint8_t> read(4 * 2 * 4);
  readPixels(target->framebuffer, 4, 2, read.data());
  auto at = [&](int x, int y) {
    const uint8_t* p = &read[(y * 4 + x) * 4];
    return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  EXPECT_EQ(at(0, 0), 0x00000000u);  // the clear
  EXPECT_EQ(at(1, 0), 0xFF112233u);
  EXPECT_EQ(at(2, 0), 0x80445566u);
  EXPECT_EQ(at(1, 1), 0x40778899u);
  EXPECT_EQ(at(2, 1), 0xFFAABBCCu);
  EXPECT_EQ(at(3, 1), 0x00000000u);
  EXPECT_EQ(at(0, 1), 0x04010203u);
  EXPECT_EQ(takeError(), 0u);
  releaseRenderTarget(*target);
}

}  // namespace
}  // namespace tsumugi::graphics::gpu
