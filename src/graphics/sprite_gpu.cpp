#include "graphics/sprite_gpu.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/renderer.h"

namespace tsumugi::graphics {
namespace {

enum Path { kPlain = 0, kMask = 1, kFade = 2, kPathCount = 3 };

struct Program {
  GLuint id = 0;
  GLint targetSize = -1, yScale = -1, corners = -1, source = -1, alpha = -1, colourMul = -1,
        colourAdd = -1, towardsWhite = -1, byAlpha = -1, image = -1, maskImage = -1, fadeImage = -1,
        imageTilesX = -1, maskTilesX = -1, tileSize = -1, imageSize = -1, maskSize = -1,
        maskScale = -1, maskBias = -1, fade = -1;
  int targetStamp = -1;  // the target whose size was last given to this program
};

struct GpuState {
  Program programs[2][kPathCount];  // [layered][path]
  bool built = false;
  uint64_t generation = 0;  // the device the programs belong to
  GLuint vao = 0;
  int tileCap = 0;
  // The target sprites are being drawn into.
  int width = 0, height = 0;
  bool flipped = false;
  int targetStamp = 0;
  GLint outerFramebuffer = 0;
  GLint outerViewport[4] = {0, 0, 0, 0};
  int outerWidth = 0, outerHeight = 0;
  bool outerFlipped = false;
  const Program* bound = nullptr;
  int blendMode = -1;
};

GpuState& gs() {
  static GpuState s;
  return s;
}

constexpr const char* kVertex = R"(
uniform vec2 targetSize;
uniform float yScale;
uniform vec2 corners[4];
uniform vec4 source;
out vec2 pix;
out vec2 cellPix;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  cellPix = corner * source.zw;
  pix = source.xy + cellPix;
  vec2 ndc = corners[gl_VertexID] / targetSize * 2.0 - 1.0;
  gl_Position = vec4(ndc.x, ndc.y * yScale, 0.0, 1.0);
}
)";

// Sampling: a plain texture through the sampler (its size may be padded), or the tiles of a
// large image from an array texture, filtered here across tile borders.
constexpr const char* kFragmentHead = R"(
uniform float alpha;
uniform vec3 colourMul;
uniform vec3 colourAdd;
uniform float towardsWhite;
uniform float byAlpha;
uniform float maskScale;
uniform float maskBias;
uniform float fade;
in vec2 pix;
in vec2 cellPix;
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
  c.a *= clamp(maskBias - maskTexel() * maskScale, 0.0, 1.0);
#endif
  vec3 rgb = clamp(c.rgb * colourMul + colourAdd, 0.0, 1.0);
  rgb = mix(rgb, rgb * c.a + (1.0 - c.a), towardsWhite);
  rgb = mix(rgb, rgb * c.a, byAlpha);
  fragColor = vec4(rgb, c.a);
}
)";

GLuint compileShader(GLenum kind, const std::string& source, std::string& error) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

Result<void> buildProgram(Program& p, bool layered, int path) {
  std::string defines = std::string("#version 330 core\n#define LAYERED ") + (layered ? "1" : "0") +
                        "\n#define PATH " + std::to_string(path) + "\n";
  std::string error;
  GLuint vs = compileShader(GL_VERTEX_SHADER, defines + kVertex, error);
  if (!vs) return Error{"CreatePixelShader sprite " + error};
  GLuint fs = compileShader(GL_FRAGMENT_SHADER, defines + kFragmentHead + kFragmentMain, error);
  if (!fs) {
    glDeleteShader(vs);
    return Error{"CreatePixelShader sprite " + error};
  }
  p.id = glCreateProgram();
  glAttachShader(p.id, vs);
  glAttachShader(p.id, fs);
  glLinkProgram(p.id);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
    glDeleteProgram(p.id);
    p.id = 0;
    return Error{std::string("CreatePixelShader sprite ") + log};
  }
  auto at = [&](const char* name) { return glGetUniformLocation(p.id, name); };
  p.targetSize = at("targetSize");
  p.yScale = at("yScale");
  p.corners = at("corners");
  p.source = at("source");
  p.alpha = at("alpha");
  p.colourMul = at("colourMul");
  p.colourAdd = at("colourAdd");
  p.towardsWhite = at("towardsWhite");
  p.byAlpha = at("byAlpha");
  p.image = at("image");
  p.maskImage = at("maskImage");
  p.fadeImage = at("fadeImage");
  p.imageTilesX = at("imageTilesX");
  p.maskTilesX = at("maskTilesX");
  p.tileSize = at("tileSize");
  p.imageSize = at("imageSize");
  p.maskSize = at("maskSize");
  p.maskScale = at("maskScale");
  p.maskBias = at("maskBias");
  p.fade = at("fade");
  glUseProgram(p.id);
  glUniform1i(p.image, 0);
  glUniform1i(p.maskImage, 1);
  glUniform1i(p.fadeImage, 2);
  glUseProgram(0);
  return success();
}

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
  glGenVertexArrays(1, &s.vao);
  s.built = true;
  s.generation = deviceGeneration();
  return true;
}

int nextPow2(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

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
  int w = std::min(width, image.width - x0), h = std::min(height, image.height - y0);
  for (int y = 0; y < h; ++y) {
    std::memcpy(&out[static_cast<size_t>(y) * width],
                image.pixels + static_cast<size_t>(y0 + y) * image.width + x0,
                static_cast<size_t>(w) * 4);
  }
  return out;
}

void setFilters(GLenum kind, bool mipmapped) {
  glTexParameteri(kind, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(kind, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(kind, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(kind, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(kind, GL_TEXTURE_MAX_LEVEL, mipmapped ? 1 : 0);
}

}  // namespace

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
  g.layered = layered;
  if (layered && !g.layout.tiled()) {
    // A small image stored as one layer: the layer is the image itself.
    g.layout.textureWidth = image.width;
    g.layout.textureHeight = image.height;
    g.layout.tileSize = std::max({g.layout.tileSize, image.width, image.height});
  }
  g.mipmapped = !layered && mipLevel1 != nullptr;
  g.generation = deviceGeneration();
  glGenTextures(1, &g.texture);
  GLenum kind = layered ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  glBindTexture(kind, g.texture);
  if (layered) {
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, g.layout.textureWidth, g.layout.textureHeight,
                 g.layout.tileCount(), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, g.layout.textureWidth, g.layout.textureHeight, 0,
                 GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    if (g.mipmapped) {
      glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, std::max(1, g.layout.textureWidth / 2),
                   std::max(1, g.layout.textureHeight / 2), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
  }
  setFilters(kind, g.mipmapped);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    releaseImage(g);
    return Error{"Sprite Create"};
  }
  if (auto r = rewriteImage(g, image, mipLevel1); !r) {
    releaseImage(g);
    return Error{r.error()};
  }
  return g;
}

Result<void> rewriteImage(GpuImage& g, const Image& image, const Image* mipLevel1) {
  if (g.texture == 0 || image.width != g.width || image.height != g.height) {
    return Error{"Sprite Create"};
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  const TileLayout& l = g.layout;
  if (g.layered) {
    glBindTexture(GL_TEXTURE_2D_ARRAY, g.texture);
    for (int ty = 0; ty < l.tilesY; ++ty) {
      for (int tx = 0; tx < l.tilesX; ++tx) {
        std::vector<uint32_t> tile = tilePixels(image, l, tx, ty, l.textureWidth, l.textureHeight);
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, ty * l.tilesX + tx, l.textureWidth,
                        l.textureHeight, 1, GL_BGRA, GL_UNSIGNED_BYTE, tile.data());
      }
    }
    return success();
  }
  // A plain texture takes the image at its top-left corner; the padding is zero.
  glBindTexture(GL_TEXTURE_2D, g.texture);
  if (l.textureWidth == image.width && l.textureHeight == image.height) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_BGRA, GL_UNSIGNED_BYTE,
                    image.pixels);
  } else {
    std::vector<uint32_t> padded = tilePixels(image, l, 0, 0, l.textureWidth, l.textureHeight);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, l.textureWidth, l.textureHeight, GL_BGRA,
                    GL_UNSIGNED_BYTE, padded.data());
  }
  if (g.mipmapped && mipLevel1 != nullptr) {
    int w = std::min(mipLevel1->width, std::max(1, l.textureWidth / 2));
    int h = std::min(mipLevel1->height, std::max(1, l.textureHeight / 2));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, mipLevel1->width);
    glTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, mipLevel1->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  return success();
}

void releaseImage(GpuImage& g) {
  if (g.texture != 0 && deviceCreated() && g.generation == deviceGeneration()) {
    glDeleteTextures(1, &g.texture);
  }
  g = GpuImage{};
}

Result<GpuTarget> createRenderTarget(int width, int height, bool pow2) {
  if (!deviceCreated() || !ensurePrograms()) return Error{"CreateTexture RenderTarget no device"};
  int limit = textureRules().maxTextureSize;
  int tw = pow2 ? nextPow2(width) : width, th = pow2 ? nextPow2(height) : height;
  if (width <= 0 || height <= 0 || tw > limit || th > limit) {
    return Error{"CreateTexture RenderTarget D3DERR_INVALIDCALL"};
  }
  GpuTarget t;
  t.image.width = width;
  t.image.height = height;
  t.image.layout.tileSize = limit;
  t.image.layout.textureWidth = tw;
  t.image.layout.textureHeight = th;
  t.image.generation = deviceGeneration();
  glGenTextures(1, &t.image.texture);
  glBindTexture(GL_TEXTURE_2D, t.image.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  setFilters(GL_TEXTURE_2D, false);
  glGenFramebuffers(1, &t.framebuffer);
  GLint previous = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.image.texture, 0);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() == GL_OUT_OF_MEMORY) {
    releaseRenderTarget(t);
    return Error{"GetSurfaceLevel RenderTarget D3DERR_OUTOFVIDEOMEMORY"};
  }
  return t;
}

void releaseRenderTarget(GpuTarget& t) {
  if (t.framebuffer != 0 && deviceCreated() && t.image.generation == deviceGeneration()) {
    glDeleteFramebuffers(1, &t.framebuffer);
  }
  t.framebuffer = 0;
  releaseImage(t.image);
}

void beginSpriteTarget(int width, int height, bool flipped) {
  GpuState& s = gs();
  s.width = width;
  s.height = height;
  s.flipped = flipped;
  ++s.targetStamp;
}

void beginSpriteFrame() {
  GpuState& s = gs();
  if (!ensurePrograms()) return;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.outerFramebuffer);
  glGetIntegerv(GL_VIEWPORT, s.outerViewport);
  s.outerWidth = s.outerViewport[2];
  s.outerHeight = s.outerViewport[3];
  s.outerFlipped = s.outerFramebuffer == 0;
  beginSpriteTarget(s.outerWidth, s.outerHeight, s.outerFlipped);
  s.bound = nullptr;
  s.blendMode = -1;
  glEnable(GL_BLEND);
  glBindVertexArray(s.vao);
}

void beginRenderTarget(const GpuTarget& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, target.image.width, target.image.height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  beginSpriteTarget(target.image.width, target.image.height, false);
}

void endRenderTarget() {
  GpuState& s = gs();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(s.outerFramebuffer));
  glViewport(s.outerViewport[0], s.outerViewport[1], s.outerViewport[2], s.outerViewport[3]);
  beginSpriteTarget(s.outerWidth, s.outerHeight, s.outerFlipped);
}

void endSpriteFrame() {
  GpuState& s = gs();
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  for (int unit : {2, 1, 0}) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  }
  glUseProgram(0);
  glBindVertexArray(0);
  s.bound = nullptr;
}

namespace {

// The frame-buffer operation of each blend mode; the colour pre-processing is in the program.
void setBlend(int mode) {
  switch (mode) {
    case 0:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ONE, GL_ZERO);
      break;
    case 2:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case 3:
      glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case 4:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ZERO, GL_SRC_COLOR);
      break;
    case 5:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
      break;
    case 6:
      glBlendEquation(GL_MAX);
      break;
    case 7:
      glBlendEquation(GL_MIN);
      break;
    case 8:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR);
      break;
    default:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
  }
}

void bindImage(int unit, const GpuImage* image) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(image->layered ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, image->texture);
}

}  // namespace

void drawSpriteQuad(const SpriteQuad& q) {
  GpuState& s = gs();
  if (!s.built || q.image == nullptr || q.image->empty()) return;
  if (q.image->generation != deviceGeneration()) return;
  int path = q.fadeTo != nullptr && !q.fadeTo->empty() ? kFade
             : q.mask != nullptr && !q.mask->empty()   ? kMask
                                                       : kPlain;
  bool layered = q.image->layered;
  if (path == kFade && q.fadeTo->layered != layered) path = kPlain;
  if (path == kMask && q.mask->layered != layered) path = kPlain;
  Program& p = s.programs[layered ? 1 : 0][path];
  if (s.bound != &p) {
    glUseProgram(p.id);
    s.bound = &p;
  }
  if (p.targetStamp != s.targetStamp) {
    glUniform2f(p.targetSize, static_cast<float>(s.width), static_cast<float>(s.height));
    glUniform1f(p.yScale, s.flipped ? -1.0f : 1.0f);
    p.targetStamp = s.targetStamp;
  }
  int mode = q.blendMode >= 0 && q.blendMode <= 8 ? q.blendMode : 1;
  if (mode != s.blendMode) {
    setBlend(mode);
    s.blendMode = mode;
  }
  glUniform2fv(p.corners, 4, &q.corners[0][0]);
  glUniform4fv(p.source, 1, q.source);
  glUniform1f(p.alpha, q.alpha);
  float r = ((q.colour >> 16) & 0xFF) / 255.0f, g = ((q.colour >> 8) & 0xFF) / 255.0f,
        b = (q.colour & 0xFF) / 255.0f;
  if (q.colourMode == 4) {
    glUniform3f(p.colourMul, r, g, b);
    glUniform3f(p.colourAdd, 0, 0, 0);
  } else if (q.colourMode == 7) {
    glUniform3f(p.colourMul, 1, 1, 1);
    glUniform3f(p.colourAdd, r, g, b);
  } else {
    glUniform3f(p.colourMul, 1, 1, 1);
    glUniform3f(p.colourAdd, 0, 0, 0);
  }
  glUniform1f(p.towardsWhite, mode == 4 || mode == 7 ? 1.0f : 0.0f);
  glUniform1f(p.byAlpha, mode == 5 || mode == 6 || mode == 8 ? 1.0f : 0.0f);
  bindImage(0, q.image);
  if (layered) {
    glUniform1i(p.tileSize, q.image->layout.tileSize);
    glUniform1i(p.imageTilesX, q.image->layout.tilesX);
    glUniform2i(p.imageSize, q.image->width, q.image->height);
  }
  if (path == kMask) {
    bindImage(1, q.mask);
    glUniform1f(p.maskScale, q.maskScale);
    glUniform1f(p.maskBias, q.maskBias);
    if (layered) {
      glUniform1i(p.maskTilesX, q.mask->layout.tilesX);
      glUniform2i(p.maskSize, q.mask->width, q.mask->height);
    }
  } else if (path == kFade) {
    bindImage(2, q.fadeTo);
    glUniform1f(p.fade, q.fade);
  }
  if (path != kPlain) glActiveTexture(GL_TEXTURE0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void releaseSpritePrograms() {
  GpuState& s = gs();
  if (deviceCreated() && s.generation == deviceGeneration()) {
    for (auto& row : s.programs) {
      for (Program& p : row) {
        if (p.id) glDeleteProgram(p.id);
      }
    }
    if (s.vao) glDeleteVertexArrays(1, &s.vao);
  }
  int cap = s.tileCap;
  s = GpuState{};
  s.tileCap = cap;
}

void setSpriteTileSizeCap(int size) {
  gs().tileCap = size;
}

}  // namespace tsumugi::graphics
