// Drawing sprites through the sprite model and the renderer against a minimal GL program that
// draws the same textured quads (one texture each, alpha blended) straight into the window, both
// on the same headless context in the same run: 1000 small sprites, and 10 full-screen layers.
// The scene is 640x360 in a window of the same size, vertical sync off.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

#include "graphics/renderer.h"
#include "graphics/sprite.h"
#include "platform/video.h"
#include "reference.h"

namespace {

using namespace tsumugi;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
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

struct Probe {
  GLuint program = 0, vao = 0;
  GLint rect = -1;
  std::vector<GLuint> textures;
};

struct Context {
  platform::GlWindow window;
  Probe probe;
};

GLuint compileProbe() {
  const char* vs = R"(#version 330 core
uniform vec4 rect;
out vec2 uv;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  uv = c;
  gl_Position = vec4((rect.xy + c * rect.zw) * 2.0 - 1.0, 0.0, 1.0);
})";
  const char* fs = R"(#version 330 core
uniform sampler2D tex;
uniform float alpha;
in vec2 uv;
out vec4 color;
void main() { vec4 c = texture(tex, uv); color = vec4(c.rgb, c.a * alpha); })";
  GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(v, 1, &vs, nullptr);
  glShaderSource(f, 1, &fs, nullptr);
  glCompileShader(v);
  glCompileShader(f);
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  return p;
}

Context& context() {
  static Context* c = [] {
    auto* ctx = new Context;
    (void)platform::initSdl(true);
    ctx->window = *platform::createGlWindow("sprite bench", kWidth, kHeight);
    SDL_GL_SetSwapInterval(0);
    graphics::DeviceSettings settings;
    settings.vsyncWait = 0;
    settings.interpolation = 2;
    SDL_Window* w = ctx->window.window;
    (void)graphics::createDevice(
        settings, 60, [](int) {}, [w] { SDL_GL_SwapWindow(w); });
    (void)graphics::createTargets(kWidth, kHeight);
    graphics::setKeepWindowPicture(false);
    (void)graphics::setPresentLayout(
        graphics::choosePresentLayout({2, false, 0, kWidth, kHeight, kWidth, {}}));
    ctx->probe.program = compileProbe();
    ctx->probe.rect = glGetUniformLocation(ctx->probe.program, "rect");
    glGenVertexArrays(1, &ctx->probe.vao);
    return ctx;
  }();
  return *c;
}

// Loads the scene's sprites into the model (each its own picture) and the probe's textures.
void prepare(const Scene& scene) {
  Context& c = context();
  graphics::resetSprites();
  graphics::SpriteScreen screen;
  screen.gameWidth = screen.resolution = screen.referenceWidth = kWidth;
  screen.gameHeight = kHeight;
  graphics::setSpriteScreen(screen);
  glDeleteTextures(GLsizei(c.probe.textures.size()), c.probe.textures.data());
  c.probe.textures.assign(size_t(scene.count), 0);
  glGenTextures(scene.count, c.probe.textures.data());
  for (int i = 0; i < scene.count; ++i) {
    int w = scene.size ? scene.size : kWidth, h = scene.size ? scene.size : kHeight;
    ImagePtr image = picture(w, h, i);
    glBindTexture(GL_TEXTURE_2D, c.probe.textures[size_t(i)]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, image->pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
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
    glFinish();
  }
  graphics::setSceneDrawer(0, nullptr);
  graphics::resetSprites();
}

void runProbe(benchmark::State& state, const Scene& scene) {
  Context& c = context();
  prepare(scene);
  graphics::resetSprites();
  float w = float(scene.size ? scene.size : kWidth) / kWidth;
  float h = float(scene.size ? scene.size : kHeight) / kHeight;
  GLint alpha = glGetUniformLocation(c.probe.program, "alpha");
  for (auto _ : state) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(c.probe.program);
    glUniform1f(alpha, 200.0f / 255.0f);
    glBindVertexArray(c.probe.vao);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Drawn back to front like the engine's list: the highest number first.
    for (int i = scene.count - 1; i >= 0; --i) {
      glBindTexture(GL_TEXTURE_2D, c.probe.textures[size_t(i)]);
      glUniform4f(c.probe.rect, scene.x[size_t(i)] / kWidth, scene.y[size_t(i)] / kHeight, w, h);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glDisable(GL_BLEND);
    SDL_GL_SwapWindow(c.window.window);
    glFinish();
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
