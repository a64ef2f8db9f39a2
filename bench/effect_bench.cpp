// Transition frames through the engine against a minimal GL program doing the same work in the
// same run: a 1280x720 full-screen cross-fade and rule-dissolve frame. The engine draws the new
// scene (one full-screen sprite) into its effect surface, the old one into the scene target and
// lays the surface over it by alpha or by the rule mask; the probe does exactly that with its
// own framebuffers, one program and one draw per pass. Only the scene is drawn (no window
// present), and every frame waits for the GPU.
#include <benchmark/benchmark.h>

#include <vector>

#include "gl_probe.h"
#include "graphics/effect.h"
#include "graphics/effect_gpu.h"
#include "graphics/renderer.h"
#include "graphics/sprite.h"
#include "reference.h"

namespace {

using namespace tsumugi;
namespace gpu = graphics::gpu;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kDuration = 602;

ImagePtr picture(int seed) {
  ImagePtr image = makeImage(kWidth, kHeight, 32);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    image->pixels[i] = 0xFF000000u | (uint32_t(i * 7 + seed * 131) * 2654435761u >> 8);
  }
  return image;
}

ImagePtr rule() {
  ImagePtr image = makeImage(kWidth, kHeight, 32);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t v = uint32_t((x + y) * 255 / (kWidth + kHeight));
      image->pixels[size_t(y) * kWidth + x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  }
  return image;
}

constexpr const char* kVertex = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  uv = c;
  gl_Position = vec4(c * 2.0 - 1.0, 0.0, 1.0);
})";

constexpr const char* kFragment = R"(#version 330 core
uniform sampler2D tex;
uniform sampler2D mask;
uniform float alpha;
uniform int useMask;
uniform vec2 rule;
in vec2 uv;
out vec4 color;
void main() {
  vec4 c = texture(tex, uv);
  float a = useMask != 0 ? clamp((rule.y - texture(mask, uv).r) * rule.x, 0.0, 1.0) : alpha;
  color = vec4(c.rgb, c.a * a);
})";

// The probe: two scene textures, the mask, two framebuffers of the scene's size, one program.
struct Probe {
  gpu::Texture oldScene, newScene, mask;
  gpu::RenderTarget surface, target;
  gpu::Program program;
  gpu::Uniform tex, maskUnit, alpha, useMask, rule;
  gpu::VertexStream corners;
};

Probe& probe() {
  static Probe* p = [] {
    bench::glBenchWindow();
    auto* pr = new Probe;
    ImagePtr a = picture(1), b = picture(2), r = rule();
    pr->oldScene = bench::probeTexture(kWidth, kHeight, gpu::Pixels::Argb32, a->pixels);
    pr->newScene = bench::probeTexture(kWidth, kHeight, gpu::Pixels::Argb32, b->pixels);
    pr->mask = bench::probeTexture(kWidth, kHeight, gpu::Pixels::Argb32, r->pixels);
    pr->surface = *gpu::createRenderTarget(kWidth, kHeight, gpu::Format::Rgba8, 0xFF000000);
    pr->target = *gpu::createRenderTarget(kWidth, kHeight, gpu::Format::Rgba8, 0xFF000000);
    pr->program = *gpu::linkProgram(kVertex, kFragment);
    pr->tex = gpu::uniform(pr->program, "tex");
    pr->maskUnit = gpu::uniform(pr->program, "mask");
    pr->alpha = gpu::uniform(pr->program, "alpha");
    pr->useMask = gpu::uniform(pr->program, "useMask");
    pr->rule = gpu::uniform(pr->program, "rule");
    pr->corners = *gpu::createVertexStream(0, {}, false);
    return pr;
  }();
  return *p;
}

void probeQuad(const gpu::Texture& texture) {
  gpu::bindTexture(0, texture);
  gpu::drawVertices(gpu::Primitive::TriangleStrip, 0, 4);
}

void probeFrame(bool masked) {
  Probe& p = probe();
  gpu::useProgram(p.program);
  gpu::setUniform(p.tex, 0);
  gpu::setUniform(p.maskUnit, 1);
  gpu::setUniform(p.useMask, 0);
  gpu::setUniform(p.alpha, 1.0f);
  gpu::bindVertexStream(p.corners);
  gpu::setBlend(gpu::Blend::Alpha);
  gpu::bindTarget({p.surface.framebuffer, 0, 0, kWidth, kHeight});
  gpu::clear(0xFF000000);
  probeQuad(p.newScene);
  gpu::bindTarget({p.target.framebuffer, 0, 0, kWidth, kHeight});
  gpu::clear(0xFF000000);
  probeQuad(p.oldScene);
  if (masked) {
    gpu::setUniform(p.useMask, 1);
    gpu::setUniform2f(p.rule, 255.0f, 0.5f);
    gpu::bindTexture(1, p.mask);
  } else {
    gpu::setUniform(p.alpha, 0.5f);
  }
  probeQuad(p.surface.texture);
  gpu::setBlend(gpu::Blend::None);
  gpu::finish();
}

// The engine at 1280x720: sprite 0 shows the old picture and holds the new one in its back
// slot, so that the transition draws both scenes.
void prepareEngine() {
  bench::glBenchWindow();
  (void)graphics::createTargets(kWidth, kHeight);
  graphics::resetSprites();
  graphics::SpriteScreen screen;
  screen.gameWidth = screen.resolution = screen.referenceWidth = kWidth;
  screen.gameHeight = kHeight;
  graphics::setSpriteScreen(screen);
  (void)graphics::spriteTakeImage(0, picture(1), 0, 0, 1);
  graphics::spriteCommit();
  (void)graphics::spriteTakeImage(0, picture(2), 0, 0, 1);
  graphics::installEffectDrawers();
  (void)graphics::writeRuleMask(*rule());
}

void finishEngine() {
  graphics::resetSprites();
  graphics::resetEffects();
  (void)graphics::createTargets(bench::kGlWidth, bench::kGlHeight);
}

void BM_CrossFadeFrameEngine(benchmark::State& state) {
  prepareEngine();
  for (auto _ : state) {
    graphics::drawScene(1, kDuration / 2, kDuration, 0);
    gpu::finish();
  }
  finishEngine();
}

void BM_RuleDissolveFrameEngine(benchmark::State& state) {
  prepareEngine();
  for (auto _ : state) {
    graphics::drawScene(3, kDuration / 2, kDuration, 0);
    gpu::finish();
  }
  finishEngine();
}

void BM_CrossFadeFrameMinimalGl(benchmark::State& state) {
  for (auto _ : state) probeFrame(false);
}

void BM_RuleDissolveFrameMinimalGl(benchmark::State& state) {
  for (auto _ : state) probeFrame(true);
}

BENCHMARK(BM_CrossFadeFrameMinimalGl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrossFadeFrameEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuleDissolveFrameMinimalGl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuleDissolveFrameEngine)->Unit(benchmark::kMicrosecond);

TSUMUGI_BENCH_REFERENCE(BM_CrossFadeFrameEngine, BM_CrossFadeFrameMinimalGl);
TSUMUGI_BENCH_REFERENCE(BM_RuleDissolveFrameEngine, BM_RuleDissolveFrameMinimalGl);

}  // namespace
