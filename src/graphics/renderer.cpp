#include "graphics/renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/text_format.h"
#include "graphics/frame_pacer.h"
#include "platform/clock.h"

namespace tsumugi::graphics {
namespace {

// The largest target or texture side the engine asks for, whatever the context allows.
constexpr int kMaxTargetSide = 16384;
constexpr int kSceneDrawerCount = 5;

struct ScalingProgram {
  GLuint id = 0;
  GLint scene = -1, sceneSize = -1, dest = -1, flipHeight = -1, sharp = -1;
};

struct QuadProgram {
  GLuint id = 0;
  GLint targetSize = -1, yScale = -1, rect = -1, tex = -1, alpha = -1, color = -1, useTexture = -1;
};

struct UiProgram {
  GLuint id = 0;
  GLint windowSize = -1, yScale = -1, tex = -1;
};

struct PatternProgram {
  GLuint id = 0;
  GLint pattern = -1, flipHeight = -1;
};

struct Target {
  GLuint fbo = 0;
  GLuint texture = 0;
  int width = 0;
  int height = 0;
};

struct State {
  bool created = false;
  GLuint emptyVao = 0;
  ScalingProgram scalers[kScalingModeCount];
  QuadProgram quad;
  UiProgram ui;
  PatternProgram patternProgram;
  GLuint uiVao = 0, uiVbo = 0, uiIbo = 0;
  Texture borderPattern;  // tiled over the window's borders; none: black
  Target scene;           // the scene is drawn here
  Target render;          // second scene-size target (motion blur)
  GLuint maskTexture = 0;
  GLuint msFbo = 0, msColor = 0;  // multisampled scene, resolved into `scene`
  int samples = 0;
  int maxSamples = 0;
  Target window;  // rows top first, like the scene
  bool keepWindowPicture = true;
  GLuint lastSceneFbo = 0;
  PresentLayout layout;
  GLenum targetFormat = GL_RGBA8;
  TextureRules rules;
  int pixelShaderMajor = 3;
  SceneDrawer drawers[kSceneDrawerCount];
  std::function<void()> overlay;
  std::function<void()> swap;
  std::function<void(int)> setSwapInterval;
  std::vector<std::pair<std::function<void()>, std::function<void()>>> hooks;
  FramePacer pacer;
  bool softwarePacing = false;
  uint64_t frames = 0;
  std::string presentError;
};

State& st() {
  static State s;
  return s;
}

// Devices made so far; outlives the state, which a release clears.
uint64_t deviceGenerationCount = 0;

std::string glString(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}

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

// A triangle that covers the viewport; the scaling programs work from gl_FragCoord.
constexpr const char* kFullViewportVertex = R"(#version 330 core
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// A rectangle in target pixels (top-left origin, rows top first, so no flip) with texture
// coordinates 0..1 from its top-left corner.
constexpr const char* kQuadVertex = R"(#version 330 core
uniform vec2 targetSize;
uniform float yScale;
uniform vec4 rect;
out vec2 uv;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  uv = corner;
  vec2 p = rect.xy + corner * rect.zw;
  vec2 ndc = p / targetSize * 2.0 - 1.0;
  gl_Position = vec4(ndc.x, ndc.y * yScale, 0.0, 1.0);
}
)";

constexpr const char* kQuadFragment = R"(#version 330 core
uniform sampler2D tex;
uniform float alpha;
uniform vec4 color;
uniform int useTexture;
in vec2 uv;
out vec4 fragColor;
void main() {
  vec4 c = useTexture != 0 ? texture(tex, uv) : color;
  fragColor = vec4(c.rgb, c.a * alpha);
}
)";

// Interface triangles in window pixels, drawn into the window target (rows top first).
constexpr const char* kUiVertex = R"(#version 330 core
uniform vec2 windowSize;
uniform float yScale;
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec4 colour;
out vec2 uv;
out vec4 tint;
void main() {
  uv = texCoord;
  tint = colour;
  vec2 ndc = position / windowSize * 2.0 - 1.0;
  gl_Position = vec4(ndc.x, ndc.y * yScale, 0.0, 1.0);
}
)";

constexpr const char* kUiFragment = R"(#version 330 core
uniform sampler2D tex;
in vec2 uv;
in vec4 tint;
out vec4 fragColor;
void main() { fragColor = tint * texture(tex, uv); }
)";

// The border pattern, tiled from the window's top-left corner; texels are read whole, so the
// pattern keeps its pixels at any window size.
constexpr const char* kPatternFragment = R"(#version 330 core
uniform sampler2D pattern;
uniform int flipHeight;
out vec4 fragColor;
void main() {
  ivec2 size = textureSize(pattern, 0);
  ivec2 p = ivec2(gl_FragCoord.xy);
  if (flipHeight > 0) p.y = flipHeight - 1 - p.y;
  fragColor = vec4(texelFetch(pattern, ivec2(p.x % size.x, p.y % size.y), 0).rgb, 1.0);
}
)";

constexpr const char* kShaderObjectNames[kScalingModeCount] = {"",
                                                               "",
                                                               "",
                                                               "g_pSharpShader",
                                                               "g_pLanczos1Shader",
                                                               "g_pQuadShader",
                                                               "g_pCubicShader",
                                                               "g_pLanczos2Shader"};

Result<void> buildPrograms() {
  State& s = st();
  for (int mode = 1; mode < kScalingModeCount; ++mode) {
    auto program = linkProgram(kFullViewportVertex, scalingFragmentSource(mode));
    if (!program) {
      return Error{std::string("CreatePixelShader ") +
                   (kShaderObjectNames[mode][0] ? kShaderObjectNames[mode] : "g_pPlainShader") +
                   " " + program.error()};
    }
    ScalingProgram& p = s.scalers[mode];
    p.id = *program;
    p.scene = glGetUniformLocation(p.id, "scene");
    p.sceneSize = glGetUniformLocation(p.id, "sceneSize");
    p.dest = glGetUniformLocation(p.id, "dest");
    p.sharp = glGetUniformLocation(p.id, "sharp");
    p.flipHeight = glGetUniformLocation(p.id, "flipHeight");
  }
  auto quad = linkProgram(kQuadVertex, kQuadFragment);
  if (!quad) return Error{"CreatePixelShader quad " + quad.error()};
  s.quad.id = *quad;
  s.quad.targetSize = glGetUniformLocation(s.quad.id, "targetSize");
  s.quad.yScale = glGetUniformLocation(s.quad.id, "yScale");
  s.quad.rect = glGetUniformLocation(s.quad.id, "rect");
  s.quad.tex = glGetUniformLocation(s.quad.id, "tex");
  s.quad.alpha = glGetUniformLocation(s.quad.id, "alpha");
  s.quad.color = glGetUniformLocation(s.quad.id, "color");
  s.quad.useTexture = glGetUniformLocation(s.quad.id, "useTexture");
  auto ui = linkProgram(kUiVertex, kUiFragment);
  if (!ui) return Error{"CreatePixelShader ui " + ui.error()};
  s.ui.id = *ui;
  s.ui.windowSize = glGetUniformLocation(s.ui.id, "windowSize");
  s.ui.yScale = glGetUniformLocation(s.ui.id, "yScale");
  s.ui.tex = glGetUniformLocation(s.ui.id, "tex");
  auto pattern = linkProgram(kFullViewportVertex, kPatternFragment);
  if (!pattern) return Error{"CreatePixelShader pattern " + pattern.error()};
  s.patternProgram.id = *pattern;
  s.patternProgram.pattern = glGetUniformLocation(s.patternProgram.id, "pattern");
  s.patternProgram.flipHeight = glGetUniformLocation(s.patternProgram.id, "flipHeight");
  return success();
}

void deleteTarget(Target& t) {
  if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
  if (t.texture) glDeleteTextures(1, &t.texture);
  t = Target{};
}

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

Result<void> makeTarget(Target& t, int width, int height, GLenum format, const char* name) {
  deleteTarget(t);
  glGenTextures(1, &t.texture);
  glBindTexture(GL_TEXTURE_2D, t.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenFramebuffers(1, &t.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (GLenum error = glGetError(); error == GL_OUT_OF_MEMORY) status = error;
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    deleteTarget(t);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return Error{std::string("CreateTexture ") + name + " " + framebufferStatusName(status)};
  }
  t.width = width;
  t.height = height;
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return success();
}

void deleteMultisample() {
  State& s = st();
  if (s.msFbo) glDeleteFramebuffers(1, &s.msFbo);
  if (s.msColor) glDeleteRenderbuffers(1, &s.msColor);
  s.msFbo = s.msColor = 0;
}

Result<void> makeMultisample(int samples) {
  State& s = st();
  deleteMultisample();
  if (samples <= 0 || s.scene.width == 0) return success();
  glGenRenderbuffers(1, &s.msColor);
  glBindRenderbuffer(GL_RENDERBUFFER, s.msColor);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, s.targetFormat, s.scene.width,
                                   s.scene.height);
  glGenFramebuffers(1, &s.msFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, s.msFbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.msColor);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    deleteMultisample();
    return Error{std::string("CreateMultiSample ") + framebufferStatusName(status)};
  }
  return success();
}

bool sideOk(int side, int limit) {
  return side > 0 && side <= limit;
}

Rgba8Image readFramebuffer(GLuint fbo, int width, int height) {
  Rgba8Image image;
  if (fbo == 0 || width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return image;
}

// Targets are bound with their own size as viewport; the quad program needs that size.
int boundWidth = 0;
int boundHeight = 0;
bool boundFlipped = false;  // the window's own framebuffer: rows bottom first

void bindTarget(GLuint fbo, int width, int height) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, width, height);
  boundWidth = width;
  boundHeight = height;
  boundFlipped = fbo == 0;
}

void drawQuad(float x, float y, float w, float h, float alpha, const float* color, GLuint texture,
              bool blend) {
  State& s = st();
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  glUseProgram(s.quad.id);
  glUniform2f(s.quad.targetSize, static_cast<float>(boundWidth), static_cast<float>(boundHeight));
  glUniform1f(s.quad.yScale, boundFlipped ? -1.0f : 1.0f);
  glUniform4f(s.quad.rect, x, y, w, h);
  glUniform1f(s.quad.alpha, alpha);
  glUniform1i(s.quad.useTexture, texture != 0 ? 1 : 0);
  if (color) glUniform4fv(s.quad.color, 1, color);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(s.quad.tex, 0);
  glBindVertexArray(s.emptyVao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisable(GL_BLEND);
}

}  // namespace

Result<unsigned> linkProgram(const std::string& vertex, const std::string& fragment) {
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
  return program;
}

AdapterStrings adapterStrings() {
  AdapterStrings out;
  out.renderer = glString(GL_RENDERER);
  out.vendor = glString(GL_VENDOR);
  out.version = glString(GL_VERSION);
  out.software = out.renderer.find("llvmpipe") != std::string::npos ||
                 out.renderer.find("softpipe") != std::string::npos ||
                 out.renderer.find("swrast") != std::string::npos;
  if (!out.renderer.empty() && epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
    constexpr GLenum kTotalAvailableKb = 0x9048;
    GLint kb = 0;
    glGetIntegerv(kTotalAvailableKb, &kb);
    out.videoMemoryMB = kb / 1024;
  }
  return out;
}

std::vector<std::string> settingsLines(const DeviceSettings& s) {
  return {
      core::formatText("FullScreen%d FullMode%d WindowWidth%d VSyncWait%d\n", s.fullScreen,
                       s.fullMode, s.windowWidth, s.vsyncWait),
      core::formatText("Resolution%d ScreenAspect%d CacheMaxSize%d LookaHead%d\n", s.resolution,
                       s.screenAspect, s.cacheMaxSizeBytes >> 20, s.lookAhead),
      core::formatText("Interpolation%d TextureMax%d ColorMode%d ColorBlend%d\n", s.interpolation,
                       s.textureMax, s.colorMode, s.colorBlend),
  };
}

Result<DeviceReport> createDevice(DeviceSettings& settings, int refreshRate,
                                  std::function<void(int)> setSwapInterval,
                                  std::function<void()> swap) {
  releaseDevice();
  State& s = st();
  DeviceReport report;
  auto log = [&](std::string line) { report.logLines.push_back(std::move(line)); };
  std::string renderer = glString(GL_RENDERER);
  if (renderer.empty()) return Error{"CreateDevice no OpenGL context is current"};

  // The adapter lines carry the GL strings.
  log("GetAdapterIdentifier\n");
  log(core::formatText("\tDescription %s\n", renderer.c_str()));
  log(core::formatText("\tVendor %s\n", glString(GL_VENDOR).c_str()));
  log(core::formatText("\tVersion %s\n", glString(GL_VERSION).c_str()));
  log(core::formatText("\tShadingLanguage %s\n", glString(GL_SHADING_LANGUAGE_VERSION).c_str()));

  s.targetFormat = settings.colorMode == 1 ? GL_RGB565 : GL_RGBA8;
  log("CheckDeviceType\n");
  log(core::formatText("\tScreenColor %s\n",
                       settings.colorMode == 1 ? "D3DFMT_R5G6B5" : "D3DFMT_X8R8G8B8"));

  GLint maxTexture = 0, maxUnits = 0, maxCombined = 0, maxVertexUniforms = 0, maxDrawBuffers = 0,
        maxVertexUnits = 0, maxViewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &maxUnits);
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &maxCombined);
  glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &maxVertexUniforms);
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDrawBuffers);
  glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &maxVertexUnits);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
  glGetIntegerv(GL_MAX_SAMPLES, &s.maxSamples);
  bool software = adapterStrings().software;
  log("GetDeviceCaps\n");
  log(software ? "\tDeviceType D3DDEVTYPE_SW\n" : "\tDeviceType D3DDEVTYPE_HAL\n");
  log(core::formatText("\tMaxTextureWidth %d\n", maxTexture));
  log(core::formatText("\tMaxTextureHeight %d\n", maxTexture));
  log(core::formatText("\tMaxTextureRepeat %d\n", maxTexture));
  log(core::formatText("\tMaxTextureBlendStages %d\n", maxUnits));
  log(core::formatText("\tMaxSimultaneousTextures %d\n", maxCombined));
  log("\tVertexShaderVersion 3.0\n");
  log(core::formatText("\tMaxVertexShaderConst %d\n", maxVertexUniforms));
  log("\tPixelShaderVersion 3.0\n");
  log(core::formatText("\tNumSimultaneousRTs %d\n", maxDrawBuffers));
  log(core::formatText("\tVertexTextureFilterCaps %d\n", maxVertexUnits));
  log(core::formatText("\tMaxSamples %d\n", s.maxSamples));
  log(core::formatText("\tMaxViewport %d x %d\n", maxViewport[0], maxViewport[1]));

  // Every OpenGL 3.3 context blends with constant factors, takes textures of any size, mipmaps
  // and runs GLSL 3.30 programs, which covers every scaling kernel.
  s.rules.maxTextureSize = std::min(maxTexture, kMaxTargetSide);
  if (settings.textureMax == -1) settings.textureMax = 0;
  if (settings.textureMax > 0) {
    s.rules.maxTextureSize = std::min(settings.textureMax, s.rules.maxTextureSize);
  }
  s.rules.pow2 = settings.texturePow2 != 0;
  s.rules.square = settings.textureSquare != 0;
  s.rules.mipmap = settings.mipMap != 0;
  s.pixelShaderMajor = 3;
  if (settings.pixelShader == 0) s.pixelShaderMajor = 0;
  if (s.pixelShaderMajor == 0) settings.pixelShader = 0;
  // Modes 3 to 6 need shader model 2, mode 7 shader model 3; the replacement is tested too.
  while (settings.interpolation >= kScaleBiLinearSharp &&
         s.pixelShaderMajor < (settings.interpolation == kScaleLanczos2 ? 3 : 2)) {
    report.notices.push_back("画面拡大縮小補間の " +
                             std::string(scalingModeName(settings.interpolation)) +
                             " は未対応の環境です、他の設定で起動します。\n"
                             "(このエラーはゲームの動作には影響ありません)");
    settings.interpolation = kScaleBiLinear;
  }
  if (settings.interpolation < 0 || settings.interpolation >= kScalingModeCount) {
    settings.interpolation = kScaleBiLinear;
  }

  glGenVertexArrays(1, &s.emptyVao);
  if (auto built = buildPrograms(); !built) {
    releaseDevice();
    return Error{built.error()};
  }
  glGenVertexArrays(1, &s.uiVao);
  glGenBuffers(1, &s.uiVbo);
  glGenBuffers(1, &s.uiIbo);
  glBindVertexArray(s.uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, s.uiVbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.uiIbo);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        reinterpret_cast<void*>(offsetof(UiVertex, x)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                        reinterpret_cast<void*>(offsetof(UiVertex, u)));
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                        reinterpret_cast<void*>(offsetof(UiVertex, rgba)));
  glBindVertexArray(0);

  log(core::formatText("CreateContext OpenGL %s D3D_OK\n", glString(GL_VERSION).c_str()));
  for (std::string& line : settingsLines(settings)) log(std::move(line));

  s.swap = std::move(swap);
  s.setSwapInterval = std::move(setSwapInterval);
  s.created = true;
  ++deviceGenerationCount;
  s.frames = 0;
  setVSync(settings.vsyncWait, settings.limitFps, refreshRate);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DITHER);
  glDisable(GL_MULTISAMPLE);
  return report;
}

bool deviceCreated() {
  return st().created;
}

uint64_t deviceGeneration() {
  return deviceGenerationCount;
}

void releaseDevice() {
  State& s = st();
  if (s.created || s.scene.fbo) {
    releaseTargets();
    deleteTarget(s.window);
    for (ScalingProgram& p : s.scalers) {
      if (p.id) glDeleteProgram(p.id);
      p = ScalingProgram{};
    }
    if (s.quad.id) glDeleteProgram(s.quad.id);
    if (s.ui.id) glDeleteProgram(s.ui.id);
    if (s.patternProgram.id) glDeleteProgram(s.patternProgram.id);
    if (s.borderPattern.id) glDeleteTextures(1, &s.borderPattern.id);
    if (s.emptyVao) glDeleteVertexArrays(1, &s.emptyVao);
    if (s.uiVao) glDeleteVertexArrays(1, &s.uiVao);
    if (s.uiVbo) glDeleteBuffers(1, &s.uiVbo);
    if (s.uiIbo) glDeleteBuffers(1, &s.uiIbo);
  }
  // Plugins register their hooks once; they outlive a device re-creation.
  auto hooks = std::move(s.hooks);
  s = State{};
  s.hooks = std::move(hooks);
}

const TextureRules& textureRules() {
  return st().rules;
}
int pixelShaderMajor() {
  return st().pixelShaderMajor;
}

Result<void> createTargets(int width, int height) {
  State& s = st();
  if (!s.created) return Error{"CreateTexture g_pBackTexture no device"};
  if (!sideOk(width, s.rules.maxTextureSize) || !sideOk(height, s.rules.maxTextureSize)) {
    return Error{core::formatText("CreateTexture g_pBackTexture size %d x %d is outside 1..%d",
                                  width, height, s.rules.maxTextureSize)};
  }
  releaseTargets();
  if (auto r = makeTarget(s.scene, width, height, s.targetFormat, "g_pBackTexture"); !r) return r;
  if (auto r = makeTarget(s.render, width, height, s.targetFormat, "g_pRenderTexture"); !r) {
    deleteTarget(s.scene);
    return r;
  }
  glGenTextures(1, &s.maskTexture);
  glBindTexture(GL_TEXTURE_2D, s.maskTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (s.samples > 0) {
    if (auto r = makeMultisample(s.samples); !r) s.samples = 0;
  }
  for (auto& hook : s.hooks) {
    if (hook.second) hook.second();
  }
  return success();
}

void releaseTargets() {
  State& s = st();
  if (s.scene.fbo == 0 && s.render.fbo == 0) return;
  for (auto& hook : s.hooks) {
    if (hook.first) hook.first();
  }
  if (s.maskTexture) glDeleteTextures(1, &s.maskTexture);
  s.maskTexture = 0;
  deleteMultisample();
  deleteTarget(s.render);
  deleteTarget(s.scene);
}

int sceneWidth() {
  return st().scene.width;
}
int sceneHeight() {
  return st().scene.height;
}

void addDeviceHooks(std::function<void()> release, std::function<void()> restore) {
  st().hooks.emplace_back(std::move(release), std::move(restore));
}

PresentLayout choosePresentLayout(const LayoutInput& in) {
  PresentLayout out;
  out.windowWidth = in.windowWidth;
  out.windowHeight = in.windowHeight;
  Rect whole{0, 0, in.windowWidth, in.windowHeight};
  out.mode = in.interpolation;
  if (in.interpolation == kScaleDriver) {
    out.routine = PresentRoutine::Blit;
    out.dest = in.fullScreen && in.fullMode > 1 ? in.fullScreenDest : whole;
  } else if (in.fullScreen && in.fullMode == 0) {
    out.routine = PresentRoutine::Blit;
    out.dest = whole;
  } else if (in.fullScreen) {
    out.dest = in.fullScreenDest;
    out.routine = in.fullMode == 2 ? PresentRoutine::Plain : PresentRoutine::Scaled;
  } else {
    out.dest = whole;
    out.routine = in.windowWidth == in.sceneWidth ? PresentRoutine::Plain : PresentRoutine::Scaled;
  }
  if (out.routine == PresentRoutine::Scaled && out.mode == kScaleNearestNeighbor) {
    out.routine = PresentRoutine::Plain;
  }
  return out;
}

Result<void> setPresentLayout(const PresentLayout& layout) {
  State& s = st();
  if (!s.created) return Error{"choosePresentRoutine no device"};
  if (!sideOk(layout.windowWidth, kMaxTargetSide) || !sideOk(layout.windowHeight, kMaxTargetSide)) {
    return Error{core::formatText("GetBackBuffer g_pBackBuffer size %d x %d", layout.windowWidth,
                                  layout.windowHeight)};
  }
  if (s.keepWindowPicture &&
      (s.window.width != layout.windowWidth || s.window.height != layout.windowHeight)) {
    if (auto r = makeTarget(s.window, layout.windowWidth, layout.windowHeight, s.targetFormat,
                            "g_pBackBuffer");
        !r) {
      return r;
    }
  }
  s.layout = layout;
  return success();
}

const PresentLayout& presentLayout() {
  return st().layout;
}

void setVSync(int vsyncWait, int limitFps, int refreshRate) {
  State& s = st();
  if (s.setSwapInterval) s.setSwapInterval((vsyncWait & 1) ? 1 : 0);
  s.softwarePacing = (vsyncWait & 2) != 0;
  s.pacer.configure(limitFps > 0 ? limitFps : refreshRate);
}

void setSceneDrawer(int effect, SceneDrawer drawer) {
  if (effect >= 0 && effect < kSceneDrawerCount) st().drawers[effect] = std::move(drawer);
}

void setOverlayDrawer(std::function<void()> drawer) {
  st().overlay = std::move(drawer);
}

bool present(int effect, int elapsed, int duration, int parameter) {
  State& s = st();
  if (!s.created || s.scene.fbo == 0 || s.layout.windowWidth == 0 ||
      (s.keepWindowPicture && s.window.fbo == 0)) {
    s.presentError = "present: the device is not ready";
    return false;
  }
  const PresentLayout& l = s.layout;
  const Rect& d = l.dest;
  int windowW = l.windowWidth, windowH = l.windowHeight;
  // Frames go to the window target when its picture must stay readable, else straight to the
  // window's own framebuffer.
  GLuint windowFbo = s.keepWindowPicture ? s.window.fbo : 0;
  // A window exactly the scene's size with no border shows the scene as it is: the scene is
  // then drawn straight into the window and no copy is made.
  bool direct = l.routine == PresentRoutine::Plain && s.msFbo == 0 && d.left == 0 && d.top == 0 &&
                d.width() == s.scene.width && d.height() == s.scene.height &&
                windowW == s.scene.width && windowH == s.scene.height;
  s.lastSceneFbo = direct && windowFbo != 0 ? windowFbo : s.scene.fbo;

  GLuint sceneFbo = direct ? windowFbo : s.msFbo ? s.msFbo : s.scene.fbo;
  bindTarget(sceneFbo, s.scene.width, s.scene.height);
  if (effect < 0 || effect >= kSceneDrawerCount) effect = 0;
  if (s.drawers[effect]) {
    s.drawers[effect](elapsed, duration, parameter);
  } else {
    clearTarget(0xFF000000);
  }
  if (s.msFbo) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.msFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.scene.fbo);
    glBlitFramebuffer(0, 0, s.scene.width, s.scene.height, 0, 0, s.scene.width, s.scene.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }

  // Scaled into the window; the borders are black or show the border pattern.
  bindTarget(windowFbo, windowW, windowH);
  bool flipped = windowFbo == 0;
  bool borders = d.left > 0 || d.top > 0 || d.right < windowW || d.bottom < windowH;
  if (!direct && borders && s.borderPattern.id != 0) {
    glDisable(GL_BLEND);
    glUseProgram(s.patternProgram.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.borderPattern.id);
    glUniform1i(s.patternProgram.pattern, 0);
    glUniform1i(s.patternProgram.flipHeight, flipped ? windowH : 0);
    glBindVertexArray(s.emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  } else if (!direct) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  if (!direct && d.width() > 0 && d.height() > 0) {
    int top = flipped ? windowH - d.top : d.top;
    int bottom = flipped ? windowH - d.bottom : d.bottom;
    if (l.routine == PresentRoutine::Blit) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, s.scene.fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowFbo);
      glBlitFramebuffer(0, 0, s.scene.width, s.scene.height, d.left, top, d.right, bottom,
                        GL_COLOR_BUFFER_BIT, GL_LINEAR);
      glBindFramebuffer(GL_FRAMEBUFFER, windowFbo);
    } else {
      int mode = l.routine == PresentRoutine::Plain ? kScaleNearestNeighbor : l.mode;
      if (mode <= kScaleDriver || mode >= kScalingModeCount) mode = kScaleBiLinear;
      const ScalingProgram& p = s.scalers[mode];
      glViewport(d.left, std::min(top, bottom), d.width(), d.height());
      glUseProgram(p.id);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, s.scene.texture);
      glUniform1i(p.scene, 0);
      glUniform2i(p.sceneSize, s.scene.width, s.scene.height);
      glUniform4i(p.dest, d.left, d.top, d.width(), d.height());
      glUniform1i(p.flipHeight, flipped ? windowH : 0);
      glUniform1f(p.sharp, sharpFactor(d.width(), s.scene.width));
      glBindVertexArray(s.emptyVao);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      glViewport(0, 0, windowW, windowH);
    }
  }
  if (s.overlay) s.overlay();

  // The window target to the window, whose rows run bottom first: the copy flips.
  if (windowFbo != 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, windowFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, windowW, windowH, 0, windowH, windowW, 0, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (GLenum error = glGetError(); error != GL_NO_ERROR) {
    s.presentError = core::formatText("DeviceReset2 GL error 0x%04X", error);
    return false;
  }
  if (s.softwarePacing) s.pacer.wait(platform::timeGetTime, platform::sleepMs);
  if (s.swap) s.swap();
  ++s.frames;
  return true;
}

Result<void> setBorderPattern(int width, int height, const uint8_t* rgba) {
  State& s = st();
  if (!s.created) return Error{"CreatePatternBrush no device"};
  auto made = createTexture(width, height, rgba);
  if (!made) return Error{"CreatePatternBrush " + made.error()};
  if (s.borderPattern.id) glDeleteTextures(1, &s.borderPattern.id);
  s.borderPattern = *made;
  return success();
}

void clearBorderPattern() {
  State& s = st();
  if (s.borderPattern.id) deleteTexture(s.borderPattern);
}

bool borderPatternSet() {
  return st().borderPattern.id != 0;
}

void setKeepWindowPicture(bool keep) {
  State& s = st();
  s.keepWindowPicture = keep;
  if (!keep) {
    deleteTarget(s.window);
  } else if (s.created && s.window.fbo == 0 && s.layout.windowWidth > 0) {
    (void)makeTarget(s.window, s.layout.windowWidth, s.layout.windowHeight, s.targetFormat,
                     "g_pBackBuffer");
  }
}

const std::string& lastPresentError() {
  return st().presentError;
}

uint64_t presentedFrames() {
  return st().frames;
}

bool setMultiSample(int count) {
  State& s = st();
  if (count == s.samples) return true;
  if (count <= 0) {
    deleteMultisample();
    s.samples = 0;
    return true;
  }
  for (int n = std::min(count, s.maxSamples); n >= 1; --n) {
    int previous = s.samples;
    s.samples = n;
    if (s.scene.fbo == 0) return true;
    if (makeMultisample(n)) return true;
    s.samples = previous;
    (void)makeMultisample(previous);
  }
  return false;
}

int multiSample() {
  return st().samples;
}

Rgba8Image readWindow() {
  const State& s = st();
  return readFramebuffer(s.window.fbo, s.window.width, s.window.height);
}

Rgba8Image readScene() {
  const State& s = st();
  return readFramebuffer(s.lastSceneFbo ? s.lastSceneFbo : s.scene.fbo, s.scene.width,
                         s.scene.height);
}

Result<Texture> createTexture(int width, int height, const uint8_t* rgba) {
  const State& s = st();
  if (!s.created) return Error{"CreateTexture no device"};
  if (!sideOk(width, s.rules.maxTextureSize) || !sideOk(height, s.rules.maxTextureSize)) {
    return Error{core::formatText("CreateTexture size %d x %d is outside 1..%d", width, height,
                                  s.rules.maxTextureSize)};
  }
  Texture t;
  t.width = width;
  t.height = height;
  glGenTextures(1, &t.id);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    glDeleteTextures(1, &t.id);
    return Error{core::formatText("CreateTexture %d x %d out of memory", width, height)};
  }
  return t;
}

Result<void> writeTexture(const Texture& t, int x, int y, int width, int height,
                          const uint8_t* rgba) {
  if (t.id == 0) return Error{"writeTexture no texture"};
  if (x < 0 || y < 0 || width < 0 || height < 0 || x > t.width - width || y > t.height - height) {
    return Error{core::formatText("writeTexture %d x %d at %d, %d does not fit a %d x %d texture",
                                  width, height, x, y, t.width, t.height)};
  }
  if (width == 0 || height == 0) return success();
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return success();
}

void deleteTexture(Texture& t) {
  if (t.id) glDeleteTextures(1, &t.id);
  t = Texture{};
}

void drawTexture(const Texture& t, float x, float y, float w, float h, float alpha, bool blend,
                 bool nearest) {
  if (t.id == 0) return;
  glBindTexture(GL_TEXTURE_2D, t.id);
  GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  drawQuad(x, y, w, h, alpha, nullptr, t.id, blend);
}

void fillRect(float x, float y, float w, float h, uint32_t argb) {
  float color[4] = {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                    (argb & 0xFF) / 255.0f, ((argb >> 24) & 0xFF) / 255.0f};
  drawQuad(x, y, w, h, 1.0f, color, 0, true);
}

void clearTarget(uint32_t argb) {
  glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
               (argb & 0xFF) / 255.0f, ((argb >> 24) & 0xFF) / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void beginUi() {
  State& s = st();
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_SCISSOR_TEST);
  glUseProgram(s.ui.id);
  glUniform2f(s.ui.windowSize, static_cast<float>(s.layout.windowWidth),
              static_cast<float>(s.layout.windowHeight));
  glUniform1f(s.ui.yScale, boundFlipped ? -1.0f : 1.0f);
  glUniform1i(s.ui.tex, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(s.uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, s.uiVbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.uiIbo);
}

void drawUiTriangles(const UiVertex* vertices, int vertexCount, const uint16_t* indices,
                     int indexCount, unsigned textureId, const Rect& clip) {
  State& s = st();
  if (vertexCount <= 0 || indexCount <= 0) return;
  int w = clip.width(), h = clip.height();
  if (w <= 0 || h <= 0) return;
  glScissor(clip.left, boundFlipped ? s.layout.windowHeight - clip.bottom : clip.top, w, h);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * sizeof(UiVertex), vertices,
               GL_STREAM_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * sizeof(uint16_t),
               indices, GL_STREAM_DRAW);
  glBindTexture(GL_TEXTURE_2D, textureId);
  glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
}

void endUi() {
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindVertexArray(0);
}

}  // namespace tsumugi::graphics
