/*
 * A thin OpenGL 3.3 layer over libepoxy. Each texture, target, program and vertex stream records
 * the device generation it was made under. Release functions delete OpenGL names only while the
 * device is open and that generation is current; otherwise they only clear the handle. openDevice
 * starts a new generation, which makes every older object stale at once. Callers need the context
 * current, and many calls leave objects bound in OpenGL state.
 */
#include "graphics/gpu.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "core/text_format.h"

namespace tsumugi::graphics::gpu {
namespace {

// open says whether OpenGL calls are allowed. generationCount rises on every successful
// openDevice.
bool open = false;
uint64_t generationCount = 0;

// Objects of an earlier generation, or any object while the device is closed, count as not live.
bool live(uint64_t generation) {
  return open && generation == generationCount;
}

// Argb32 maps to BGRA byte order. With unsigned bytes, this matches 32-bit ARGB words stored on a
// little-endian machine.
GLenum pixelFormat(Pixels layout) {
  return layout == Pixels::Argb32 ? GL_BGRA : GL_RGBA;
}

GLenum textureKind(const Texture& t) {
  return t.layered() ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
}

// A linear mipmap filter is used only when a second level exists. The max level is levels − 1, so
// a single-level texture is complete without mipmaps.
void setSampling(GLenum kind, int levels) {
  glTexParameteri(kind, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(kind, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(kind, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(kind, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(kind, GL_TEXTURE_MAX_LEVEL, levels - 1);
}

// Each create call checks the size against the driver limit, which is read each time.
Result<void> checkSize(int width, int height) {
  if (!open) return Error{"CreateTexture no device"};
  int most = limit(Limit::MaxTextureSize);
  if (width <= 0 || height <= 0 || width > most || height > most) {
    return Error{
        core::formatText("CreateTexture size %d x %d is outside 1..%d", width, height, most)};
  }
  return success();
}

// Any status not listed, such as an incomplete draw or read buffer, is reported under the general
// name.
const char* framebufferStatusName(GLenum status) {
  switch (status) {
    case GL_FRAMEBUFFER_UNDEFINED:
      return "GL_FRAMEBUFFER_UNDEFINED";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
      return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_UNSUPPORTED:
      return "GL_FRAMEBUFFER_UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
      return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    default:
      return "GL_FRAMEBUFFER_INCOMPLETE";
  }
}

// The status of the framebuffer bound for drawing, with running out of memory while making it
// counted as a failure too.
GLenum completeness() {
  // Reading the error here also clears that flag, so later checks do not see it.
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (GLenum error = glGetError(); error == GL_OUT_OF_MEMORY) status = error;
  return status;
}

// Example: 0x80FF0000 clears to red 1, green 0, blue 0 and alpha 128/255, about 0.502.
void clearColour(uint32_t argb) {
  glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
               (argb & 0xFF) / 255.0f, ((argb >> 24) & 0xFF) / 255.0f);
}

// The log is cut to 1023 characters. A shader that fails to compile is deleted before the error
// returns.
Result<GLuint> compile(GLenum kind, const std::string& source) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    return Error{log};
  }
  return shader;
}

// glGetString gives null when no context is current, which turns into an empty string here.
std::string glString(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

// An empty renderer string means no context. epoxy_gl_version reports major·10 + minor, so 33 is
// 3.3.
Result<void> openDevice() {
  if (glString(GL_RENDERER).empty()) return Error{"CreateDevice no OpenGL context is current"};
  if (epoxy_gl_version() < 33) return Error{"CreateDevice OpenGL 3.3 is not available"};
  open = true;
  ++generationCount;
  return success();
}

// The generation stays the same, but live() is false while the device is closed, so releases only
// clear handles until the next open.
void closeDevice() {
  open = false;
}

bool deviceOpen() {
  return open;
}

uint64_t deviceGeneration() {
  return generationCount;
}

ContextStrings contextStrings() {
  return {glString(GL_RENDERER), glString(GL_VENDOR), glString(GL_VERSION),
          glString(GL_SHADING_LANGUAGE_VERSION)};
}

bool hasExtension(const char* name) {
  return !glString(GL_RENDERER).empty() && epoxy_has_gl_extension(name);
}

// MAX_VIEWPORT_DIMS writes two values, so there are two slots; the height case moves the second
// into place. The video memory query stays 0 without its extension.
int limit(Limit which) {
  GLint v[2] = {0, 0};
  switch (which) {
    case Limit::MaxTextureSize:
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, v);
      break;
    case Limit::MaxTextureUnits:
      glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, v);
      break;
    case Limit::MaxCombinedTextureUnits:
      glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, v);
      break;
    case Limit::MaxVertexUniformVectors:
      glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, v);
      break;
    case Limit::MaxDrawBuffers:
      glGetIntegerv(GL_MAX_DRAW_BUFFERS, v);
      break;
    case Limit::MaxVertexTextureUnits:
      glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, v);
      break;
    case Limit::MaxSamples:
      glGetIntegerv(GL_MAX_SAMPLES, v);
      break;
    case Limit::MaxViewportWidth:
      glGetIntegerv(GL_MAX_VIEWPORT_DIMS, v);
      break;
    case Limit::MaxViewportHeight:
      glGetIntegerv(GL_MAX_VIEWPORT_DIMS, v);
      v[0] = v[1];
      break;
    case Limit::TotalVideoMemoryKb:
      if (hasExtension("GL_NVX_gpu_memory_info")) {
        constexpr GLenum kTotalAvailableKb = 0x9048;
        glGetIntegerv(kTotalAvailableKb, v);
      }
      break;
  }
  return v[0];
}

// levels is clamped to 1..2. The internal format is always RGBA8. Only level 0 gets pixels, and
// level 1 is allocated empty at half size, at least 1. Unpack alignment 1 and row length 0 read
// the rows tightly packed.
Result<Texture> createTexture(int width, int height, Pixels layout, const void* pixels,
                              int levels) {
  if (auto ok = checkSize(width, height); !ok) return Error{ok.error()};
  Texture t;
  t.width = width;
  t.height = height;
  t.levels = std::clamp(levels, 1, 2);
  t.generation = generationCount;
  glGenTextures(1, &t.id);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, pixelFormat(layout), GL_UNSIGNED_BYTE,
               pixels);
  if (t.levels > 1) {
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, std::max(1, width / 2), std::max(1, height / 2), 0,
                 pixelFormat(layout), GL_UNSIGNED_BYTE, nullptr);
  }
  setSampling(GL_TEXTURE_2D, t.levels);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    releaseTexture(t);
    return Error{core::formatText("CreateTexture %d x %d out of memory", width, height)};
  }
  return t;
}

// Layers are checked against the driver limit. The texture has one level, and its contents are
// undefined until written.
Result<Texture> createArrayTexture(int width, int height, int layers) {
  if (auto ok = checkSize(width, height); !ok) return Error{ok.error()};
  GLint most = 0;
  glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &most);
  if (layers <= 0 || layers > most) {
    return Error{core::formatText("CreateTexture %d layers is outside 1..%d", layers, most)};
  }
  Texture t;
  t.width = width;
  t.height = height;
  t.layers = layers;
  t.generation = generationCount;
  glGenTextures(1, &t.id);
  glBindTexture(GL_TEXTURE_2D_ARRAY, t.id);
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, width, height, layers, 0, GL_BGRA,
               GL_UNSIGNED_BYTE, nullptr);
  setSampling(GL_TEXTURE_2D_ARRAY, 1);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    releaseTexture(t);
    return Error{
        core::formatText("CreateTexture %d x %d x %d out of memory", width, height, layers)};
  }
  return t;
}

Result<void> writeTexture(const Texture& t, const Region& r, Pixels layout, const void* pixels) {
  if (t.empty()) return Error{"writeTexture no texture"};
  // Bounds are checked against the size of the chosen level: width 100 at level 1 is 50. The
  // subtraction form x ≤ width − w avoids an int overflow from x + w.
  int levelWidth = std::max(1, t.width >> r.level), levelHeight = std::max(1, t.height >> r.level);
  bool inside = r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 &&
                r.x <= levelWidth - r.width && r.y <= levelHeight - r.height && r.level >= 0 &&
                r.level < t.levels && r.layer >= 0 && r.layer < std::max(1, t.layers);
  if (!inside) {
    return Error{core::formatText("writeTexture %d x %d at %d, %d does not fit a %d x %d texture",
                                  r.width, r.height, r.x, r.y, levelWidth, levelHeight)};
  }
  // An empty region succeeds without touching OpenGL.
  if (r.width == 0 || r.height == 0) return success();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // rowLength lets a sub-rectangle be read out of a wider image. It is set back to 0 afterwards
  // for the other uploads.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, r.rowLength);
  if (t.layered()) {
    glBindTexture(GL_TEXTURE_2D_ARRAY, t.id);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, r.level, r.x, r.y, r.layer, r.width, r.height, 1,
                    pixelFormat(layout), GL_UNSIGNED_BYTE, pixels);
  } else {
    glBindTexture(GL_TEXTURE_2D, t.id);
    glTexSubImage2D(GL_TEXTURE_2D, r.level, r.x, r.y, r.width, r.height, pixelFormat(layout),
                    GL_UNSIGNED_BYTE, pixels);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return success();
}

// Both filters are replaced, and for the minifying filter that includes any mipmap filter.
void setFilter(const Texture& t, Filter filter) {
  if (t.empty()) return;
  GLenum kind = textureKind(t);
  GLint f = filter == Filter::Nearest ? GL_NEAREST : GL_LINEAR;
  glBindTexture(kind, t.id);
  glTexParameteri(kind, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(kind, GL_TEXTURE_MAG_FILTER, f);
}

void releaseTexture(Texture& t) {
  if (t.id != 0 && live(t.generation)) glDeleteTextures(1, &t.id);
  t = Texture{};
}

// The current draw framebuffer is saved and rebound afterwards, so making a target does not move
// rendering. The colour texture is cleared to clearArgb only when the framebuffer is complete. An
// incomplete one is released and its status is returned as the error.
Result<RenderTarget> createRenderTarget(int width, int height, Format format, uint32_t clearArgb) {
  if (auto ok = checkSize(width, height); !ok) return Error{ok.error()};
  RenderTarget r;
  r.width = width;
  r.height = height;
  r.generation = generationCount;
  Texture& t = r.texture;
  t.width = width;
  t.height = height;
  t.generation = generationCount;
  glGenTextures(1, &t.id);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glTexImage2D(GL_TEXTURE_2D, 0, format == Format::Rgb565 ? GL_RGB565 : GL_RGBA8, width, height, 0,
               GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  setSampling(GL_TEXTURE_2D, 1);
  GLint previous = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  glGenFramebuffers(1, &r.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, r.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.id, 0);
  GLenum status = completeness();
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    clearColour(clearArgb);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    releaseRenderTarget(r);
    return Error{framebufferStatusName(status)};
  }
  return r;
}

// Storage is a multisampled renderbuffer with no texture. It is not cleared, and the previous
// framebuffer binding is restored as well.
Result<RenderTarget> createMultisampleTarget(int width, int height, Format format, int samples) {
  if (auto ok = checkSize(width, height); !ok) return Error{ok.error()};
  RenderTarget r;
  r.width = width;
  r.height = height;
  r.generation = generationCount;
  glGenRenderbuffers(1, &r.multisampleBuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, r.multisampleBuffer);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples,
                                   format == Format::Rgb565 ? GL_RGB565 : GL_RGBA8, width, height);
  GLint previous = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  glGenFramebuffers(1, &r.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, r.framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                            r.multisampleBuffer);
  GLenum status = completeness();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    releaseRenderTarget(r);
    return Error{framebufferStatusName(status)};
  }
  return r;
}

// The framebuffer and renderbuffer are deleted here; releaseTexture does its own generation check.
void releaseRenderTarget(RenderTarget& r) {
  if (live(r.generation)) {
    if (r.framebuffer) glDeleteFramebuffers(1, &r.framebuffer);
    if (r.multisampleBuffer) glDeleteRenderbuffers(1, &r.multisampleBuffer);
  }
  releaseTexture(r.texture);
  r = RenderTarget{};
}

// A snapshot of the draw framebuffer and viewport, for bindTarget to restore later.
TargetBinding boundTarget() {
  GLint framebuffer = 0, viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  return {static_cast<unsigned>(framebuffer), viewport[0], viewport[1], viewport[2], viewport[3]};
}

void bindTarget(const TargetBinding& b) {
  glBindFramebuffer(GL_FRAMEBUFFER, b.framebuffer);
  glViewport(b.x, b.y, b.width, b.height);
}

void setViewport(int x, int y, int width, int height) {
  glViewport(x, y, width, height);
}

void clear(uint32_t argb) {
  clearColour(argb);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Corners are given as x0,y0,x1,y1, so reversed coordinates mirror the copy. Afterwards both read
// and draw are bound to the destination.
void blit(unsigned fromFramebuffer, const BlitRect& from, unsigned toFramebuffer,
          const BlitRect& to, Filter filter) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fromFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, toFramebuffer);
  glBlitFramebuffer(from.x0, from.y0, from.x1, from.y1, to.x0, to.y0, to.x1, to.y1,
                    GL_COLOR_BUFFER_BIT, filter == Filter::Nearest ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, toFramebuffer);
}

// Rows come back bottom first as OpenGL gives them. The buffer must hold width·height·4 bytes.
// Only the read binding is reset to 0.
void readPixels(unsigned framebuffer, int width, int height, uint8_t* rgba) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// The shaders can be deleted right after linking; OpenGL keeps attached shaders until the program
// itself is deleted. On any failure nothing is left allocated.
Result<Program> linkProgram(const std::string& vertex, const std::string& fragment) {
  auto vs = compile(GL_VERTEX_SHADER, vertex);
  if (!vs) return Error{vs.error()};
  auto fs = compile(GL_FRAGMENT_SHADER, fragment);
  if (!fs) {
    glDeleteShader(*vs);
    return Error{fs.error()};
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, *vs);
  glAttachShader(program, *fs);
  glLinkProgram(program);
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    glDeleteProgram(program);
    return Error{log};
  }
  return Program{program, generationCount};
}

// An empty program gives −1. OpenGL silently ignores uniform writes to −1, which is also the
// location of a uniform the linker removed.
Uniform uniform(const Program& program, const char* name) {
  return {program.empty() ? -1 : glGetUniformLocation(program.id, name)};
}

void useProgram(const Program& program) {
  glUseProgram(program.id);
}

void useNoProgram() {
  glUseProgram(0);
}

void setUniform(Uniform u, int value) {
  glUniform1i(u.location, value);
}
void setUniform(Uniform u, float value) {
  glUniform1f(u.location, value);
}
void setUniform2f(Uniform u, float x, float y) {
  glUniform2f(u.location, x, y);
}
void setUniform2i(Uniform u, int x, int y) {
  glUniform2i(u.location, x, y);
}
void setUniform4f(Uniform u, float x, float y, float z, float w) {
  glUniform4f(u.location, x, y, z, w);
}
void setUniform4i(Uniform u, int x, int y, int z, int w) {
  glUniform4i(u.location, x, y, z, w);
}

// The program field is reset even when nothing was deleted, so callers can test empty()
// afterwards.
void releaseProgram(Program& program) {
  if (program.id != 0 && live(program.generation)) glDeleteProgram(program.id);
  program = Program{};
}

// The texture kind picks the 2D or array target. Unit 0 is left active afterwards, and an empty
// texture (id 0) unbinds that target.
void bindTexture(int unit, const Texture& texture) {
  if (unit != 0) glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(textureKind(texture), texture.id);
  if (unit != 0) glActiveTexture(GL_TEXTURE0);
}

// Going down to unit 0 leaves unit 0 active. Both the 2D and array targets are cleared on each
// unit.
void unbindTextures(int count) {
  for (int unit = count - 1; unit >= 0; --unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  }
}

// With no attributes, only a vertex array is made, enough for draws that work from gl_VertexID.
// Otherwise the index buffer binding is stored in the vertex array, and each attribute takes its
// position as its location, with its offset into the vertex buffer.
Result<VertexStream> createVertexStream(size_t stride, std::span<const VertexAttribute> attributes,
                                        bool indexed) {
  if (!open) return Error{"CreateVertexBuffer no device"};
  VertexStream s;
  s.stride = stride;
  s.generation = generationCount;
  glGenVertexArrays(1, &s.vertexArray);
  glBindVertexArray(s.vertexArray);
  if (!attributes.empty()) {
    glGenBuffers(1, &s.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
    if (indexed) {
      glGenBuffers(1, &s.indexBuffer);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer);
    }
    for (GLuint i = 0; i < attributes.size(); ++i) {
      const VertexAttribute& a = attributes[i];
      bool bytes = a.type == AttributeType::NormalisedByte;
      glEnableVertexAttribArray(i);
      glVertexAttribPointer(i, a.components, bytes ? GL_UNSIGNED_BYTE : GL_FLOAT,
                            bytes ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(stride),
                            reinterpret_cast<void*>(a.offset));
    }
  }
  glBindVertexArray(0);
  return s;
}

void releaseVertexStream(VertexStream& s) {
  if (live(s.generation)) {
    if (s.vertexArray) glDeleteVertexArrays(1, &s.vertexArray);
    if (s.vertexBuffer) glDeleteBuffers(1, &s.vertexBuffer);
    if (s.indexBuffer) glDeleteBuffers(1, &s.indexBuffer);
  }
  s = VertexStream{};
}

void bindVertexStream(const VertexStream& s) {
  glBindVertexArray(s.vertexArray);
  // The vertex buffer is not part of the vertex array's state: bind it for the uploads.
  if (s.vertexBuffer) glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
}

void unbindVertexStream() {
  glBindVertexArray(0);
}

// This writes to whichever buffer is bound to GL_ARRAY_BUFFER, so bindVertexStream must run first.
// Each call replaces the whole contents.
void streamVertices(const VertexStream&, const void* vertices, size_t bytes) {
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices, GL_STREAM_DRAW);
}

// This writes to the index buffer that the bound vertex array holds.
void streamIndices(const VertexStream&, const uint16_t* indices, size_t count) {
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(uint16_t)), indices,
               GL_STREAM_DRAW);
}

void drawVertices(Primitive primitive, int first, int count) {
  glDrawArrays(primitive == Primitive::TriangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, first,
               count);
}

// Draws triangles from 16-bit indices, starting at the beginning of the bound index buffer.
void drawIndexed(int count) {
  glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr);
}

// None also sets the equation back to add, so the next enable does not start from min, max or
// reverse subtract. Lighten and Darken set only min or max, which ignore the blend factors, so the
// factors are left as they were.
void setBlend(Blend blend) {
  if (blend == Blend::None) {
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    return;
  }
  glEnable(GL_BLEND);
  switch (blend) {
    case Blend::None:
    case Blend::Copy:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ONE, GL_ZERO);
      break;
    case Blend::Alpha:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case Blend::AlphaOver:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case Blend::Add:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case Blend::Subtract:
      glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case Blend::Multiply:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ZERO, GL_SRC_COLOR);
      break;
    case Blend::Screen:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
      break;
    case Blend::Lighten:
      glBlendEquation(GL_MAX);
      break;
    case Blend::Darken:
      glBlendEquation(GL_MIN);
      break;
    case Blend::Exclusion:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR);
      break;
  }
}

// The scissor is in framebuffer coordinates, with rows counted from the bottom.
void setScissor(int x, int y, int width, int height) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, width, height);
}

void clearScissor() {
  glDisable(GL_SCISSOR_TEST);
}

void resetPipelineState() {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DITHER);
  glDisable(GL_MULTISAMPLE);
}

// glGetError returns and clears one error flag per call.
unsigned takeError() {
  return glGetError();
}

// Blocks until every command already issued has finished on the GPU.
void finish() {
  glFinish();
}

}  // namespace tsumugi::graphics::gpu
