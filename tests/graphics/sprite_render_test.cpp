// Sprites drawn on a real headless GL context: every blend mode and colour mode over a known
// background against the formulas, the mask wipe and the cross-fade against theirs, tiled
// images without seams, the tile layout rules, and a failed upload that changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "graphics/renderer.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/video.h"

namespace tsumugi::graphics {
namespace {

constexpr int kScene = 16;

class SpriteRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::initSdl(true).ok());
    auto w = platform::createGlWindow("sprites", kScene, kScene);
    ASSERT_TRUE(w.ok()) << w.error();
    window = *w;
    makeDevice(DeviceSettings{});
  }
  static void TearDownTestSuite() {
    resetSprites();
    releaseDevice();
    platform::destroyGlWindow(window);
    platform::shutdownSdl();
  }
  static void makeDevice(DeviceSettings settings) {
    settings.vsyncWait = 0;
    auto created = createDevice(settings, 60, nullptr, nullptr);
    ASSERT_TRUE(created.ok()) << created.error();
    ASSERT_TRUE(createTargets(kScene, kScene).ok());
    PresentLayout layout{kScene, kScene, {0, 0, kScene, kScene}, PresentRoutine::Plain, 0};
    ASSERT_TRUE(setPresentLayout(layout).ok());
  }
  void SetUp() override {
    platform::setHeadlessBoxes(true);
    fresh();
    setSceneDrawer(0, [](int, int, int) { drawSpriteScene(); });
  }
  // No sprites, and a 16 x 16 game drawn 1:1.
  static void fresh() {
    resetSprites();
    SpriteScreen screen;
    screen.gameWidth = screen.gameHeight = kScene;
    screen.referenceWidth = screen.resolution = kScene;
    setSpriteScreen(screen);
  }
  void TearDown() override {
    setSpriteTileSizeCap(0);
    resetSprites();
    setSceneDrawer(0, nullptr);
    platform::setHeadlessBoxes(false);
  }

  static ImagePtr solid(int w, int h, uint32_t argb) {
    ImagePtr image = makeImage(w, h, 32);
    std::fill(image->pixels, image->pixels + size_t(w) * h, argb);
    return image;
  }
  static ImagePtr pattern(int w, int h, const std::function<uint32_t(int, int)>& at) {
    ImagePtr image = makeImage(w, h, 32);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) image->pixels[size_t(y) * w + x] = at(x, y);
    }
    return image;
  }
  // Loads a picture into sprite n and publishes it.
  static void show(int n, ImagePtr image, int layout = 0) {
    ASSERT_TRUE(spriteTakeImage(n, std::move(image), layout, 0, 1));
    spriteCommit();
  }
  static void set(int n, const std::function<void(SpriteProperties&)>& change) {
    for (auto& slot : spriteAt(n)->slots) {
      if (slot) change(slot->p);
    }
  }
  static Rgba8Image frame() {
    EXPECT_TRUE(present(0, 0, 0, 0)) << lastPresentError();
    return readScene();
  }

  static platform::GlWindow window;
};
platform::GlWindow SpriteRender::window;

// The blend of the table, with the colour and alpha that leave the program in 8 bits (the
// frame-buffer stage of an 8-bit target sees no more): modes 4 to 8 pre-process the colour.
double blendChannel(int mode, double s, double a, double d) {
  auto bits8 = [](double v) { return std::round(v * 255.0) / 255.0; };
  a = bits8(a);
  double o = mode == 4 || mode == 7                ? s * a + (1 - a)
             : mode == 5 || mode == 6 || mode == 8 ? s * a
                                                   : s;
  o = bits8(o);
  switch (mode) {
    case 0:
      return o;
    case 1:
      return o * a + d * (1 - a);
    case 2:
      return std::min(1.0, o * a + d);
    case 3:
      return std::max(0.0, d - o * a);
    case 4:
      return d * o;
    case 5:
      return o + d * (1 - o);
    case 6:
      return std::max(o, d);
    case 7:
      return std::min(o, d);
    case 8:
      return o * (1 - d) + d * (1 - o);
  }
  return 0;
}

double colourChannel(int mode, double s, double c) {
  if (mode == 4) return s * c;
  if (mode == 7) return std::min(1.0, s + c);
  return s;
}

// A 16x16 background of one colour and a sprite of another on top of all of it, for each blend
// mode, each colour mode and two alphas: the scene pixel is the formula's, within one step.
TEST_F(SpriteRender, BlendAndColourModesFollowTheirFormulas) {
  const uint32_t background = 0xFFC86432;  // d = 200, 100, 50
  const int d[3] = {200, 100, 50};
  const int s[3] = {60, 180, 240};
  const uint32_t colour = 0xFF8040FF;  // the colour of the colour modes: 128, 64, 255
  const int c[3] = {128, 64, 255};
  for (int textureAlpha : {255, 170}) {
    for (int spriteAlpha : {255, 128}) {
      for (int colourMode : {0, 4, 7}) {
        for (int mode = 0; mode <= 8; ++mode) {
          fresh();
          show(0, solid(kScene, kScene, background));
          set(0, [](SpriteProperties& p) { p.blendMode = 0; });
          uint32_t fg = uint32_t(textureAlpha) << 24 | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 |
                        uint32_t(s[2]);
          show(1, solid(kScene, kScene, fg));
          set(1, [&](SpriteProperties& p) {
            p.blendMode = mode;
            p.alpha = spriteAlpha;
            p.colourMode = colourMode;
            p.colour = colour;
          });
          ASSERT_TRUE(spriteSetPriority(0, 1));  // the background goes behind
          Rgba8Image f = frame();
          const uint8_t* px = f.at(8, 8);
          double a = textureAlpha / 255.0 * (spriteAlpha / 255.0);
          for (int ch = 0; ch < 3; ++ch) {
            double sc = colourChannel(colourMode, s[ch] / 255.0, c[ch] / 255.0);
            double want = blendChannel(mode, sc, a, d[ch] / 255.0) * 255.0;
            EXPECT_NEAR(px[ch], want, 1.01)
                << "blend " << mode << " colour mode " << colourMode << " alpha " << textureAlpha
                << "/" << spriteAlpha << " channel " << ch;
          }
        }
      }
    }
  }
}

// The mask wipe over a horizontal ramp of mask levels: each column's alpha is the wipe's
// formula at the mask level of that column, straight and inverted.
TEST_F(SpriteRender, MaskWipeFollowsTheRamp) {
  for (int invert : {0, 1}) {
    for (int progress : {0, 200, 512}) {
      fresh();
      show(0, solid(kScene, kScene, 0xFF000000));
      set(0, [](SpriteProperties& p) { p.blendMode = 0; });
      show(1, solid(kScene, kScene, 0xFFFFFFFF));
      ASSERT_TRUE(spriteSetPriority(0, 1));
      SpriteImage* front = spriteImageOf(1);
      ImagePtr ramp = pattern(kScene, kScene, [](int x, int) {
        uint32_t level = uint32_t(x * 17);
        return 0xFF000000u | level << 16 | level << 8 | level;
      });
      auto uploaded = uploadImage(*ramp);
      ASSERT_TRUE(uploaded.ok());
      front->mask = *uploaded;
      const int softness = 64;
      front->p.maskSoftness = softness;
      front->p.maskProgress = progress;
      front->p.maskInvert = invert;
      Rgba8Image f = frame();
      for (int x = 0; x < kScene; ++x) {
        double scale = 255.0 / softness;
        double h = (softness + 255.0) * progress / 130560.0;
        double mask = x * 17 / 255.0;
        double factor =
            invert ? (1 - h * 255.0 / softness) + mask * scale : h * scale - mask * scale;
        double want = std::clamp(factor, 0.0, 1.0) * 255.0;
        EXPECT_NEAR(f.at(x, 4)[0], want, 1.01)
            << "column " << x << " progress " << progress << " invert " << invert;
      }
    }
  }
}

// A cross-fade a quarter of the way from an old picture to a new one, on a fixed clock: opaque
// texels mix linearly, a transparent new texel keeps the old colour with mixed alpha, and two
// partly transparent texels follow the weighted formula.
TEST_F(SpriteRender, CrossFadeFollowsItsFormula) {
  platform::useFixedClock(5000);
  const uint32_t old[3] = {0xFF204080, 0xFFFF0000, 0x80FF0000};
  const uint32_t next[3] = {0xFFC0A000, 0x000000FF, 0x4000FF00};
  for (int k = 0; k < 3; ++k) {
    fresh();
    show(0, solid(kScene, kScene, 0xFF000000));
    set(0, [](SpriteProperties& p) { p.blendMode = 0; });
    show(1, solid(kScene, kScene, old[k]));
    set(1, [](SpriteProperties& p) { p.blendMode = 0; });
    ASSERT_TRUE(spriteSetPriority(0, 1));
    Sprite* s = spriteAt(1);
    ASSERT_TRUE(spriteTakeImage(1, solid(kScene, kScene, next[k]), 0, 0, 1));
    s->pending = kPendingImmediate;
    s->crossFade = 1;
    s->crossFadeStart = 5000 - 25;
    s->crossFadeDuration = 100;
    spriteCommit();
    Rgba8Image f = frame();
    const double t = 0.25;
    auto ch = [](uint32_t v, int i) { return ((v >> (16 - 8 * i)) & 0xFF) / 255.0; };
    double aa = (old[k] >> 24) / 255.0, ab = (next[k] >> 24) / 255.0;
    for (int i = 0; i < 3; ++i) {
      double a = ch(old[k], i), b = ch(next[k], i), want;
      if (aa > 0.996 && ab > 0.996) {
        want = a + (b - a) * t;
      } else if (ab == 0) {
        want = a;
      } else {
        want = a + (b - a) * (ab * t / (aa * (1 - t) + ab * t));
      }
      EXPECT_NEAR(f.at(8, 8)[i], want * 255, 1.01) << "case " << k << " channel " << i;
    }
    EXPECT_NEAR(f.at(8, 8)[3], (aa + (ab - aa) * t) * 255, 1.01) << "case " << k;
  }
  // At its end the new picture is the front and the old one is gone.
  platform::useFixedClock(5200);
  Rgba8Image f = frame();
  EXPECT_EQ(spriteAt(1)->crossFade, 0);
  EXPECT_NEAR(f.at(8, 8)[1], 255, 1);
  platform::useRealClock();
}

// An image split into tiles (the tile size lowered to 8) draws like the same image in one
// texture, scaled and rotated as well as 1:1, so no seam shows at the tile borders.
TEST_F(SpriteRender, TiledImagesShowNoSeam) {
  auto gradient = [](int x, int y) {
    return 0xFF000000u | uint32_t(x * 9) << 16 | uint32_t(y * 11) << 8 | uint32_t((x + y) * 5);
  };
  auto draw = [&](int cap, float scale, float angle) {
    fresh();
    setSpriteTileSizeCap(cap);
    show(0, pattern(20, 14, gradient));
    set(0, [&](SpriteProperties& p) {
      p.blendMode = 0;
      p.scaleX = p.scaleY = scale;
      p.rotZ = angle;
    });
    if (cap) {
      EXPECT_TRUE(spriteImageOf(0)->image.layout.tiled());
    }
    Rgba8Image f = frame();
    setSpriteTileSizeCap(0);
    return f;
  };
  for (auto [scale, angle] :
       {std::pair{1.0f, 0.0f}, std::pair{0.7f, 0.0f}, std::pair{0.6f, 17.0f}}) {
    Rgba8Image whole = draw(0, scale, angle);
    Rgba8Image tiled = draw(8, scale, angle);
    int worst = 0;
    for (size_t i = 0; i < whole.pixels.size(); ++i) {
      worst = std::max(worst, std::abs(int(whole.pixels[i]) - int(tiled.pixels[i])));
    }
    EXPECT_LE(worst, 1) << "scale " << scale << " angle " << angle;
  }
}

// Tile counts: an image wider or taller than the tile size is split into ceil(size / T) tiles,
// and more than 256 tiles are refused before the sprite's current image is touched.
TEST_F(SpriteRender, TileLayoutAndSizeOver) {
  setSpriteTileSizeCap(1024);
  TileLayout l = tileLayoutFor(5000, 20000);
  EXPECT_EQ(l.tilesX, 5);
  EXPECT_EQ(l.tilesY, 20);
  l = tileLayoutFor(20000, 20000);
  EXPECT_EQ(l.tileCount(), 400);
  TileLayout small = tileLayoutFor(301, 300);
  EXPECT_FALSE(small.tiled());
  EXPECT_EQ(small.textureWidth, 302);  // rounded up to even
  EXPECT_EQ(small.textureHeight, 300);

  setSpriteTileSizeCap(4);
  show(5, solid(8, 8, 0xFF00FF00));
  const unsigned before = spriteImageOf(5)->image.texture.id;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(spriteTakeImage(5, solid(68, 64, 0xFFFF0000), 0, 0, 1));  // 17 x 16 tiles
  std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("Sprite Size Over 17,16"), std::string::npos) << shown;
  spriteCommit();
  EXPECT_EQ(spriteImageOf(5)->image.texture.id, before);
  EXPECT_EQ(spriteImageOf(5)->fileWidth, 8);
}

// With power-of-two textures a 300 x 300 image takes one 512 x 512 texture.
TEST_F(SpriteRender, PowerOfTwoTextures) {
  fresh();
  DeviceSettings pow2;
  pow2.texturePow2 = 1;
  makeDevice(pow2);
  TileLayout l = tileLayoutFor(300, 300);
  EXPECT_FALSE(l.tiled());
  EXPECT_EQ(l.textureWidth, 512);
  EXPECT_EQ(l.textureHeight, 512);
  makeDevice(DeviceSettings{});
}

// A render-target sprite receives its list: a sprite moved into it is drawn there, and the
// target is drawn on the screen where it stands.
TEST_F(SpriteRender, RenderTargetDrawsItsList) {
  show(0, solid(kScene, kScene, 0xFF000000));
  set(0, [](SpriteProperties& p) { p.blendMode = 0; });
  ASSERT_TRUE(spriteSetPriority(0, 1));
  ASSERT_TRUE(spriteMakeTarget(3, 8, 8, 0));
  spriteCommit();
  show(4, solid(4, 4, 0xFF00FF00));
  set(4, [](SpriteProperties& p) {
    p.x = 2;
    p.y = 2;
  });
  ASSERT_TRUE(spriteMoveToTarget(4, 3));
  set(3, [](SpriteProperties& p) {
    p.x = 4;
    p.y = 4;
  });
  Rgba8Image f = frame();
  EXPECT_EQ(f.at(1, 1)[1], 255);  // the target's corner (0, 0) holds the green sprite
  EXPECT_EQ(f.at(5, 5)[1], 0);    // the rest of the target is transparent
  EXPECT_EQ(f.at(12, 12)[1], 0);
  // A target cannot go into its own list, directly or through another target.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(spriteMoveToTarget(3, 3));
  ASSERT_TRUE(spriteMakeTarget(6, 4, 4, 0));
  spriteCommit();
  ASSERT_TRUE(spriteMoveToTarget(6, 3));
  EXPECT_FALSE(spriteMoveToTarget(3, 6));
  ::testing::internal::GetCapturedStderr();
  // Deleting the target deletes what is drawn into it.
  spriteAt(3)->pending = kPendingDelete;
  spriteCommit();
  EXPECT_EQ(spriteImageOf(4), nullptr);
  EXPECT_EQ(spriteImageOf(6), nullptr);
}

}  // namespace
}  // namespace tsumugi::graphics
