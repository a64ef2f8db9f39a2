/*
 * Holds the GL state that the drawing benchmarks share and a minimal probe that draws with it.
 * glBench builds everything once, on first call, through a function-local static that is never
 * freed: SDL, the window, the renderer's device, its scene targets and present layout, then the
 * probe's program, uniforms and an empty vertex stream. Every public function calls glBench first,
 * so the context exists before any texture or draw. A probe frame is beginProbeFrame, any number
 * of drawProbeQuads, then endProbeFrame.
 */
#include "gl_probe.h"

#include "graphics/renderer.h"
#include "platform/video.h"

namespace tsumugi::bench {
namespace {

namespace gpu = graphics::gpu;

// The four corners come from gl_VertexID alone: 0, 1, 2 and 3 give (0,0), (1,0), (0,1) and (1,1),
// the order of a triangle strip. rect.xy is the offset and rect.zw the size, both fractions of the
// target. For example, rect (0.5, 0, 0.5, 1) sends corner 3 to (1, 1), which becomes clip position
// (1, 1).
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

// The probe stands for the least any renderer must do: one program, one texture bind, one
// uniform and one draw per quad, with none of the engine's batching or state tracking.
struct GlBench {
  platform::GlWindow window;
  gpu::Program program;
  gpu::VertexStream corners;
  gpu::Uniform rect;
  gpu::Uniform alpha;
};

GlBench& glBench() {
  static GlBench* b = [] {
    auto* bench = new GlBench;
    (void)platform::initSdl(true);
    bench->window = *platform::createGlWindow("bench", kGlWidth, kGlHeight);
    // Sync is turned off both here and in the device settings, so swapping the window never waits
    // for the display.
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
    bench->program = *gpu::linkProgram(kProbeVertex, kProbeFragment);
    bench->rect = gpu::uniform(bench->program, "rect");
    bench->alpha = gpu::uniform(bench->program, "alpha");
    // The stream carries no vertex data, because the shader builds every corner from gl_VertexID.
    bench->corners = *gpu::createVertexStream(0, {}, false);
    return bench;
  }();
  return *b;
}

}  // namespace

SDL_Window* glBenchWindow() {
  return glBench().window.window;
}

gpu::Texture probeTexture(int width, int height, gpu::Pixels layout, const void* pixels) {
  // Called only so that the window and context exist before the texture is created.
  glBench();
  return *gpu::createTexture(width, height, layout, pixels);
}

void beginProbeFrame(float alpha) {
  GlBench& b = glBench();
  // Framebuffer 0 is GL's default framebuffer, that is, the window itself.
  gpu::bindTarget(gpu::TargetBinding{0, 0, 0, kGlWidth, kGlHeight});
  gpu::clear(0xFF000000);
  gpu::useProgram(b.program);
  gpu::setUniform(b.alpha, alpha);
  gpu::bindVertexStream(b.corners);
  gpu::setBlend(gpu::Blend::Alpha);
}

void drawProbeQuads(const gpu::Texture& texture, float x, float y, float w, float h, int count) {
  GlBench& b = glBench();
  gpu::bindTexture(0, texture);
  gpu::setUniform4f(b.rect, x, y, w, h);
  // The texture and rect are set once, so all `count` quads overlap at the same place, and each
  // one is a separate draw call.
  for (int i = 0; i < count; ++i) gpu::drawVertices(gpu::Primitive::TriangleStrip, 0, 4);
}

void endProbeFrame() {
  gpu::setBlend(gpu::Blend::None);
  // The swap comes before finish, so the wait for the GPU also covers the present.
  SDL_GL_SwapWindow(glBench().window.window);
  gpu::finish();
}

}  // namespace tsumugi::bench
