// Presenting frames through the renderer against a minimal GL program that draws the same
// textured quads straight into the window, both on the same headless context in the same run.
// The scene is 640x360 in a window of the same size (the plain-copy routine), vertical sync off.
#include <benchmark/benchmark.h>

#include <vector>

#include "gl_probe.h"
#include "graphics/renderer.h"
#include "reference.h"

namespace {

using namespace tsumugi;

constexpr int kWidth = bench::kGlWidth;
constexpr int kHeight = bench::kGlHeight;

struct Context {
  graphics::gpu::Texture texture;
  graphics::gpu::Texture probeTexture;
};

std::vector<uint8_t> picture() {
  std::vector<uint8_t> p(size_t{kWidth} * kHeight * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  return p;
}

Context& context() {
  static Context* c = [] {
    auto* ctx = new Context;
    bench::glBenchWindow();
    std::vector<uint8_t> p = picture();
    ctx->texture =
        *graphics::gpu::createTexture(kWidth, kHeight, graphics::gpu::Pixels::Rgba8, p.data());
    ctx->probeTexture =
        bench::probeTexture(kWidth, kHeight, graphics::gpu::Pixels::Rgba8, p.data());
    return ctx;
  }();
  return *c;
}

void BM_PresentEngine(benchmark::State& state) {
  Context& c = context();
  int quads = static_cast<int>(state.range(0));
  graphics::setSceneDrawer(0, [&](int, int, int) {
    graphics::clearTarget(0xFF000000);
    for (int i = 0; i < quads; ++i) {
      graphics::drawTexture(c.texture, 0, 0, kWidth, kHeight, 0.5f, true, false);
    }
  });
  for (auto _ : state) {
    graphics::present(0, 0, 0, 0);
    graphics::gpu::finish();
  }
  graphics::setSceneDrawer(0, nullptr);
}

void BM_PresentMinimalGl(benchmark::State& state) {
  Context& c = context();
  int quads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    bench::beginProbeFrame(1.0f);
    bench::drawProbeQuads(c.probeTexture, 0, 0, 1, 1, quads);
    bench::endProbeFrame();
  }
}

BENCHMARK(BM_PresentMinimalGl)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentEngine)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);

TSUMUGI_BENCH_REFERENCE(BM_PresentEngine, BM_PresentMinimalGl);
}  // namespace
