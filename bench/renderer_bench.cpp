// Presenting frames through the renderer against a minimal GL program that draws the same
// textured quads straight into the window, both on the same headless context in the same run.
// The scene is 640x360 in a window of the same size (the plain-copy routine), vertical sync off.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include "reference.h"

#include <vector>

#include "graphics/renderer.h"
#include "platform/video.h"

namespace {

using namespace tsumugi;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

struct Context {
  platform::GlWindow window;
  graphics::Texture texture;
  GLuint program = 0, vao = 0, rawTexture = 0;
  GLint rectLocation = -1;
};

std::vector<uint8_t> picture() {
  std::vector<uint8_t> p(size_t{kWidth} * kHeight * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  return p;
}

GLuint compileReference() {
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
in vec2 uv;
out vec4 color;
void main() { color = texture(tex, uv); })";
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
    ctx->window = *platform::createGlWindow("bench", kWidth, kHeight);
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
    std::vector<uint8_t> p = picture();
    ctx->texture = *graphics::createTexture(kWidth, kHeight, p.data());
    ctx->program = compileReference();
    ctx->rectLocation = glGetUniformLocation(ctx->program, "rect");
    glGenVertexArrays(1, &ctx->vao);
    glGenTextures(1, &ctx->rawTexture);
    glBindTexture(GL_TEXTURE_2D, ctx->rawTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 p.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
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
    glFinish();
  }
  graphics::setSceneDrawer(0, nullptr);
}

void BM_PresentMinimalGl(benchmark::State& state) {
  Context& c = context();
  int quads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(c.program);
    glBindVertexArray(c.vao);
    glBindTexture(GL_TEXTURE_2D, c.rawTexture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUniform4f(c.rectLocation, 0, 0, 1, 1);
    for (int i = 0; i < quads; ++i) glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisable(GL_BLEND);
    SDL_GL_SwapWindow(c.window.window);
    glFinish();
  }
}

BENCHMARK(BM_PresentMinimalGl)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentEngine)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);

TSUMUGI_BENCH_REFERENCE(BM_PresentEngine, BM_PresentMinimalGl);
}  // namespace
