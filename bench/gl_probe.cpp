#include "gl_probe.h"

#include "graphics/renderer.h"
#include "platform/video.h"

namespace tsumugi::bench {
namespace {

constexpr const char* kProbeVertex = R"(#version 330 core
uniform vec4 rect;
out vec2 uv;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  uv = c;
  gl_Position = vec4((rect.xy + c * rect.zw) * 2.0 - 1.0, 0.0, 1.0);
})";

constexpr const char* kProbeFragment = R"(#version 330 core
uniform sampler2D tex;
uniform float alpha;
in vec2 uv;
out vec4 color;
void main() { vec4 c = texture(tex, uv); color = vec4(c.rgb, c.a * alpha); })";

struct GlBench {
  platform::GlWindow window;
  GLuint program = 0;
  GLuint vao = 0;
  GLint rect = -1;
  GLint alpha = -1;
};

// The probe is plain GL on purpose: it stands for the least any renderer must do.
GLuint compileProbe() {
  GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(v, 1, &kProbeVertex, nullptr);
  glShaderSource(f, 1, &kProbeFragment, nullptr);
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

GlBench& glBench() {
  static GlBench* b = [] {
    auto* bench = new GlBench;
    (void)platform::initSdl(true);
    bench->window = *platform::createGlWindow("bench", kGlWidth, kGlHeight);
    SDL_GL_SetSwapInterval(0);
    graphics::DeviceSettings settings;
    settings.vsyncWait = 0;
    settings.interpolation = 2;
    SDL_Window* w = bench->window.window;
    (void)graphics::createDevice(
        settings, 60, [](int) {}, [w] { SDL_GL_SwapWindow(w); });
    (void)graphics::createTargets(kGlWidth, kGlHeight);
    graphics::setKeepWindowPicture(false);
    (void)graphics::setPresentLayout(
        graphics::choosePresentLayout({2, false, 0, kGlWidth, kGlHeight, kGlWidth, {}}));
    bench->program = compileProbe();
    bench->rect = glGetUniformLocation(bench->program, "rect");
    bench->alpha = glGetUniformLocation(bench->program, "alpha");
    glGenVertexArrays(1, &bench->vao);
    return bench;
  }();
  return *b;
}

}  // namespace

SDL_Window* glBenchWindow() {
  return glBench().window.window;
}

GLuint probeTexture(int width, int height, GLenum format, const void* pixels) {
  glBench();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return texture;
}

void beginProbeFrame(float alpha) {
  GlBench& b = glBench();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, kGlWidth, kGlHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(b.program);
  glUniform1f(b.alpha, alpha);
  glBindVertexArray(b.vao);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void drawProbeQuads(GLuint texture, float x, float y, float w, float h, int count) {
  GlBench& b = glBench();
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform4f(b.rect, x, y, w, h);
  for (int i = 0; i < count; ++i) glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void endProbeFrame() {
  glDisable(GL_BLEND);
  SDL_GL_SwapWindow(glBench().window.window);
  glFinish();
}

}  // namespace tsumugi::bench
