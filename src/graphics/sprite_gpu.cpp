/*
 * Turns CPU images into GPU textures and draws sprite quads with eight GLSL programs, one per path
 * (plain, mask, cross-fade, simple) for plain and for array textures. tileLayoutFor decides
 * between one padded texture and tiles stored as the layers of an array texture; uploadImage and
 * rewriteImage then write the pixels. Drawing is batched in the shared GpuState: drawSpriteQuad
 * appends a QueuedDraw and four vertices, and flush uploads all vertices at once, then draws each
 * quad, re-sending program, target uniforms, blend and textures only when they differ from the
 * cached values. beginSpriteFrame comes before drawing, and every target switch and endSpriteFrame
 * flushes first, so queued quads land on the target they were queued for. A new deviceGeneration
 * makes ensurePrograms drop and rebuild everything.
 */
#include "graphics/sprite_gpu.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/renderer.h"

namespace tsumugi::graphics {
namespace {

// Programs: plain, masked, cross-fading, and plain without colour work (the common case).
enum Path { kPlain = 0, kMask = 1, kFade = 2, kSimple = 3, kPathCount = 4 };

// targetStamp starts at -1 while GpuState::targetStamp starts at 0, so a program always gets
// targetSize and yScale on its first use; later they are re-sent only after beginSpriteTarget
// bumps the state's stamp.
struct Program {
  gpu::Program program;
  gpu::Uniform targetSize, yScale, image, maskImage, fadeImage, imageTilesX, maskTilesX, tileSize,
      imageSize, maskSize;
  int targetStamp = -1;  // the target whose size was last given to this program
};

// The attribute table in ensurePrograms reads these fields by offsetof in groups of 2, 4, 4, 3, 3
// and 2 floats, so each group must stay contiguous and in this order (px..cy, alpha..fade).
struct Vertex {
  float x, y;            // target pixels
  float px, py, cx, cy;  // image pixel, cell pixel
  float alpha, towardsWhite, byAlpha, fade;
  float mul[3];
  float add[3];
  float maskScale, maskBias;
};

// One queued quad: its program, blend and images; its four vertices are in the batch.
struct QueuedDraw {
  // Points into gs().programs; replacing the state on a device change or release also drops the
  // queue, so no pointer outlives its program.
  Program* program;
  int blendMode;
  GpuImage image, mask, fadeTo;
};

struct GpuState {
  Program programs[2][kPathCount];  // [layered][path]
  bool built = false;
  uint64_t generation = 0;  // the device the programs belong to
  gpu::VertexStream stream;
  std::vector<Vertex> vertices;  // the quads queued since the last flush
  std::vector<QueuedDraw> draws;
  // The texture id last bound on units 0 (image), 1 (mask) and 2 (fade partner), which lets
  // bindImage skip repeated binds; zeroed at frame start and end because other drawing may rebind
  // units in between.
  unsigned boundTextures[3] = {0, 0, 0};
  // Kept across every state reset (ensurePrograms and releaseSpritePrograms copy it over), so a
  // test cap outlives a device change.
  int tileCap = 0;
  // The target sprites are being drawn into.
  int width = 0, height = 0;
  bool flipped = false;
  int targetStamp = 0;
  gpu::TargetBinding outer;  // what was bound at beginSpriteFrame
  // nullptr and -1 mean "unknown", which makes the first quad of a frame set its program and blend
  // unconditionally.
  const Program* bound = nullptr;
  int blendMode = -1;
};

// A function-local static, so there is one state for the process, built on first use.
GpuState& gs() {
  static GpuState s;
  return s;
}

// Per-vertex data: the corner in target pixels, the image and cell positions, and the sprite's
// drawing constants (the same on its four corners).
constexpr const char* kVertex = R"(
uniform vec2 targetSize;
uniform float yScale;
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 texel;
layout(location = 2) in vec4 look;
layout(location = 3) in vec3 mulIn;
layout(location = 4) in vec3 addIn;
layout(location = 5) in vec2 maskIn;
out vec2 pix;
out vec2 cellPix;
flat out vec4 looks;
flat out vec3 colourMul;
flat out vec3 colourAdd;
flat out vec2 maskParams;
void main() {
  pix = texel.xy;
  cellPix = texel.zw;
  looks = look;
  colourMul = mulIn;
  colourAdd = addIn;
  maskParams = maskIn;
  vec2 ndc = position / targetSize * 2.0 - 1.0;
  gl_Position = vec4(ndc.x, ndc.y * yScale, 0.0, 1.0);
}
)";

// Sampling: a plain texture through the sampler (its size may be padded), or the tiles of a
// large image from an array texture, filtered here across tile borders.
constexpr const char* kFragmentHead = R"(
in vec2 pix;
in vec2 cellPix;
flat in vec4 looks;  // alpha, towards white, by alpha, cross-fade position
flat in vec3 colourMul;
flat in vec3 colourAdd;
flat in vec2 maskParams;  // scale and bias of the mask wipe
out vec4 fragColor;
#if LAYERED
uniform sampler2DArray image;
uniform sampler2DArray maskImage;
uniform sampler2DArray fadeImage;
uniform int tileSize;
uniform int imageTilesX;
uniform int maskTilesX;
uniform ivec2 imageSize;
uniform ivec2 maskSize;
vec4 fetchTile(sampler2DArray s, ivec2 p, ivec2 size, int tilesX) {
  p = clamp(p, ivec2(0), size - 1);
  ivec2 t = p / tileSize;
  return texelFetch(s, ivec3(p - t * tileSize, t.y * tilesX + t.x), 0);
}
vec4 sampleAt(sampler2DArray s, vec2 at, ivec2 size, int tilesX) {
  vec2 q = at - 0.5;
  vec2 base = floor(q);
  vec2 f = q - base;
  ivec2 i = ivec2(base);
  vec4 a = fetchTile(s, i, size, tilesX);
  vec4 b = fetchTile(s, i + ivec2(1, 0), size, tilesX);
  vec4 c = fetchTile(s, i + ivec2(0, 1), size, tilesX);
  vec4 d = fetchTile(s, i + ivec2(1, 1), size, tilesX);
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}
vec4 imageTexel() { return sampleAt(image, pix, imageSize, imageTilesX); }
vec4 fadeTexel() { return sampleAt(fadeImage, pix, imageSize, imageTilesX); }
float maskTexel() { return sampleAt(maskImage, cellPix, maskSize, maskTilesX).r; }
#else
uniform sampler2D image;
uniform sampler2D maskImage;
uniform sampler2D fadeImage;
vec4 imageTexel() { return texture(image, pix / vec2(textureSize(image, 0))); }
vec4 fadeTexel() { return texture(fadeImage, pix / vec2(textureSize(fadeImage, 0))); }
float maskTexel() { return texture(maskImage, cellPix / vec2(textureSize(maskImage, 0))).r; }
#endif
)";

// The colour mode (multiply or add a colour), then what the blend mode needs of the colour
// before the frame-buffer operation: a lerp towards white by 1 - a (multiply, darken) or a
// product with a (screen, lighten, exclusion).
constexpr const char* kFragmentMain = R"(
void main() {
  float alpha = looks.x;
  float towardsWhite = looks.y;
  float byAlpha = looks.z;
  float fade = looks.w;
#if PATH == 3
  vec4 plain = imageTexel();
  fragColor = vec4(plain.rgb, plain.a * alpha);
#else
#if PATH == 2
  vec4 a = imageTexel();
  vec4 b = fadeTexel();
  vec4 c;
  float fadedAlpha = mix(a.a, b.a, fade);
  if (a.a > 0.996 && b.a > 0.996) {
    c = mix(a, b, fade);
  } else if (b.a == 0.0) {
    c = vec4(a.rgb, fadedAlpha);
  } else if (a.a == 0.0) {
    c = vec4(b.rgb, fadedAlpha);
  } else if (a == b) {
    c = a;
  } else {
    float wb = b.a * fade;
    c = vec4(a.rgb + (b.rgb - a.rgb) * (wb / (a.a * (1.0 - fade) + wb)), fadedAlpha);
  }
#else
  vec4 c = imageTexel();
#endif
  c.a *= alpha;
#if PATH == 1
  c.a *= clamp(maskParams.y - maskTexel() * maskParams.x, 0.0, 1.0);
#endif
  vec3 rgb = clamp(c.rgb * colourMul + colourAdd, 0.0, 1.0);
  rgb = mix(rgb, rgb * c.a + (1.0 - c.a), towardsWhite);
  rgb = mix(rgb, rgb * c.a, byAlpha);
  fragColor = vec4(rgb, c.a);
#endif
}
)";

// Prepends the version and the LAYERED and PATH defines to both stages, so the preprocessor picks
// the sampler type and the fragment branch; for example layered with path 2 selects array-texture
// sampling and the cross-fade mixing. The sampler units are fixed here (image 0, mask 1, fade 2)
// to match the units bindImage uses in flush.
Result<void> buildProgram(Program& p, bool layered, int path) {
  std::string defines = std::string("#version 330 core\n#define LAYERED ") + (layered ? "1" : "0") +
                        "\n#define PATH " + std::to_string(path) + "\n";
  auto program = gpu::linkProgram(defines + kVertex, defines + kFragmentHead + kFragmentMain);
  if (!program) return Error{"CreatePixelShader sprite " + program.error()};
  p.program = *program;
  auto at = [&](const char* name) { return gpu::uniform(p.program, name); };
  p.targetSize = at("targetSize");
  p.yScale = at("yScale");
  p.image = at("image");
  p.maskImage = at("maskImage");
  p.fadeImage = at("fadeImage");
  p.imageTilesX = at("imageTilesX");
  p.maskTilesX = at("maskTilesX");
  p.tileSize = at("tileSize");
  p.imageSize = at("imageSize");
  p.maskSize = at("maskSize");
  // The program must be current for the unit assignments; it is unbound again afterwards so
  // building leaves no program in use.
  gpu::useProgram(p.program);
  gpu::setUniform(p.image, 0);
  gpu::setUniform(p.maskImage, 1);
  gpu::setUniform(p.fadeImage, 2);
  gpu::useNoProgram();
  return success();
}

// Builds all eight programs and the vertex stream once per device generation. When the generation
// changes, the old handles belonged to the lost device, so the state is replaced wholesale instead
// of released. On any failure releaseSpritePrograms resets the state, so built stays false and the
// next call tries again.
bool ensurePrograms() {
  GpuState& s = gs();
  if (s.built && s.generation == deviceGeneration()) return true;
  if (s.built) {
    // The device was made anew: the old objects went with it.
    int cap = s.tileCap;
    s = GpuState{};
    s.tileCap = cap;
  }
  for (int layered = 0; layered < 2; ++layered) {
    for (int path = 0; path < kPathCount; ++path) {
      if (!buildProgram(s.programs[layered][path], layered != 0, path)) {
        releaseSpritePrograms();
        return false;
      }
    }
  }
  using gpu::AttributeType;
  // Array position gives the shader location (0 to 5).
  const gpu::VertexAttribute attributes[] = {
      {2, AttributeType::Float, offsetof(Vertex, x)},
      {4, AttributeType::Float, offsetof(Vertex, px)},
      {4, AttributeType::Float, offsetof(Vertex, alpha)},
      {3, AttributeType::Float, offsetof(Vertex, mul)},
      {3, AttributeType::Float, offsetof(Vertex, add)},
      {2, AttributeType::Float, offsetof(Vertex, maskScale)},
  };
  auto stream = gpu::createVertexStream(sizeof(Vertex), attributes, false);
  if (!stream) {
    releaseSpritePrograms();
    return false;
  }
  s.stream = *stream;
  s.built = true;
  s.generation = deviceGeneration();
  return true;
}

// Smallest power of two not below v; v of 1 or less gives 1, and 600 gives 1024.
int nextPow2(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// For example a maximum of 16384 with a test cap of 512 gives 512; a context that reports no
// maximum is treated as 4096.
int effectiveTileSize() {
  int size = textureRules().maxTextureSize;
  if (size <= 0) size = 4096;
  if (gs().tileCap > 0) size = std::min(size, gs().tileCap);
  return size;
}

// Copies the part of the image that a tile covers into a zeroed buffer of the tile's size.
std::vector<uint32_t> tilePixels(const Image& image, const TileLayout& l, int tx, int ty, int width,
                                 int height) {
  std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
  int x0 = tx * l.tileSize, y0 = ty * l.tileSize;
  // At the right and bottom edges only the remainder is copied: a 5000-wide image with tile size
  // 4096 at tx 1 gives x0 4096 and w 904, and the rest of the row stays zero. Rows are copied as 4
  // bytes per pixel.
  int w = std::min(width, image.width - x0), h = std::min(height, image.height - y0);
  for (int y = 0; y < h; ++y) {
    std::memcpy(&out[static_cast<size_t>(y) * width],
                image.pixels + static_cast<size_t>(y0 + y) * image.width + x0,
                static_cast<size_t>(w) * 4);
  }
  return out;
}

}  // namespace

// Pads each side first (to a power of two, or to an even size by adding side & 1, so 801 becomes
// 802), squares if required, then splits only the axes whose padded side exceeds the tile size,
// counting tiles from the unpadded size. Example with power-of-two rules and tile size 4096: 5000
// x 600 pads to 8192 x 1024, giving 2 x 1 tiles and layers of 4096 x 1024.
TileLayout tileLayoutFor(int width, int height) {
  const TextureRules& rules = textureRules();
  TileLayout l;
  l.tileSize = effectiveTileSize();
  auto padded = [&](int side) { return rules.pow2 ? nextPow2(side) : side + (side & 1); };
  int pw = padded(width), ph = padded(height);
  if (rules.square) pw = ph = std::max(pw, ph);
  if (pw > l.tileSize || ph > l.tileSize) {
    l.tilesX = pw > l.tileSize ? (width + l.tileSize - 1) / l.tileSize : 1;
    l.tilesY = ph > l.tileSize ? (height + l.tileSize - 1) / l.tileSize : 1;
  }
  if (l.tiled()) {
    // Tiles are layers of one array texture: every layer has the tile size (or less when the
    // image is narrower along an axis that is not split).
    l.textureWidth = l.tilesX > 1 ? l.tileSize : std::min(pw, l.tileSize);
    l.textureHeight = l.tilesY > 1 ? l.tileSize : std::min(ph, l.tileSize);
  } else {
    l.textureWidth = pw;
    l.textureHeight = ph;
  }
  return l;
}

// Needs a device and built programs. Array textures are made without mip levels; only a plain
// texture gets two levels when a level-1 picture is given. The pixels are written by rewriteImage,
// and the new texture is released again if that fails.
Result<GpuImage> uploadImage(const Image& image, bool forceLayered, const Image* mipLevel1) {
  if (!deviceCreated() || !ensurePrograms()) return Error{"Sprite Create"};
  GpuImage g;
  g.layout = tileLayoutFor(image.width, image.height);
  if (g.layout.tileCount() > kMaxSpriteTiles) {
    return Error{"Sprite Size Over " + std::to_string(g.layout.tilesX) + "," +
                 std::to_string(g.layout.tilesY)};
  }
  g.width = image.width;
  g.height = image.height;
  bool layered = forceLayered || g.layout.tiled();
  if (layered && !g.layout.tiled()) {
    // A small image stored as one layer: the layer is the image itself.
    g.layout.textureWidth = image.width;
    g.layout.textureHeight = image.height;
    // Raising the tile size to cover the image makes the shader's division by tileSize give tile 0
    // for every pixel, so all fetches read layer 0.
    g.layout.tileSize = std::max({g.layout.tileSize, image.width, image.height});
  }
  const TileLayout& l = g.layout;
  auto made = layered ? gpu::createArrayTexture(l.textureWidth, l.textureHeight, l.tileCount())
                      : gpu::createTexture(l.textureWidth, l.textureHeight, gpu::Pixels::Argb32,
                                           nullptr, mipLevel1 != nullptr ? 2 : 1);
  if (!made) return Error{"Sprite Create"};
  g.texture = *made;
  if (auto r = rewriteImage(g, image, mipLevel1); !r) {
    releaseImage(g);
    return Error{r.error()};
  }
  return g;
}

// Fails on an empty image or a size different from the one uploaded. Layers are numbered ty *
// tilesX + tx, the same order the layered shader uses to find a pixel's tile.
Result<void> rewriteImage(GpuImage& g, const Image& image, const Image* mipLevel1) {
  if (g.empty() || image.width != g.width || image.height != g.height) {
    return Error{"Sprite Create"};
  }
  const TileLayout& l = g.layout;
  auto write = [&](const gpu::Region& region, const void* pixels) {
    return gpu::writeTexture(g.texture, region, gpu::Pixels::Argb32, pixels).ok();
  };
  bool ok = true;
  if (g.layered()) {
    for (int ty = 0; ty < l.tilesY; ++ty) {
      for (int tx = 0; tx < l.tilesX; ++tx) {
        std::vector<uint32_t> tile = tilePixels(image, l, tx, ty, l.textureWidth, l.textureHeight);
        gpu::Region layer{0, 0, l.textureWidth, l.textureHeight};
        layer.layer = ty * l.tilesX + tx;
        // write is evaluated before && so every layer is attempted even after an earlier one
        // fails; the failure is reported once at the end.
        ok = write(layer, tile.data()) && ok;
      }
    }
    return ok ? success() : Result<void>{Error{"Sprite Create"}};
  }
  // A plain texture takes the image at its top-left corner; the padding is zero.
  if (l.textureWidth == image.width && l.textureHeight == image.height) {
    ok = write({0, 0, image.width, image.height}, image.pixels);
  } else {
    std::vector<uint32_t> padded = tilePixels(image, l, 0, 0, l.textureWidth, l.textureHeight);
    ok = write({0, 0, l.textureWidth, l.textureHeight}, padded.data());
  }
  // Level 1 is limited to half the texture (at least 1) and to the given picture, and rowLength
  // lets a wider picture be read with its own stride; for a 1024 x 512 texture and a 500 x 300
  // picture the region is 500 x 256.
  if (g.mipmapped() && mipLevel1 != nullptr) {
    gpu::Region level1{0, 0, std::min(mipLevel1->width, std::max(1, l.textureWidth / 2)),
                       std::min(mipLevel1->height, std::max(1, l.textureHeight / 2))};
    level1.level = 1;
    level1.rowLength = mipLevel1->width;
    ok = write(level1, mipLevel1->pixels) && ok;
  }
  return ok ? success() : Result<void>{Error{"Sprite Create"}};
}

void releaseImage(GpuImage& g) {
  gpu::releaseTexture(g.texture);
  // Resets every field, so empty() is true afterwards.
  g = GpuImage{};
}

// The size is checked after power-of-two padding, so 1500 wide with pow2 becomes 2048 and is
// refused where the maximum is 1024. The image keeps the requested size while the layout records
// the padded texture size; the tile size set to the limit keeps the layout untiled.
Result<GpuTarget> createRenderTarget(int width, int height, bool pow2) {
  if (!deviceCreated() || !ensurePrograms()) return Error{"CreateTexture RenderTarget no device"};
  int limit = textureRules().maxTextureSize;
  int tw = pow2 ? nextPow2(width) : width, th = pow2 ? nextPow2(height) : height;
  if (width <= 0 || height <= 0 || tw > limit || th > limit) {
    return Error{"CreateTexture RenderTarget D3DERR_INVALIDCALL"};
  }
  auto made = gpu::createRenderTarget(tw, th, gpu::Format::Rgba8, 0x00000000);
  if (!made) return Error{"GetSurfaceLevel RenderTarget D3DERR_OUTOFVIDEOMEMORY"};
  GpuTarget t;
  t.surface = *made;
  // The image shares the surface's texture; releaseRenderTarget frees both together.
  t.image.texture = t.surface.texture;
  t.image.width = width;
  t.image.height = height;
  t.image.layout.tileSize = limit;
  t.image.layout.textureWidth = tw;
  t.image.layout.textureHeight = th;
  return t;
}

void releaseRenderTarget(GpuTarget& t) {
  // The image is the surface's own texture: it goes with the surface.
  gpu::releaseRenderTarget(t.surface);
  t = GpuTarget{};
}

namespace {

// The frame-buffer operation of each blend mode; the colour pre-processing is in the program.
gpu::Blend blendOf(int mode) {
  // Indexed by blend mode 0..8; anything outside falls back to Alpha, the same mode drawSpriteQuad
  // substitutes (index 1).
  static constexpr gpu::Blend kModes[] = {
      gpu::Blend::Copy,     gpu::Blend::Alpha,    gpu::Blend::Add,
      gpu::Blend::Subtract, gpu::Blend::Multiply, gpu::Blend::Screen,
      gpu::Blend::Lighten,  gpu::Blend::Darken,   gpu::Blend::Exclusion,
  };
  return mode >= 0 && mode <= 8 ? kModes[mode] : gpu::Blend::Alpha;
}

// Compares ids only, so the cache in GpuState must be cleared whenever other code may have changed
// the bindings.
void bindImage(GpuState& s, int unit, const GpuImage& image) {
  if (s.boundTextures[unit] == image.texture.id) return;
  gpu::bindTexture(unit, image.texture);
  s.boundTextures[unit] = image.texture.id;
}

// Draws the queued quads in order: one buffer upload, then per quad only what changed.
void flush() {
  GpuState& s = gs();
  if (s.draws.empty()) return;
  gpu::bindVertexStream(s.stream);
  // One upload for the whole batch; quad k uses vertices 4k to 4k+3 because drawSpriteQuad appends
  // draws and vertices in lockstep.
  gpu::streamVertices(s.stream, s.vertices.data(), s.vertices.size() * sizeof(Vertex));
  int first = 0;
  for (const QueuedDraw& d : s.draws) {
    Program& p = *d.program;
    if (s.bound != &p) {
      gpu::useProgram(p.program);
      s.bound = &p;
    }
    if (p.targetStamp != s.targetStamp) {
      gpu::setUniform2f(p.targetSize, static_cast<float>(s.width), static_cast<float>(s.height));
      gpu::setUniform(p.yScale, s.flipped ? -1.0f : 1.0f);
      p.targetStamp = s.targetStamp;
    }
    if (d.blendMode != s.blendMode) {
      gpu::setBlend(blendOf(d.blendMode));
      s.blendMode = d.blendMode;
    }
    bindImage(s, 0, d.image);
    // Tile uniforms are needed only by layered programs; the plain sampler reads its size from the
    // texture itself.
    if (d.image.layered()) {
      gpu::setUniform(p.tileSize, d.image.layout.tileSize);
      gpu::setUniform(p.imageTilesX, d.image.layout.tilesX);
      gpu::setUniform2i(p.imageSize, d.image.width, d.image.height);
    }
    if (!d.mask.empty()) {
      bindImage(s, 1, d.mask);
      // The mask uniforms are guarded by the image's layering because drawSpriteQuad chooses the
      // mask path only when mask and image are both layered or both plain.
      if (d.image.layered()) {
        gpu::setUniform(p.maskTilesX, d.mask.layout.tilesX);
        gpu::setUniform2i(p.maskSize, d.mask.width, d.mask.height);
      }
    }
    if (!d.fadeTo.empty()) bindImage(s, 2, d.fadeTo);
    // With corners queued as top-left, top-right, bottom-left, bottom-right, the four-vertex strip
    // forms the quad's two triangles.
    gpu::drawVertices(gpu::Primitive::TriangleStrip, first, 4);
    first += 4;
  }
  s.draws.clear();
  s.vertices.clear();
}

}  // namespace

// Flushing first draws the queued quads into the previous target at its size; the stamp bump makes
// each program re-send targetSize and yScale on its next use.
void beginSpriteTarget(int width, int height, bool flipped) {
  GpuState& s = gs();
  flush();
  s.width = width;
  s.height = height;
  s.flipped = flipped;
  ++s.targetStamp;
}

// Records the renderer's current binding so endRenderTarget can return to it; framebuffer 0 (the
// window's own) has rows bottom first, hence flipped and a y scale of -1. If programs cannot be
// built it returns early, and drawSpriteQuad then draws nothing because built is false.
void beginSpriteFrame() {
  GpuState& s = gs();
  if (!ensurePrograms()) return;
  s.outer = gpu::boundTarget();
  beginSpriteTarget(s.outer.width, s.outer.height, s.outer.framebuffer == 0);
  s.bound = nullptr;
  s.blendMode = -1;
  for (unsigned& t : s.boundTextures) t = 0;
}

void beginRenderTarget(const GpuTarget& target) {
  flush();
  // The binding covers the requested image size, so target pixels match image pixels from the
  // texture's top-left corner.
  gpu::bindTarget({target.surface.framebuffer, 0, 0, target.image.width, target.image.height});
  gpu::clear(0x00000000);
  beginSpriteTarget(target.image.width, target.image.height, false);
}

void endRenderTarget() {
  GpuState& s = gs();
  flush();
  gpu::bindTarget(s.outer);
  beginSpriteTarget(s.outer.width, s.outer.height, s.outer.framebuffer == 0);
}

// Leaves blend, textures, program and vertex stream unbound for other drawing, and clears the
// caches so the next frame binds everything again.
void endSpriteFrame() {
  GpuState& s = gs();
  flush();
  gpu::setBlend(gpu::Blend::None);
  gpu::unbindTextures(3);
  gpu::useNoProgram();
  gpu::unbindVertexStream();
  s.bound = nullptr;
  for (unsigned& t : s.boundTextures) t = 0;
}

void drawSpriteQuad(const SpriteQuad& q) {
  GpuState& s = gs();
  if (!s.built || q.image == nullptr || q.image->empty()) return;
  // Skips images whose texture came from an earlier device generation.
  if (q.image->texture.generation != deviceGeneration()) return;
  int mode = q.blendMode >= 0 && q.blendMode <= 8 ? q.blendMode : 1;
  bool layered = q.image->layered();
  // A cross-fade wins over a mask; either is used only when the partner exists and has the same
  // layering as the image, otherwise the quad falls back to plain.
  int path = q.fadeTo != nullptr && !q.fadeTo->empty() && q.fadeTo->layered() == layered ? kFade
             : q.mask != nullptr && !q.mask->empty() && q.mask->layered() == layered     ? kMask
                                                                                         : kPlain;
  // Modes 4 and up (multiply to exclusion) need the shader's towards-white or by-alpha step; with
  // no colour mode and modes 0 to 3, a plain quad uses the simple program. For example screen (5)
  // with no mask stays kPlain with byAlpha 1.
  bool colourWork = q.colourMode == 4 || q.colourMode == 7 || mode >= 4;
  if (path == kPlain && !colourWork) path = kSimple;
  QueuedDraw d{&s.programs[layered ? 1 : 0][path], mode, *q.image, {}, {}};
  if (path == kMask) d.mask = *q.mask;
  if (path == kFade) d.fadeTo = *q.fadeTo;
  s.draws.push_back(d);
  Vertex v{};
  // Red, green and blue bytes of the 0xAARRGGBB colour, scaled to 0..1; the alpha byte is not
  // used.
  float r = ((q.colour >> 16) & 0xFF) / 255.0f, g = ((q.colour >> 8) & 0xFF) / 255.0f,
        b = (q.colour & 0xFF) / 255.0f;
  // With mul at 1 and add left zero by Vertex v{}, the colour step is the identity unless a colour
  // mode is set.
  v.mul[0] = v.mul[1] = v.mul[2] = 1;
  if (q.colourMode == 4) {
    v.mul[0] = r, v.mul[1] = g, v.mul[2] = b;
  } else if (q.colourMode == 7) {
    v.add[0] = r, v.add[1] = g, v.add[2] = b;
  }
  v.alpha = q.alpha;
  v.towardsWhite = mode == 4 || mode == 7 ? 1.0f : 0.0f;
  v.byAlpha = mode == 5 || mode == 6 || mode == 8 ? 1.0f : 0.0f;
  v.fade = q.fade;
  v.maskScale = q.maskScale;
  v.maskBias = q.maskBias;
  // Bit 0 of i is the x side and bit 1 the y side, matching the corner order; with source {64, 32,
  // 100, 50}, i = 3 gives cell pixel (100, 50) and image pixel (164, 82).
  for (int i = 0; i < 4; ++i) {
    float cx = float(i & 1), cy = float(i >> 1);
    v.x = q.corners[i][0];
    v.y = q.corners[i][1];
    v.cx = cx * q.source[2];
    v.cy = cy * q.source[3];
    v.px = q.source[0] + v.cx;
    v.py = q.source[1] + v.cy;
    s.vertices.push_back(v);
  }
}

// Releases the handles, then resets the state (keeping tileCap), which also drops any queued
// quads.
void releaseSpritePrograms() {
  GpuState& s = gs();
  for (auto& row : s.programs) {
    for (Program& p : row) gpu::releaseProgram(p.program);
  }
  gpu::releaseVertexStream(s.stream);
  int cap = s.tileCap;
  s = GpuState{};
  s.tileCap = cap;
}

void setSpriteTileSizeCap(int size) {
  // Read by tileLayoutFor on later uploads; textures already made keep their layout.
  gs().tileCap = size;
}

}  // namespace tsumugi::graphics
