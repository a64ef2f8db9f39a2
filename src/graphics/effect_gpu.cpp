/*
 * Draws the transition passes on the GPU: a triangle over the whole viewport is run through one of
 * three fragment programs (shift, rule dissolve, mosaic), each reading the effect surface on
 * texture unit 0. The programs and their uniform locations live in one static Programs record
 * stamped with the device generation. ensurePrograms rebuilds the record when the generation has
 * moved on, and it remembers a failed build so the build is not retried on the same device. Each
 * drawer first checks for an effect surface and the programs, and draws nothing when either is
 * missing.
 */
#include "graphics/effect_gpu.h"

#include <algorithm>
#include <string>

#include "graphics/gpu.h"

namespace tsumugi::graphics {
namespace {

// One triangle over the whole viewport; the fragment programs work on whole pixels.
constexpr const char* kVertex = R"(#version 330 core
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The target pixel in scene rows (top first), whatever the target's row order.
constexpr const char* kPixel = R"(#version 330 core
uniform sampler2D surface;
uniform int flipHeight;
out vec4 fragColor;
ivec2 pixel() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  if (flipHeight > 0) p.y = flipHeight - 1 - p.y;
  return p;
}
)";

// The surface shifted: the texel whose centre is nearest the pixel's, none outside it.
constexpr const char* kShift = R"(
uniform vec2 shift;
uniform float alpha;
void main() {
  ivec2 size = textureSize(surface, 0);
  ivec2 src = ivec2(floor(vec2(pixel()) - shift + 0.5));
  if (src.x < 0 || src.y < 0 || src.x >= size.x || src.y >= size.y) discard;
  fragColor = vec4(texelFetch(surface, src, 0).rgb, alpha);
}
)";

// The rule dissolve: opaque below the threshold, a ramp of 1/scale above it.
constexpr const char* kRule = R"(
uniform sampler2D mask;
uniform float scale;
uniform float threshold;
void main() {
  ivec2 p = pixel();
  float rule = texelFetch(mask, p, 0).r;
  fragColor = vec4(texelFetch(surface, p, 0).rgb, clamp((threshold - rule) * scale, 0.0, 1.0));
}
)";

// The mosaic: the scene reduced by the block size with nearest texels and stretched back, so
// block k shows the texel at the centre of its reduced pixel.
constexpr const char* kMosaic = R"(
uniform float block;
void main() {
  ivec2 size = textureSize(surface, 0);
  vec2 k = floor((vec2(pixel()) + 0.5) / block);
  ivec2 src = min(ivec2(floor((k + 0.5) * block)), size - 1);
  fragColor = vec4(texelFetch(surface, src, 0).rgb, 1.0);
}
)";

// generation names the device the handles belong to, and failed marks a build that failed on that
// generation. listener outlives every reset of the record, so the device listener is added only
// while it is 0.
struct Programs {
  uint64_t generation = 0;
  bool failed = false;
  gpu::VertexStream triangle;
  gpu::Program shift, rule, mosaic;
  gpu::Uniform shiftSurface, shiftFlip, shiftBy, shiftAlpha;
  gpu::Uniform ruleSurface, ruleFlip, ruleMask, ruleScale, ruleThreshold;
  gpu::Uniform mosaicSurface, mosaicFlip, mosaicBlock;
  int listener = 0;
};

Programs& programs() {
  static Programs p;
  return p;
}

bool ensurePrograms() {
  Programs& p = programs();
  // Handles made on the current device are reused. A build that already failed on this device is
  // not tried again.
  if (p.generation == gpu::deviceGeneration() && !p.shift.empty()) return true;
  if (p.generation == gpu::deviceGeneration() && p.failed) return false;
  // A fresh record drops the handles of the old device without deleting them. The listener id is
  // carried over so it is not registered a second time.
  int listener = p.listener;
  p = Programs{};
  p.listener = listener;
  p.generation = gpu::deviceGeneration();
  // With no attributes the stream holds only a vertex array. The vertex program makes the corners
  // from gl_VertexID: ids 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3), a triangle that covers the
  // whole clip square.
  auto triangle = gpu::createVertexStream(0, {}, false);
  auto shift = gpu::linkProgram(kVertex, std::string(kPixel) + kShift);
  auto rule = gpu::linkProgram(kVertex, std::string(kPixel) + kRule);
  auto mosaic = gpu::linkProgram(kVertex, std::string(kPixel) + kMosaic);
  if (triangle) p.triangle = *triangle;
  if (shift) p.shift = *shift;
  if (rule) p.rule = *rule;
  if (mosaic) p.mosaic = *mosaic;
  // releaseEffectPrograms deletes whatever did link and resets the record. It also clears
  // generation, so generation and failed are set again after the call.
  if (!triangle || !shift || !rule || !mosaic) {
    releaseEffectPrograms();
    p.generation = gpu::deviceGeneration();
    p.failed = true;
    return false;
  }
  p.shiftSurface = gpu::uniform(p.shift, "surface");
  p.shiftFlip = gpu::uniform(p.shift, "flipHeight");
  p.shiftBy = gpu::uniform(p.shift, "shift");
  p.shiftAlpha = gpu::uniform(p.shift, "alpha");
  p.ruleSurface = gpu::uniform(p.rule, "surface");
  p.ruleFlip = gpu::uniform(p.rule, "flipHeight");
  p.ruleMask = gpu::uniform(p.rule, "mask");
  p.ruleScale = gpu::uniform(p.rule, "scale");
  p.ruleThreshold = gpu::uniform(p.rule, "threshold");
  p.mosaicSurface = gpu::uniform(p.mosaic, "surface");
  p.mosaicFlip = gpu::uniform(p.mosaic, "flipHeight");
  p.mosaicBlock = gpu::uniform(p.mosaic, "block");
  if (p.listener == 0) {
    p.listener = addDeviceListener({nullptr, releaseEffectPrograms, nullptr});
  }
  return true;
}

// 0 tells the programs that target rows already run top first. Otherwise pixel() mirrors y: with a
// height of 600, fragment row 0 reads scene row 599.
int flipHeight() {
  const DrawerTarget& t = drawerTarget();
  return t.flipped ? t.binding.height : 0;
}

// Draws the viewport-filling triangle with the program in use, the surface on unit 0.
void drawWith(gpu::Blend blend) {
  Programs& p = programs();
  gpu::setBlend(blend);
  gpu::bindTexture(0, effectSurface().texture);
  gpu::bindVertexStream(p.triangle);
  gpu::drawVertices(gpu::Primitive::Triangles, 0, 3);
  gpu::unbindVertexStream();
  // Clears units 1 and 0, which also removes the mask the dissolve bound on unit 1.
  gpu::unbindTextures(2);
  gpu::useNoProgram();
  // Leaves blending off for whatever the drawer draws next.
  gpu::setBlend(gpu::Blend::None);
}

void shiftedDraw(float dx, float dy, float alpha) {
  Programs& p = programs();
  gpu::useProgram(p.shift);
  gpu::setUniform(p.shiftSurface, 0);
  gpu::setUniform(p.shiftFlip, flipHeight());
  gpu::setUniform2f(p.shiftBy, dx, dy);
  gpu::setUniform(p.shiftAlpha, alpha);
  // AlphaOver mixes colour by the source alpha, and it builds the target's alpha as src + dst·(1 −
  // src), so coverage grows instead of being overwritten.
  drawWith(gpu::Blend::AlphaOver);
}

}  // namespace

// The viewport is set to cover the whole surface, so a scene drawn next fills it exactly.
bool bindEffectSurface() {
  const gpu::RenderTarget& surface = effectSurface();
  if (surface.empty()) return false;
  gpu::bindTarget({surface.framebuffer, 0, 0, surface.width, surface.height});
  return true;
}

void bindDrawerTarget() {
  gpu::bindTarget(drawerTarget().binding);
}

// Nothing happens without a surface or for a source with zero width or height. OpenGL does not
// allow a blit into a multisampled draw framebuffer, so that case draws a shifted quad cut to the
// destination by a scissor.
void copyFromSurface(const Rect& from, const Rect& to) {
  const DrawerTarget& t = drawerTarget();
  const gpu::RenderTarget& surface = effectSurface();
  if (surface.empty() || from.width() <= 0 || from.height() <= 0) return;
  if (t.multisampled) {
    if (!ensurePrograms()) return;
    // The scissor counts rows from the bottom. On a flipped target of height 600, the rows
    // 100..200 give a scissor y of 400.
    int top = t.flipped ? t.binding.height - to.bottom : to.top;
    gpu::setScissor(to.left, top, to.width(), to.height());
    // Shifting by the offset between the rectangles puts surface pixel (from.left, from.top) on
    // (to.left, to.top).
    shiftedDraw(float(to.left - from.left), float(to.top - from.top), 1.0f);
    gpu::clearScissor();
    return;
  }
  gpu::BlitRect dest{to.left, to.top, to.right, to.bottom};
  // Swapping the destination y corners makes glBlitFramebuffer mirror the rows. With a height of
  // 600, rows 100..200 become y 500 down to 400.
  if (t.flipped)
    dest = {to.left, t.binding.height - to.top, to.right, t.binding.height - to.bottom};
  gpu::blit(surface.framebuffer, {from.left, from.top, from.right, from.bottom},
            t.binding.framebuffer, dest, gpu::Filter::Nearest);
  // The blit leaves the target framebuffer bound but sets no viewport. Rebinding restores the
  // drawer's viewport for the draws that follow.
  bindDrawerTarget();
}

// Alpha is clamped to 0..255 before scaling: 128 becomes about 0.502, and 300 becomes 1.
void laySurface(float dx, float dy, int alpha) {
  if (effectSurface().empty() || !ensurePrograms()) return;
  shiftedDraw(dx, dy, std::clamp(alpha, 0, 255) / 255.0f);
}

// The mask is read at the same pixel as the surface. Example with threshold 0.5 and rampScale 4: a
// mask value of 0.25 gives alpha 1, 0.3 gives 0.8, and 0.5 or more gives 0.
void dissolveSurface(float rampScale, float threshold) {
  Programs& p = programs();
  if (effectSurface().empty() || maskTexture().empty() || !ensurePrograms()) return;
  gpu::useProgram(p.rule);
  gpu::setUniform(p.ruleSurface, 0);
  gpu::setUniform(p.ruleMask, 1);
  gpu::setUniform(p.ruleFlip, flipHeight());
  gpu::setUniform(p.ruleScale, rampScale);
  gpu::setUniform(p.ruleThreshold, threshold);
  gpu::bindTexture(1, maskTexture());
  drawWith(gpu::Blend::AlphaOver);
}

// Blocks below 1 pixel are raised to 1. With no blending, every pixel is overwritten. For block 8,
// pixel 13 falls in block 1 and reads texel 12. On a width of 100, pixel 99 would read 100, so it
// is clamped to 99.
void mosaicSurface(float block) {
  Programs& p = programs();
  if (effectSurface().empty() || !ensurePrograms()) return;
  gpu::useProgram(p.mosaic);
  gpu::setUniform(p.mosaicSurface, 0);
  gpu::setUniform(p.mosaicFlip, flipHeight());
  gpu::setUniform(p.mosaicBlock, std::max(block, 1.0f));
  drawWith(gpu::Blend::None);
}

// The image must match the mask texture exactly in size. It is written to level 0 as Argb32, and
// the dissolve reads only its red channel.
Result<void> writeRuleMask(const Image& image) {
  const gpu::Texture& mask = maskTexture();
  if (mask.empty()) return Error{"no mask texture"};
  if (image.width != mask.width || image.height != mask.height) {
    return Error{"the rule image is not of the scene's size"};
  }
  return gpu::writeTexture(mask, {0, 0, image.width, image.height}, gpu::Pixels::Argb32,
                           image.pixels);
}

// OpenGL deletes happen only for a record of the current generation. Older handles are just
// forgotten. The listener id is kept across the reset.
void releaseEffectPrograms() {
  Programs& p = programs();
  if (p.generation == gpu::deviceGeneration()) {
    gpu::releaseProgram(p.shift);
    gpu::releaseProgram(p.rule);
    gpu::releaseProgram(p.mosaic);
    gpu::releaseVertexStream(p.triangle);
  }
  int listener = p.listener;
  p = Programs{};
  p.listener = listener;
}

}  // namespace tsumugi::graphics
