// The GPU interface: the typed objects every drawer is built from (textures, array textures,
// render targets, programs, vertex streams of quads and triangles) and the few pieces of
// pipeline state they set (the bound target, blending, scissor, texture units). It is part of
// the renderer library and the only code that issues OpenGL calls: the renderer's present path,
// the sprites, the interface layer, text, transitions and movie frames all draw through it.
// Main thread only, with the window's GL context current.
//
// Objects are small value handles: copying one copies the name, not the GL object. Each
// remembers the device it was made on, and release* deletes it only while that device is open;
// a device opened anew (a new context) left the old objects behind with the old context, so
// their handles are simply dropped.
//
// Rows of textures and targets are stored top row first; a target's y runs down, except for
// the window's own framebuffer (framebuffer 0), whose rows run bottom first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace tsumugi::graphics::gpu {

// The device: opened by the renderer on a current context, closed when it releases everything.
// Opening checks the context (OpenGL 3.3 core) and starts a new generation.
Result<void> openDevice();
void closeDevice();
bool deviceOpen();
// Counts device openings, so that holders of objects see when theirs belong to a device that
// is gone.
uint64_t deviceGeneration();

// What the context says about itself.
struct ContextStrings {
  std::string renderer;
  std::string vendor;
  std::string version;
  std::string shadingLanguage;
};
ContextStrings contextStrings();
bool hasExtension(const char* name);
enum class Limit : uint8_t {
  MaxTextureSize,
  MaxTextureUnits,
  MaxCombinedTextureUnits,
  MaxVertexUniformVectors,
  MaxDrawBuffers,
  MaxVertexTextureUnits,
  MaxSamples,
  MaxViewportWidth,
  MaxViewportHeight,
  TotalVideoMemoryKb,  // 0 where the driver does not say
};
int limit(Limit which);

// How uploaded pixels lie in memory: bytes R, G, B, A, or 32-bit 0xAARRGGBB words.
enum class Pixels : uint8_t { Rgba8, Argb32 };
enum class Filter : uint8_t { Linear, Nearest };
// Storage of a render target's colour.
enum class Format : uint8_t { Rgba8, Rgb565 };

struct Texture {
  unsigned id = 0;
  int width = 0;  // storage size of level 0
  int height = 0;
  int layers = 0;  // 0: a plain texture; n: an array texture of n layers
  int levels = 1;  // mip levels
  uint64_t generation = 0;
  bool empty() const { return id == 0; }
  bool layered() const { return layers > 0; }
};

// A plain texture of `levels` mip levels (1 or 2), clamped at its edges, filtered linearly (and
// between the levels). `pixels` fills level 0 when given; otherwise its contents are undefined
// until written. Sizes must lie in 1..the maximum texture size.
Result<Texture> createTexture(int width, int height, Pixels layout, const void* pixels,
                              int levels = 1);
// An array texture of `layers` layers of width x height, contents undefined until written.
Result<Texture> createArrayTexture(int width, int height, int layers);

// A rectangle of one level of a plain texture, or of one layer of an array texture. The
// source's rows are `rowLength` pixels apart (0: the rectangle's width).
struct Region {
  int x = 0, y = 0, width = 0, height = 0;
  int level = 0;
  int layer = 0;
  int rowLength = 0;
};
// Writes pixels into a region, which must lie inside the texture.
Result<void> writeTexture(const Texture& texture, const Region& region, Pixels layout,
                          const void* pixels);
void setFilter(const Texture& texture, Filter filter);
void releaseTexture(Texture& texture);

// A framebuffer drawing into a texture, or (multisampled) into a buffer that is only resolved
// into another target by a blit.
struct RenderTarget {
  unsigned framebuffer = 0;
  unsigned multisampleBuffer = 0;
  Texture texture;  // empty for a multisampled target
  int width = 0;
  int height = 0;
  uint64_t generation = 0;
  bool empty() const { return framebuffer == 0; }
};
// A target of width x height cleared to `clearArgb`; the bound target is left as it was. The
// error is the framebuffer status that refused it (or GL_OUT_OF_MEMORY).
Result<RenderTarget> createRenderTarget(int width, int height, Format format, uint32_t clearArgb);
Result<RenderTarget> createMultisampleTarget(int width, int height, Format format, int samples);
void releaseRenderTarget(RenderTarget& target);

// Where drawing goes: a framebuffer (0: the window's own) and the viewport within it, in GL's
// bottom-up window coordinates.
struct TargetBinding {
  unsigned framebuffer = 0;
  int x = 0, y = 0, width = 0, height = 0;
};
TargetBinding boundTarget();
void bindTarget(const TargetBinding& binding);
void setViewport(int x, int y, int width, int height);
// Clears the bound target (the scissor, when set, limits it).
void clear(uint32_t argb);

// Copies a rectangle between framebuffers; a rectangle is (x0, y0, x1, y1) in GL's window
// coordinates and may run backwards to flip. Leaves `to` bound.
struct BlitRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
void blit(unsigned fromFramebuffer, const BlitRect& from, unsigned toFramebuffer,
          const BlitRect& to, Filter filter);
// Reads width x height RGBA bytes from the framebuffer's bottom-left corner, in its row order.
void readPixels(unsigned framebuffer, int width, int height, uint8_t* rgba);

struct Program {
  unsigned id = 0;
  uint64_t generation = 0;
  bool empty() const { return id == 0; }
};
struct Uniform {
  int location = -1;
};
// Compiles the two GLSL sources and links them; the error is the compiler's or linker's log.
Result<Program> linkProgram(const std::string& vertex, const std::string& fragment);
Uniform uniform(const Program& program, const char* name);
void useProgram(const Program& program);
void useNoProgram();
// Uniforms of the program in use.
void setUniform(Uniform u, int value);
void setUniform(Uniform u, float value);
void setUniform2f(Uniform u, float x, float y);
void setUniform2i(Uniform u, int x, int y);
void setUniform4f(Uniform u, float x, float y, float z, float w);
void setUniform4i(Uniform u, int x, int y, int z, int w);
void releaseProgram(Program& program);

// Binds a texture (plain or array) to a texture unit; unit 0 stays the active one.
void bindTexture(int unit, const Texture& texture);
// Unbinds both kinds of texture from units 0..count-1.
void unbindTextures(int count);

// Vertex attributes in one interleaved buffer.
enum class AttributeType : uint8_t { Float, NormalisedByte };
struct VertexAttribute {
  int components = 0;
  AttributeType type = AttributeType::Float;
  size_t offset = 0;
};
// Vertices (and, when indexed, 16-bit indices) streamed anew for each batch. A stream without
// attributes serves programs that make their corners from the vertex number.
struct VertexStream {
  unsigned vertexArray = 0;
  unsigned vertexBuffer = 0;
  unsigned indexBuffer = 0;
  size_t stride = 0;
  uint64_t generation = 0;
  bool empty() const { return vertexArray == 0; }
};
Result<VertexStream> createVertexStream(size_t stride, std::span<const VertexAttribute> attributes,
                                        bool indexed);
void releaseVertexStream(VertexStream& stream);
// Binds the stream for the draws that follow.
void bindVertexStream(const VertexStream& stream);
void unbindVertexStream();
// Replaces the bound stream's vertices (and indices).
void streamVertices(const VertexStream& stream, const void* vertices, size_t bytes);
void streamIndices(const VertexStream& stream, const uint16_t* indices, size_t count);
enum class Primitive : uint8_t { Triangles, TriangleStrip };
// Draws from the bound stream: `count` vertices from `first`, or `count` indices.
void drawVertices(Primitive primitive, int first, int count);
void drawIndexed(int count);

// How drawn colour meets the target.
enum class Blend : uint8_t {
  None,       // no blending: the colour replaces the target
  Copy,       // blending on, source replaces the target
  Alpha,      // source over target by source alpha (alpha too)
  AlphaOver,  // colour by source alpha; alpha accumulates towards opaque
  Add,        // target + source x alpha
  Subtract,   // target - source x alpha
  Multiply,   // target x source
  Screen,     // source + target x (1 - source)
  Lighten,    // the larger of each channel
  Darken,     // the smaller of each channel
  Exclusion,  // source x (1 - target) + target x (1 - source)
};
void setBlend(Blend blend);

// Limits drawing and clearing to a rectangle of the bound target (GL's window coordinates).
void setScissor(int x, int y, int width, int height);
void clearScissor();

// The fixed pipeline state every drawer expects: no depth test, culling, dithering or
// multisample rasterisation.
void resetPipelineState();

// The oldest GL error not yet taken (0: none).
unsigned takeError();
// Waits until the GPU has finished everything issued (benchmarks, read-back).
void finish();

}  // namespace tsumugi::graphics::gpu
