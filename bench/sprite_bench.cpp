// Drawing sprites through the sprite model and the renderer against a minimal GL program that
// draws the same textured quads (one texture each, alpha blended) straight into the window, both
// on the same headless context in the same run: 1000 small sprites, and 10 full-screen layers.
// The scene is 640x360 in a window of the same size, vertical sync off.
#include <benchmark/benchmark.h>

#include <vector>

#include "gl_probe.h"
#include "graphics/renderer.h"
#include "graphics/sprite.h"
#include "reference.h"

namespace {

using namespace tsumugi;

constexpr int kWidth = bench::kGlWidth;
constexpr int kHeight = bench::kGlHeight;
constexpr int kSmall = 32;

struct Scene {
  int count = 0;
  int size = 0;  // 0: full screen
  std::vector<float> x, y;
};

Scene smallSprites() {
  Scene s;
  s.count = 1000;
  s.size = kSmall;
  for (int i = 0; i < s.count; ++i) {
    s.x.push_back(float((i * 37) % (kWidth - kSmall)));
    s.y.push_back(float((i * 53) % (kHeight - kSmall)));
  }
  return s;
}

Scene layers() {
  Scene s;
  s.count = 10;
  s.x.assign(10, 0.0f);
  s.y.assign(10, 0.0f);
  return s;
}

ImagePtr picture(int w, int h, int seed) {
  ImagePtr image = makeImage(w, h, 32);
  for (int i = 0; i < w * h; ++i) {
    image->pixels[i] = 0xC0000000u | uint32_t(i * 7 + seed * 131) * 2654435761u >> 8;
  }
  return image;
}

std::vector<graphics::gpu::Texture> probeTextures;

// Loads the scene's sprites into the model (each its own picture) and the probe's textures.
void prepare(const Scene& scene) {
  bench::glBenchWindow();
  graphics::resetSprites();
  graphics::SpriteScreen screen;
  screen.gameWidth = screen.resolution = screen.referenceWidth = kWidth;
  screen.gameHeight = kHeight;
  graphics::setSpriteScreen(screen);
  for (graphics::gpu::Texture& t : probeTextures) graphics::gpu::releaseTexture(t);
  probeTextures.clear();
  for (int i = 0; i < scene.count; ++i) {
    int w = scene.size ? scene.size : kWidth, h = scene.size ? scene.size : kHeight;
    ImagePtr image = picture(w, h, i);
    probeTextures.push_back(
        bench::probeTexture(w, h, graphics::gpu::Pixels::Argb32, image->pixels));
    (void)graphics::spriteTakeImage(i, std::move(image), 0, 0, 1);
    for (auto& slot : graphics::spriteAt(i)->slots) {
      if (!slot) continue;
      slot->p.anchorX = slot->p.anchorY = 0;
      slot->p.x = scene.x[size_t(i)];
      slot->p.y = scene.y[size_t(i)];
      slot->p.alpha = 200;
    }
  }
  graphics::spriteCommit();
  graphics::setSceneDrawer(0, [](int, int, int) { graphics::drawSpriteScene(); });
}

void runEngine(benchmark::State& state, const Scene& scene) {
  prepare(scene);
  for (auto _ : state) {
    graphics::present(0, 0, 0, 0);
    graphics::gpu::finish();
  }
  graphics::setSceneDrawer(0, nullptr);
  graphics::resetSprites();
}

void runProbe(benchmark::State& state, const Scene& scene) {
  prepare(scene);
  graphics::resetSprites();
  float w = float(scene.size ? scene.size : kWidth) / kWidth;
  float h = float(scene.size ? scene.size : kHeight) / kHeight;
  for (auto _ : state) {
    bench::beginProbeFrame(200.0f / 255.0f);
    // Drawn back to front like the engine's list: the highest number first.
    for (int i = scene.count - 1; i >= 0; --i) {
      bench::drawProbeQuads(probeTextures[size_t(i)], scene.x[size_t(i)] / kWidth,
                            scene.y[size_t(i)] / kHeight, w, h);
    }
    bench::endProbeFrame();
  }
}

void BM_SpritesEngine(benchmark::State& state) {
  runEngine(state, state.range(0) == 0 ? smallSprites() : layers());
}

void BM_SpritesMinimalGl(benchmark::State& state) {
  runProbe(state, state.range(0) == 0 ? smallSprites() : layers());
}

// Argument 0: 1000 small sprites; 1: 10 full-screen layers.
BENCHMARK(BM_SpritesMinimalGl)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

TSUMUGI_BENCH_REFERENCE(BM_SpritesEngine, BM_SpritesMinimalGl);
}  // namespace
