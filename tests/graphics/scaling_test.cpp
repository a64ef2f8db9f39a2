// Every scaling program against its CPU reference, on a real headless GL context.
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/renderer.h"
#include "graphics/scaling.h"
#include "graphics/test_pattern.h"
#include "platform/video.h"
#include "support/golden.h"

namespace tsumugi::graphics {
namespace {

class ScalingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::initSdl(true).ok());
    auto w = platform::createGlWindow("scaling", 160, 120);
    ASSERT_TRUE(w.ok()) << w.error();
    window = *w;
    DeviceSettings settings;
    settings.vsyncWait = 0;
    auto created = createDevice(settings, 60, nullptr, nullptr);
    ASSERT_TRUE(created.ok()) << created.error();
  }
  static void TearDownTestSuite() {
    releaseDevice();
    platform::destroyGlWindow(window);
    platform::shutdownSdl();
  }
  static platform::GlWindow window;
};
platform::GlWindow ScalingTest::window;

// Draws `scene` 1:1 into the scene target and presents it through `mode` into a window of
// destW x destH that the scene fills.
Rgba8Image presentThrough(const Rgba8Image& scene, int mode, int destW, int destH,
                          bool plain = false) {
  EXPECT_TRUE(createTargets(scene.width, scene.height).ok());
  auto texture =
      gpu::createTexture(scene.width, scene.height, gpu::Pixels::Rgba8, scene.pixels.data());
  EXPECT_TRUE(texture.ok());
  gpu::Texture t = *texture;
  setSceneDrawer(0, [&](int, int, int) {
    drawTexture(t, 0, 0, static_cast<float>(scene.width), static_cast<float>(scene.height), 1.0f,
                false, true);
  });
  PresentLayout layout;
  layout.windowWidth = destW;
  layout.windowHeight = destH;
  layout.dest = {0, 0, destW, destH};
  layout.routine = plain                  ? PresentRoutine::Plain
                   : mode == kScaleDriver ? PresentRoutine::Blit
                                          : PresentRoutine::Scaled;
  layout.mode = mode;
  EXPECT_TRUE(setPresentLayout(layout).ok());
  EXPECT_TRUE(present(0, 0, 0, 0)) << lastPresentError();
  setSceneDrawer(0, nullptr);
  gpu::releaseTexture(t);
  return readWindow();
}

TEST_F(ScalingTest, SceneRoundTripsUnchanged) {
  Rgba8Image pattern = makeTestPattern(64, 36);
  ASSERT_TRUE(createTargets(64, 36).ok());
  auto texture = gpu::createTexture(64, 36, gpu::Pixels::Rgba8, pattern.pixels.data());
  ASSERT_TRUE(texture.ok());
  gpu::Texture t = *texture;
  setSceneDrawer(0, [&](int, int, int) { drawTexture(t, 0, 0, 64, 36, 1.0f, false, true); });
  PresentLayout layout{64, 36, {0, 0, 64, 36}, PresentRoutine::Plain, 0};
  ASSERT_TRUE(setPresentLayout(layout).ok());
  ASSERT_TRUE(present(0, 0, 0, 0));
  EXPECT_EQ(readScene().pixels, pattern.pixels);
  EXPECT_EQ(readWindow().pixels, pattern.pixels);
  setSceneDrawer(0, nullptr);
  gpu::releaseTexture(t);
}

// Each kernel on the GPU matches its CPU reference within one step per channel, at 1.5x and
// 2x, including the edges where taps are clamped.
TEST_F(ScalingTest, ProgramsMatchTheirReferences) {
  Rgba8Image pattern = makeTestPattern(64, 36);
  for (int mode = 1; mode < kScalingModeCount; ++mode) {
    for (auto [w, h] : {std::pair{96, 54}, std::pair{128, 72}, std::pair{40, 30}}) {
      Rgba8Image gpu = presentThrough(pattern, mode, w, h);
      Rgba8Image cpu = scaleReference(pattern, mode, w, h);
      ASSERT_EQ(gpu.pixels.size(), cpu.pixels.size());
      int worst = 0;
      size_t at = 0;
      for (size_t i = 0; i < cpu.pixels.size(); ++i) {
        int d = std::abs(int(gpu.pixels[i]) - int(cpu.pixels[i]));
        if (d > worst) worst = d, at = i;
      }
      EXPECT_LE(worst, 1) << scalingModeName(mode) << " at " << w << "x" << h << ": pixel "
                          << (at / 4) % w << "," << (at / 4) / w << " channel " << at % 4;
    }
  }
}

// Whole frames of every mode against kept pictures, so that a change to a kernel, to the
// mapping of output pixels or to the flip shows up even when the reference moved with it.
TEST_F(ScalingTest, FramesMatchGoldens) {
  Rgba8Image pattern = makeTestPattern(64, 36);
  for (int mode = 0; mode < kScalingModeCount; ++mode) {
    for (auto [w, h, label] : {std::tuple{96, 54, "1.5x"}, std::tuple{128, 72, "2x"}}) {
      Rgba8Image frame = presentThrough(pattern, mode, w, h);
      std::string name = "scaling/" + std::string(scalingModeName(mode)) + "_" + label;
      EXPECT_TRUE(testing::matchesGolden(frame, name, {2, w * h / 200}));
    }
  }
}

// Without the kept window picture frames go straight to the window's own framebuffer, whose rows
// run bottom first; the picture there is the same.
TEST_F(ScalingTest, FramesStraightToTheWindowAreTheSame) {
  Rgba8Image pattern = makeTestPattern(64, 36);
  for (int mode : {kScaleDriver, kScaleNearestNeighbor, kScaleLanczos2}) {
    for (auto [w, h] : {std::pair{96, 54}, std::pair{64, 36}}) {
      bool plain = w == 64;  // the scene drawn straight into the window
      Rgba8Image kept = presentThrough(pattern, mode, w, h, plain);
      setKeepWindowPicture(false);
      Rgba8Image direct = presentThrough(pattern, mode, w, h, plain);
      EXPECT_TRUE(direct.pixels.empty());
      std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
      gpu::readPixels(0, w, h, rows.data());
      setKeepWindowPicture(true);
      for (int y = 0; y < h; ++y) {
        ASSERT_TRUE(std::equal(kept.pixels.begin() + y * w * 4,
                               kept.pixels.begin() + (y + 1) * w * 4,
                               rows.begin() + (h - 1 - y) * w * 4))
            << scalingModeName(mode) << " " << w << "x" << h << " row " << y;
      }
    }
  }
}

// The driver's blit is a bilinear stretch; its rounding is the driver's, so allow a little.
TEST_F(ScalingTest, DriverBlitIsBilinear) {
  Rgba8Image pattern = makeTestPattern(64, 36);
  Rgba8Image gpu = presentThrough(pattern, kScaleDriver, 128, 72);
  Rgba8Image cpu = scaleReference(pattern, kScaleDriver, 128, 72);
  int over = 0;
  for (size_t i = 0; i < cpu.pixels.size(); ++i) {
    if (std::abs(int(gpu.pixels[i]) - int(cpu.pixels[i])) > 2) ++over;
  }
  EXPECT_LE(over, static_cast<int>(cpu.pixels.size() / 100));
}

TEST(ScalingKernels, WeightsKeepFlatColoursFlat) {
  Rgba8Image flat;
  flat.width = 8;
  flat.height = 8;
  flat.pixels.assign(8 * 8 * 4, 0);
  for (size_t i = 0; i < flat.pixels.size(); i += 4) {
    flat.pixels[i] = 200, flat.pixels[i + 1] = 100, flat.pixels[i + 2] = 7,
    flat.pixels[i + 3] = 255;
  }
  for (int mode = 0; mode < kScalingModeCount; ++mode) {
    Rgba8Image out = scaleReference(flat, mode, 13, 11);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
      ASSERT_NEAR(out.pixels[i], flat.pixels[i % 4], 1) << scalingModeName(mode);
    }
  }
}

TEST(ScalingKernels, NamesAndSharpFactor) {
  EXPECT_EQ(scalingModeName(0), "Driver");
  EXPECT_EQ(scalingModeName(7), "Lanczos2");
  EXPECT_EQ(scalingModeName(8), "");
  EXPECT_FLOAT_EQ(sharpFactor(640, 640), 1.0f);
  EXPECT_FLOAT_EQ(sharpFactor(1920, 640), 2.0f);
  EXPECT_FLOAT_EQ(sharpFactor(320, 640), 1.0f);
}

}  // namespace
}  // namespace tsumugi::graphics
