/*
 * Holds the single GL device state: the scaling, quad, interface and border-pattern programs; the
 * scene, effect, multisample and window render targets; and the presentation layout. createDevice
 * opens the context, derives texture rules and a supported scaling mode from the settings, and
 * builds the streams and programs. createTargets then makes the scene-size targets, and
 * setPresentLayout makes the window target; present refuses to run until these exist. For each
 * frame, present runs a scene drawer into the scene or multisampled target and scales or copies
 * the result into the window target or the window's framebuffer, drawing the borders. It then runs
 * the overlay, copies the picture to the window flipped, and swaps. Device listeners hear lost
 * before and reset after any change that remakes targets.
 */
#include "graphics/renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>

#include "core/text_format.h"
#include "graphics/frame_pacer.h"
#include "graphics/gpu.h"
#include "platform/clock.h"

namespace tsumugi::graphics {
namespace {

// The largest target or texture side the engine asks for, whatever the context allows.
constexpr int kMaxTargetSide = 16384;
// Number of effect slots in drawers; present falls back to slot 0 for effects outside this range.
constexpr int kSceneDrawerCount = 5;

// One program per scaling mode, indexed by mode. Index 0 is never linked, because buildPrograms
// starts at 1.
struct ScalingProgram {
  gpu::Program program;
  gpu::Uniform scene, sceneSize, dest, flipHeight, sharp;
};

struct QuadProgram {
  gpu::Program program;
  gpu::Uniform targetSize, yScale, rect, tex, alpha, color, useTexture;
};

struct UiProgram {
  gpu::Program program;
  gpu::Uniform windowSize, yScale, tex;
};

struct PatternProgram {
  gpu::Program program;
  gpu::Uniform pattern, flipHeight;
};

// All device state lives in one static instance. releaseDevice frees the GPU objects and then
// assigns a default State, which clears every field, callbacks included.
struct State {
  bool created = false;
  gpu::VertexStream corners;  // no attributes: programs make corners from the vertex number
  ScalingProgram scalers[kScalingModeCount];
  QuadProgram quad;
  UiProgram ui;
  PatternProgram patternProgram;
  gpu::VertexStream uiStream;
  gpu::Texture borderPattern;  // tiled over the window's borders; none: black
  gpu::RenderTarget scene;     // the scene is drawn here
  gpu::RenderTarget render;    // second scene-size target (motion blur)
  gpu::Texture maskTexture;
  gpu::RenderTarget multisampled;  // multisampled scene, resolved into `scene`
  // Requested multisample count; 0 means there is no multisampled target.
  int samples = 0;
  // The context's limit, read in createDevice; changeMultiSample never tries more than this.
  int maxSamples = 0;
  gpu::RenderTarget window;  // rows top first, like the scene
  // While true, frames are composed in the window target so they can be read back. While false,
  // they go straight to framebuffer 0.
  bool keepWindowPicture = true;
  // Framebuffer that received the last presented scene. It is the window target's in direct mode;
  // readScene reads it.
  unsigned lastSceneFramebuffer = 0;
  PresentLayout layout;
  gpu::Format targetFormat = gpu::Format::Rgba8;
  TextureRules rules;
  // 3, or 0 when the settings turn pixel shaders off; createDevice uses it to reject scaling
  // modes.
  int pixelShaderMajor = 3;
  SceneDrawer drawers[kSceneDrawerCount];
  SceneFrame frame;
  // Binding handed to the scene drawers, with flags for the window framebuffer and for the
  // multisampled target.
  DrawerTarget drawerTarget;
  std::function<void()> overlay;
  std::function<void()> swap;
  std::function<void(int)> setSwapInterval;
  FramePacer pacer;
  // Set from the value-2 bit of vsyncWait. While set, present waits on the pacer before swapping.
  bool softwarePacing = false;
  uint64_t frames = 0;
  std::string presentError;
};

State& st() {
  static State s;
  return s;
}

// Listeners outlive device re-creations; their owners add and remove them.
struct Listeners {
  // A std::map keeps ids ordered, so listeners are told in the order they were added. nextId only
  // grows.
  std::map<int, DeviceListener> byId;
  int nextId = 1;
};
Listeners& listeners() {
  static Listeners l;
  return l;
}

// Calls one event member of every listener, skipping listeners whose callback for that event is
// empty.
template <typename Member>
void notify(Member member) {
  // A copy: a listener may remove itself while it is told.
  std::map<int, DeviceListener> now = listeners().byId;
  for (auto& [id, l] : now) {
    if (l.*member) (l.*member)();
  }
}

// Covers the viewport with one triangle built from the vertex ids alone: id 0 gives (-1,-1), id 1
// gives (3,-1) and id 2 gives (-1,3), so no vertex data is read.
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

// Samples the texture when useTexture is set and uses the uniform colour otherwise. alpha scales
// only the alpha channel, so the fade comes from blending.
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

// The vertex colour multiplies the texture sample, so a white texel shows the vertex colour
// itself.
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

// Names used only in link-error messages; a mode with an empty name is reported as g_pPlainShader.
constexpr const char* kShaderObjectNames[kScalingModeCount] = {"",
                                                               "",
                                                               "",
                                                               "g_pSharpShader",
                                                               "g_pLanczos1Shader",
                                                               "g_pQuadShader",
                                                               "g_pCubicShader",
                                                               "g_pLanczos2Shader"};

// Links every scaling program from mode 1 upward, then the quad, interface and pattern programs.
// The first failure returns at once; createDevice then calls releaseDevice, which frees what was
// linked.
Result<void> buildPrograms() {
  State& s = st();
  for (int mode = 1; mode < kScalingModeCount; ++mode) {
    auto program = gpu::linkProgram(kFullViewportVertex, scalingFragmentSource(mode));
    if (!program) {
      return Error{std::string("CreatePixelShader ") +
                   (kShaderObjectNames[mode][0] ? kShaderObjectNames[mode] : "g_pPlainShader") +
                   " " + program.error()};
    }
    ScalingProgram& p = s.scalers[mode];
    p.program = *program;
    p.scene = gpu::uniform(p.program, "scene");
    p.sceneSize = gpu::uniform(p.program, "sceneSize");
    p.dest = gpu::uniform(p.program, "dest");
    p.sharp = gpu::uniform(p.program, "sharp");
    p.flipHeight = gpu::uniform(p.program, "flipHeight");
  }
  auto quad = gpu::linkProgram(kQuadVertex, kQuadFragment);
  if (!quad) return Error{"CreatePixelShader quad " + quad.error()};
  QuadProgram& q = s.quad;
  q.program = *quad;
  q.targetSize = gpu::uniform(q.program, "targetSize");
  q.yScale = gpu::uniform(q.program, "yScale");
  q.rect = gpu::uniform(q.program, "rect");
  q.tex = gpu::uniform(q.program, "tex");
  q.alpha = gpu::uniform(q.program, "alpha");
  q.color = gpu::uniform(q.program, "color");
  q.useTexture = gpu::uniform(q.program, "useTexture");
  auto ui = gpu::linkProgram(kUiVertex, kUiFragment);
  if (!ui) return Error{"CreatePixelShader ui " + ui.error()};
  s.ui.program = *ui;
  s.ui.windowSize = gpu::uniform(s.ui.program, "windowSize");
  s.ui.yScale = gpu::uniform(s.ui.program, "yScale");
  s.ui.tex = gpu::uniform(s.ui.program, "tex");
  auto pattern = gpu::linkProgram(kFullViewportVertex, kPatternFragment);
  if (!pattern) return Error{"CreatePixelShader pattern " + pattern.error()};
  s.patternProgram.program = *pattern;
  s.patternProgram.pattern = gpu::uniform(s.patternProgram.program, "pattern");
  s.patternProgram.flipHeight = gpu::uniform(s.patternProgram.program, "flipHeight");
  return success();
}

Result<void> buildStreams() {
  State& s = st();
  // The corners stream has no stride and no attributes; programs drawn with it read only
  // gl_VertexID.
  auto corners = gpu::createVertexStream(0, {}, false);
  if (!corners) return Error{corners.error()};
  s.corners = *corners;
  const gpu::VertexAttribute ui[] = {
      {2, gpu::AttributeType::Float, offsetof(UiVertex, x)},
      {2, gpu::AttributeType::Float, offsetof(UiVertex, u)},
      {4, gpu::AttributeType::NormalisedByte, offsetof(UiVertex, rgba)},
  };
  // The attributes follow the locations in kUiVertex: position at 0, texture coordinates at 1, and
  // the colour at 2 as normalised bytes.
  auto uiStream = gpu::createVertexStream(sizeof(UiVertex), ui, true);
  if (!uiStream) return Error{uiStream.error()};
  s.uiStream = *uiStream;
  return success();
}

// Releases t first, so after a failure t is left empty. A new target is cleared to opaque black.
Result<void> makeTarget(gpu::RenderTarget& t, int width, int height, gpu::Format format,
                        const char* name) {
  gpu::releaseRenderTarget(t);
  auto made = gpu::createRenderTarget(width, height, format, 0xFF000000);
  if (!made) return Error{std::string("CreateTexture ") + name + " " + made.error()};
  t = *made;
  return success();
}

// Always drops the old multisampled target. Zero samples, or no scene target, leaves none and
// still counts as success; otherwise the size and format follow the scene target.
Result<void> makeMultisample(int samples) {
  State& s = st();
  gpu::releaseRenderTarget(s.multisampled);
  if (samples <= 0 || s.scene.empty()) return success();
  auto made = gpu::createMultisampleTarget(s.scene.width, s.scene.height, s.targetFormat, samples);
  if (!made) return Error{"CreateMultiSample " + made.error()};
  s.multisampled = *made;
  return success();
}

bool sideOk(int side, int limit) {
  return side > 0 && side <= limit;
}

// Returns an empty image for framebuffer 0 or for a non-positive side. Otherwise it uses 4 bytes
// per pixel: 640 x 480 gives 1228800 bytes.
Rgba8Image readFramebuffer(unsigned framebuffer, int width, int height) {
  Rgba8Image image;
  if (framebuffer == 0 || width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  gpu::readPixels(framebuffer, width, height, image.pixels.data());
  return image;
}

// Targets are bound with their own size as viewport; the quad program needs that size.
int boundWidth = 0;
int boundHeight = 0;
bool boundFlipped = false;  // the window's own framebuffer: rows bottom first

// Framebuffer 0 is the window's own, with rows bottom first. drawQuad and beginUi read
// boundFlipped to flip y through yScale -1.
void bindTarget(unsigned framebuffer, int width, int height) {
  gpu::bindTarget({framebuffer, 0, 0, width, height});
  boundWidth = width;
  boundHeight = height;
  boundFlipped = framebuffer == 0;
}

// Draws a rectangle in the bound target's pixels. bindTarget must run first, since the target size
// and the flip come from its globals.
void drawQuad(float x, float y, float w, float h, float alpha, const float* color,
              const gpu::Texture& texture, bool blend) {
  State& s = st();
  const QuadProgram& q = s.quad;
  gpu::setBlend(blend ? gpu::Blend::AlphaOver : gpu::Blend::None);
  gpu::useProgram(q.program);
  gpu::setUniform2f(q.targetSize, static_cast<float>(boundWidth), static_cast<float>(boundHeight));
  gpu::setUniform(q.yScale, boundFlipped ? -1.0f : 1.0f);
  gpu::setUniform4f(q.rect, x, y, w, h);
  gpu::setUniform(q.alpha, alpha);
  // An empty texture selects the colour path. color may be null only with a texture; otherwise the
  // colour uniform keeps its last value.
  gpu::setUniform(q.useTexture, texture.empty() ? 0 : 1);
  if (color) gpu::setUniform4f(q.color, color[0], color[1], color[2], color[3]);
  gpu::bindTexture(0, texture);
  gpu::setUniform(q.tex, 0);
  gpu::bindVertexStream(s.corners);
  gpu::drawVertices(gpu::Primitive::TriangleStrip, 0, 4);
  // Blending is switched off again, so the next draw does not inherit it.
  gpu::setBlend(gpu::Blend::None);
}

// Drops the scene-size targets; the listeners were told before.
void dropTargets() {
  State& s = st();
  gpu::releaseTexture(s.maskTexture);
  gpu::releaseRenderTarget(s.multisampled);
  gpu::releaseRenderTarget(s.render);
  gpu::releaseRenderTarget(s.scene);
}

}  // namespace

AdapterStrings adapterStrings() {
  AdapterStrings out;
  gpu::ContextStrings c = gpu::contextStrings();
  out.renderer = c.renderer;
  out.vendor = c.vendor;
  out.version = c.version;
  // The software flag is a substring match on the renderer string against known
  // software-rasteriser names.
  out.software = out.renderer.find("llvmpipe") != std::string::npos ||
                 out.renderer.find("softpipe") != std::string::npos ||
                 out.renderer.find("swrast") != std::string::npos;
  // Video memory is queried only when there is a renderer string; KB become MB, so 4194304 KB
  // gives 4096.
  if (!out.renderer.empty()) out.videoMemoryMB = gpu::limit(gpu::Limit::TotalVideoMemoryKb) / 1024;
  return out;
}

// CacheMaxSize is logged in MB by shifting right by 20: 268435456 bytes gives 256.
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

// Releases any earlier device first, so listeners hear lost before the new created. settings is
// changed in place to the values actually used, and those are the values logged.
Result<DeviceReport> createDevice(DeviceSettings& settings, int refreshRate,
                                  std::function<void(int)> setSwapInterval,
                                  std::function<void()> swap) {
  releaseDevice();
  State& s = st();
  DeviceReport report;
  auto log = [&](std::string line) { report.logLines.push_back(std::move(line)); };
  if (auto opened = gpu::openDevice(); !opened) return Error{opened.error()};
  gpu::ContextStrings context = gpu::contextStrings();

  // The adapter lines carry the GL strings.
  log("GetAdapterIdentifier\n");
  log(core::formatText("\tDescription %s\n", context.renderer.c_str()));
  log(core::formatText("\tVendor %s\n", context.vendor.c_str()));
  log(core::formatText("\tVersion %s\n", context.version.c_str()));
  log(core::formatText("\tShadingLanguage %s\n", context.shadingLanguage.c_str()));

  // colorMode 1 selects 16-bit RGB565 targets; any other value selects RGBA8.
  s.targetFormat = settings.colorMode == 1 ? gpu::Format::Rgb565 : gpu::Format::Rgba8;
  log("CheckDeviceType\n");
  log(core::formatText("\tScreenColor %s\n",
                       settings.colorMode == 1 ? "D3DFMT_R5G6B5" : "D3DFMT_X8R8G8B8"));

  int maxTexture = gpu::limit(gpu::Limit::MaxTextureSize);
  s.maxSamples = gpu::limit(gpu::Limit::MaxSamples);
  bool software = adapterStrings().software;
  log("GetDeviceCaps\n");
  log(software ? "\tDeviceType D3DDEVTYPE_SW\n" : "\tDeviceType D3DDEVTYPE_HAL\n");
  log(core::formatText("\tMaxTextureWidth %d\n", maxTexture));
  log(core::formatText("\tMaxTextureHeight %d\n", maxTexture));
  log(core::formatText("\tMaxTextureRepeat %d\n", maxTexture));
  log(core::formatText("\tMaxTextureBlendStages %d\n", gpu::limit(gpu::Limit::MaxTextureUnits)));
  log(core::formatText("\tMaxSimultaneousTextures %d\n",
                       gpu::limit(gpu::Limit::MaxCombinedTextureUnits)));
  log("\tVertexShaderVersion 3.0\n");
  log(core::formatText("\tMaxVertexShaderConst %d\n",
                       gpu::limit(gpu::Limit::MaxVertexUniformVectors)));
  log("\tPixelShaderVersion 3.0\n");
  log(core::formatText("\tNumSimultaneousRTs %d\n", gpu::limit(gpu::Limit::MaxDrawBuffers)));
  log(core::formatText("\tVertexTextureFilterCaps %d\n",
                       gpu::limit(gpu::Limit::MaxVertexTextureUnits)));
  log(core::formatText("\tMaxSamples %d\n", s.maxSamples));
  log(core::formatText("\tMaxViewport %d x %d\n", gpu::limit(gpu::Limit::MaxViewportWidth),
                       gpu::limit(gpu::Limit::MaxViewportHeight)));

  // Every OpenGL 3.3 context blends with constant factors, takes textures of any size, mipmaps
  // and runs GLSL 3.30 programs, which covers every scaling kernel.
  s.rules.maxTextureSize = std::min(maxTexture, kMaxTargetSide);
  // textureMax -1 is stored back as 0, meaning no cap beyond the context limit. A positive value
  // lowers maxTextureSize further; with a 16384 limit, a textureMax of 2048 gives 2048.
  if (settings.textureMax == -1) settings.textureMax = 0;
  if (settings.textureMax > 0) {
    s.rules.maxTextureSize = std::min(settings.textureMax, s.rules.maxTextureSize);
  }
  s.rules.pow2 = settings.texturePow2 != 0;
  s.rules.square = settings.textureSquare != 0;
  s.rules.mipmap = settings.mipMap != 0;
  s.pixelShaderMajor = 3;
  // pixelShader 0 sets major 0 and keeps 0 in the settings; any other value leaves major 3.
  if (settings.pixelShader == 0) s.pixelShaderMajor = 0;
  if (s.pixelShaderMajor == 0) settings.pixelShader = 0;
  // Modes 3 to 6 need shader model 2, mode 7 shader model 3; the replacement is tested too.
  while (settings.interpolation >= kScaleBiLinearSharp &&
         s.pixelShaderMajor < (settings.interpolation == kScaleLanczos2 ? 3 : 2)) {
    // One notice is added for each rejected mode, and the loop then re-tests the bilinear
    // replacement.
    report.notices.push_back("画面拡大縮小補間の " +
                             std::string(scalingModeName(settings.interpolation)) +
                             " は未対応の環境です、他の設定で起動します。\n"
                             "(このエラーはゲームの動作には影響ありません)");
    settings.interpolation = kScaleBiLinear;
  }
  // Out-of-range modes, negative ones included, also fall back to bilinear without a notice.
  if (settings.interpolation < 0 || settings.interpolation >= kScalingModeCount) {
    settings.interpolation = kScaleBiLinear;
  }

  // A failure in either build releases everything built so far, together with the opened device.
  if (auto built = buildStreams(); !built) {
    releaseDevice();
    return Error{built.error()};
  }
  if (auto built = buildPrograms(); !built) {
    releaseDevice();
    return Error{built.error()};
  }

  log(core::formatText("CreateContext OpenGL %s D3D_OK\n", context.version.c_str()));
  for (std::string& line : settingsLines(settings)) log(std::move(line));

  s.swap = std::move(swap);
  s.setSwapInterval = std::move(setSwapInterval);
  s.created = true;
  s.frames = 0;
  // setVSync runs after the swap callbacks are stored, because it calls setSwapInterval.
  setVSync(settings.vsyncWait, settings.limitFps, refreshRate);
  gpu::resetPipelineState();
  // Listeners hear created only once the device is fully built; no scene targets exist yet.
  notify(&DeviceListener::created);
  return report;
}

bool deviceCreated() {
  return st().created;
}

uint64_t deviceGeneration() {
  return gpu::deviceGeneration();
}

// With no device open this only resets the state. Listeners hear lost only if a device had been
// created.
void releaseDevice() {
  State& s = st();
  if (s.created) notify(&DeviceListener::lost);
  if (gpu::deviceOpen()) {
    dropTargets();
    gpu::releaseRenderTarget(s.window);
    for (ScalingProgram& p : s.scalers) gpu::releaseProgram(p.program);
    gpu::releaseProgram(s.quad.program);
    gpu::releaseProgram(s.ui.program);
    gpu::releaseProgram(s.patternProgram.program);
    gpu::releaseTexture(s.borderPattern);
    gpu::releaseVertexStream(s.corners);
    gpu::releaseVertexStream(s.uiStream);
    gpu::closeDevice();
  }
  // The default State also clears the layout, drawers, overlay and sample counts, so a new device
  // starts with none of them.
  s = State{};
}

const TextureRules& textureRules() {
  return st().rules;
}
int pixelShaderMajor() {
  return st().pixelShaderMajor;
}

// Both sides must lie within 1..maxTextureSize. With a 4096 limit, 5000 x 600 fails before any
// existing target is released.
Result<void> createTargets(int width, int height) {
  State& s = st();
  if (!s.created) return Error{"CreateTexture g_pBackTexture no device"};
  if (!sideOk(width, s.rules.maxTextureSize) || !sideOk(height, s.rules.maxTextureSize)) {
    return Error{core::formatText("CreateTexture g_pBackTexture size %d x %d is outside 1..%d",
                                  width, height, s.rules.maxTextureSize)};
  }
  // releaseTargets tells listeners lost only if a scene-size target existed.
  releaseTargets();
  if (auto r = makeTarget(s.scene, width, height, s.targetFormat, "g_pBackTexture"); !r) return r;
  if (auto r = makeTarget(s.render, width, height, s.targetFormat, "g_pRenderTexture"); !r) {
    gpu::releaseRenderTarget(s.scene);
    return r;
  }
  // A failed mask texture is not an error; maskTexture just stays empty.
  if (auto mask = gpu::createTexture(width, height, gpu::Pixels::Rgba8, nullptr); mask) {
    s.maskTexture = *mask;
  }
  if (s.samples > 0) {
    // A multisample failure turns multisampling off instead of failing the call.
    if (auto r = makeMultisample(s.samples); !r) s.samples = 0;
  }
  // reset is sent even when no lost came before it, as on the first creation.
  notify(&DeviceListener::reset);
  return success();
}

void releaseTargets() {
  State& s = st();
  if (s.scene.empty() && s.render.empty()) return;
  notify(&DeviceListener::lost);
  dropTargets();
}

int sceneWidth() {
  return st().scene.width;
}
int sceneHeight() {
  return st().scene.height;
}

// Returns the id to pass to removeDeviceListener. Erasing an id that is not present does nothing.
int addDeviceListener(DeviceListener listener) {
  Listeners& l = listeners();
  int id = l.nextId++;
  l.byId.emplace(id, std::move(listener));
  return id;
}

void removeDeviceListener(int id) {
  listeners().byId.erase(id);
}

// Driver interpolation blits, and goes to fullScreenDest only for full screen with fullMode above
// 1. Full screen mode 0 blits to the whole window. Other full-screen modes use fullScreenDest,
// plain for mode 2 and scaled otherwise. A window is plain only when its width equals the scene
// width. Scaled with nearest neighbour becomes plain. For example, a 1280-wide window over a 640
// scene with a smoothing mode is scaled over the whole window.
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
  // A new window size or presentation is where a device would be reset: listeners hear it.
  const bool changed =
      s.layout.windowWidth != 0 &&
      (s.layout.windowWidth != layout.windowWidth || s.layout.windowHeight != layout.windowHeight ||
       s.layout.routine != layout.routine || s.layout.mode != layout.mode);
  if (changed) notify(&DeviceListener::lost);
  // The window target is remade only while it is kept and its size differs. A failure returns
  // before the new layout is stored.
  if (s.keepWindowPicture &&
      (s.window.width != layout.windowWidth || s.window.height != layout.windowHeight)) {
    if (auto r = makeTarget(s.window, layout.windowWidth, layout.windowHeight, s.targetFormat,
                            "g_pBackBuffer");
        !r) {
      return r;
    }
  }
  s.layout = layout;
  if (changed) notify(&DeviceListener::reset);
  return success();
}

const PresentLayout& presentLayout() {
  return st().layout;
}

// The value-1 bit of vsyncWait sets swap interval 1, and the value-2 bit turns on software pacing.
// The pacer runs at limitFps when positive, else at refreshRate: vsyncWait 3 with limitFps 0 at 60
// Hz does both, pacing at 60.
void setVSync(int vsyncWait, int limitFps, int refreshRate) {
  State& s = st();
  if (s.setSwapInterval) s.setSwapInterval((vsyncWait & 1) ? 1 : 0);
  s.softwarePacing = (vsyncWait & 2) != 0;
  s.pacer.configure(limitFps > 0 ? limitFps : refreshRate);
}

// Effects outside the slot range are ignored.
void setSceneDrawer(int effect, SceneDrawer drawer) {
  if (effect >= 0 && effect < kSceneDrawerCount) st().drawers[effect] = std::move(drawer);
}

void setSceneFrame(const SceneFrame& frame) {
  st().frame = frame;
}

const SceneFrame& sceneFrame() {
  return st().frame;
}

const DrawerTarget& drawerTarget() {
  return st().drawerTarget;
}

const gpu::RenderTarget& effectSurface() {
  return st().render;
}

const gpu::Texture& maskTexture() {
  return st().maskTexture;
}

void setOverlayDrawer(std::function<void()> drawer) {
  st().overlay = std::move(drawer);
}

// Returns false with lastPresentError set when the device, scene target, layout or required window
// target is missing, or when GL reports an error after drawing.
bool present(int effect, int elapsed, int duration, int parameter) {
  State& s = st();
  if (!s.created || s.scene.empty() || s.layout.windowWidth == 0 ||
      (s.keepWindowPicture && s.window.empty())) {
    s.presentError = "present: the device is not ready";
    return false;
  }
  const PresentLayout& l = s.layout;
  const Rect& d = l.dest;
  int windowW = l.windowWidth, windowH = l.windowHeight;
  int sceneW = s.scene.width, sceneH = s.scene.height;
  // Frames go to the window target when its picture must stay readable, else straight to the
  // window's own framebuffer.
  unsigned windowFbo = s.keepWindowPicture ? s.window.framebuffer : 0;
  // A window exactly the scene's size with no border shows the scene as it is: the scene is
  // then drawn straight into the window target and no copy is made. Without a window target the
  // scene still goes to the scene target, which read-back (screenshots) needs to hold this frame.
  bool direct = windowFbo != 0 && l.routine == PresentRoutine::Plain && s.multisampled.empty() &&
                d.left == 0 && d.top == 0 && d.width() == sceneW && d.height() == sceneH &&
                windowW == sceneW && windowH == sceneH;
  // readScene uses this to read the frame just drawn, wherever it went.
  s.lastSceneFramebuffer = direct ? windowFbo : s.scene.framebuffer;

  unsigned sceneFbo = direct                    ? windowFbo
                      : !s.multisampled.empty() ? s.multisampled.framebuffer
                                                : s.scene.framebuffer;
  bindTarget(sceneFbo, sceneW, sceneH);
  // The flags tell drawers whether they draw into the bottom-first window framebuffer or into the
  // multisampled target.
  s.drawerTarget = {gpu::boundTarget(), sceneFbo == 0,
                    !s.multisampled.empty() && sceneFbo == s.multisampled.framebuffer};
  // Unknown effects use slot 0, and an empty slot clears the scene to opaque black.
  if (effect < 0 || effect >= kSceneDrawerCount) effect = 0;
  if (s.drawers[effect]) {
    s.drawers[effect](elapsed, duration, parameter);
  } else {
    clearTarget(0xFF000000);
  }
  // The multisampled scene is resolved into the scene target before scaling reads its texture.
  if (!s.multisampled.empty()) {
    gpu::blit(s.multisampled.framebuffer, {0, 0, sceneW, sceneH}, s.scene.framebuffer,
              {0, 0, sceneW, sceneH}, gpu::Filter::Nearest);
  }

  // Scaled into the window; the borders are black or show the border pattern.
  bindTarget(windowFbo, windowW, windowH);
  bool flipped = windowFbo == 0;
  // There are borders when dest leaves any edge of the window uncovered.
  bool borders = d.left > 0 || d.top > 0 || d.right < windowW || d.bottom < windowH;
  if (!direct && borders && !s.borderPattern.empty()) {
    const PatternProgram& p = s.patternProgram;
    gpu::setBlend(gpu::Blend::None);
    gpu::useProgram(p.program);
    gpu::bindTexture(0, s.borderPattern);
    gpu::setUniform(p.pattern, 0);
    // flipHeight makes the pattern tile from the window's top-left even in the bottom-first
    // framebuffer.
    gpu::setUniform(p.flipHeight, flipped ? windowH : 0);
    gpu::bindVertexStream(s.corners);
    gpu::drawVertices(gpu::Primitive::Triangles, 0, 3);
  } else if (!direct) {
    gpu::clear(0xFF000000);
  }
  if (!direct && d.width() > 0 && d.height() > 0) {
    // In framebuffer 0, y runs upward: in a window 720 high, dest top 40 and bottom 680 become 680
    // and 40.
    int top = flipped ? windowH - d.top : d.top;
    int bottom = flipped ? windowH - d.bottom : d.bottom;
    if (l.routine == PresentRoutine::Blit) {
      gpu::blit(s.scene.framebuffer, {0, 0, sceneW, sceneH}, windowFbo,
                {d.left, top, d.right, bottom}, gpu::Filter::Linear);
    } else {
      // Plain draws with nearest neighbour. A mode at or below kScaleDriver, or out of range, uses
      // bilinear.
      int mode = l.routine == PresentRoutine::Plain ? kScaleNearestNeighbor : l.mode;
      if (mode <= kScaleDriver || mode >= kScalingModeCount) mode = kScaleBiLinear;
      const ScalingProgram& p = s.scalers[mode];
      // The viewport is limited to dest, with the lower of the two converted edges as its origin,
      // and is set back to the whole window afterwards.
      gpu::setViewport(d.left, std::min(top, bottom), d.width(), d.height());
      gpu::useProgram(p.program);
      gpu::bindTexture(0, s.scene.texture);
      gpu::setUniform(p.scene, 0);
      gpu::setUniform2i(p.sceneSize, sceneW, sceneH);
      gpu::setUniform4i(p.dest, d.left, d.top, d.width(), d.height());
      gpu::setUniform(p.flipHeight, flipped ? windowH : 0);
      gpu::setUniform(p.sharp, sharpFactor(d.width(), sceneW));
      gpu::bindVertexStream(s.corners);
      gpu::drawVertices(gpu::Primitive::Triangles, 0, 3);
      gpu::setViewport(0, 0, windowW, windowH);
    }
  }
  // The overlay draws into whichever window target or framebuffer is still bound, after the scene
  // and before the copy to the window.
  if (s.overlay) s.overlay();

  // The window target to the window, whose rows run bottom first: the copy flips.
  if (windowFbo != 0) {
    // The destination rows run from windowH down to 0, which turns the top-first rows into the
    // window's bottom-first order.
    gpu::blit(windowFbo, {0, 0, windowW, windowH}, 0, {0, windowH, windowW, 0},
              gpu::Filter::Nearest);
  }
  gpu::bindTarget({0, 0, 0, windowW, windowH});
  // Errors are checked once per frame. On an error there is no pacing, no swap and no frame count.
  if (unsigned error = gpu::takeError(); error != 0) {
    s.presentError = core::formatText("DeviceReset2 GL error 0x%04X", error);
    return false;
  }
  if (s.softwarePacing) s.pacer.wait(platform::timeGetTime, platform::sleepMs);
  if (s.swap) s.swap();
  ++s.frames;
  return true;
}

// The new texture is made before the old one is released, so a failure keeps the previous pattern.
Result<void> setBorderPattern(int width, int height, const uint8_t* rgba) {
  State& s = st();
  if (!s.created) return Error{"CreatePatternBrush no device"};
  if (!sideOk(width, s.rules.maxTextureSize) || !sideOk(height, s.rules.maxTextureSize)) {
    return Error{core::formatText("CreatePatternBrush CreateTexture size %d x %d is outside 1..%d",
                                  width, height, s.rules.maxTextureSize)};
  }
  auto made = gpu::createTexture(width, height, gpu::Pixels::Rgba8, rgba);
  if (!made) return Error{"CreatePatternBrush " + made.error()};
  gpu::releaseTexture(s.borderPattern);
  s.borderPattern = *made;
  return success();
}

void clearBorderPattern() {
  gpu::releaseTexture(st().borderPattern);
}

bool borderPatternSet() {
  return !st().borderPattern.empty();
}

// Turning it on remakes the window target at the layout size only when a device and a layout
// exist. A failure to make it is ignored, and present then reports that the device is not ready.
void setKeepWindowPicture(bool keep) {
  State& s = st();
  s.keepWindowPicture = keep;
  if (!keep) {
    gpu::releaseRenderTarget(s.window);
  } else if (s.created && s.window.empty() && s.layout.windowWidth > 0) {
    (void)makeTarget(s.window, s.layout.windowWidth, s.layout.windowHeight, s.targetFormat,
                     "g_pBackBuffer");
  }
}

// Runs a drawer into the scene target only, with no scaling, overlay or swap. An unknown or empty
// effect falls back to slot 0, which may itself be empty.
void drawScene(int effect, int elapsed, int duration, int parameter) {
  State& s = st();
  if (!s.created || s.scene.empty()) return;
  bindTarget(s.scene.framebuffer, s.scene.width, s.scene.height);
  s.drawerTarget = {gpu::boundTarget(), false, false};
  if (effect < 0 || effect >= kSceneDrawerCount || !s.drawers[effect]) effect = 0;
  if (s.drawers[effect]) s.drawers[effect](elapsed, duration, parameter);
}

const std::string& lastPresentError() {
  return st().presentError;
}

uint64_t presentedFrames() {
  return st().frames;
}

namespace {

// Tries counts from min(count, maxSamples) down to 1 and keeps the first that makes a target:
// count 8 with maxSamples 4 tries 4, 3, 2 and 1. Without a scene target the count is only stored.
// After each failure the previous target is remade before the next try.
bool changeMultiSample(State& s, int count) {
  if (count <= 0) {
    gpu::releaseRenderTarget(s.multisampled);
    s.samples = 0;
    return true;
  }
  for (int n = std::min(count, s.maxSamples); n >= 1; --n) {
    int previous = s.samples;
    s.samples = n;
    if (s.scene.empty()) return true;
    if (makeMultisample(n)) return true;
    s.samples = previous;
    (void)makeMultisample(previous);
  }
  return false;
}

}  // namespace

// The same count returns true at once. Listeners hear lost and reset only when a scene target
// exists.
bool setMultiSample(int count) {
  State& s = st();
  if (count == s.samples) return true;
  // The multisampled target is made anew: listeners hear it as a reset of the device.
  const bool remade = !s.scene.empty();
  if (remade) notify(&DeviceListener::lost);
  const bool ok = changeMultiSample(s, count);
  if (remade) notify(&DeviceListener::reset);
  return ok;
}

int multiSample() {
  return st().samples;
}

Rgba8Image readWindow() {
  const State& s = st();
  return readFramebuffer(s.window.framebuffer, s.window.width, s.window.height);
}

// Falls back to the scene target before the first present has set lastSceneFramebuffer.
Rgba8Image readScene() {
  const State& s = st();
  return readFramebuffer(s.lastSceneFramebuffer ? s.lastSceneFramebuffer : s.scene.framebuffer,
                         s.scene.width, s.scene.height);
}

void drawTexture(const gpu::Texture& t, float x, float y, float w, float h, float alpha, bool blend,
                 bool nearest) {
  if (t.empty()) return;
  gpu::setFilter(t, nearest ? gpu::Filter::Nearest : gpu::Filter::Linear);
  drawQuad(x, y, w, h, alpha, nullptr, t, blend);
}

void fillRect(float x, float y, float w, float h, uint32_t argb) {
  // ARGB is unpacked to normalised RGBA: 0x80FF0000 gives red 1, green 0, blue 0 and alpha
  // 128/255.
  float color[4] = {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                    (argb & 0xFF) / 255.0f, ((argb >> 24) & 0xFF) / 255.0f};
  drawQuad(x, y, w, h, 1.0f, color, gpu::Texture{}, true);
}

void clearTarget(uint32_t argb) {
  gpu::clear(argb);
}

// Sets up interface drawing in window-size coordinates. It takes the flip from the last
// bindTarget, so call it while the window target or framebuffer is bound. endUi undoes the
// scissor, blend and stream.
void beginUi() {
  State& s = st();
  gpu::setBlend(gpu::Blend::AlphaOver);
  gpu::useProgram(s.ui.program);
  gpu::setUniform2f(s.ui.windowSize, static_cast<float>(s.layout.windowWidth),
                    static_cast<float>(s.layout.windowHeight));
  gpu::setUniform(s.ui.yScale, boundFlipped ? -1.0f : 1.0f);
  gpu::setUniform(s.ui.tex, 0);
  gpu::bindVertexStream(s.uiStream);
}

// Needs beginUi first. The clip becomes a scissor, flipped for framebuffer 0: in a window 720
// high, a clip bottom of 700 gives scissor y 20.
void drawUiTriangles(const UiVertex* vertices, int vertexCount, const uint16_t* indices,
                     int indexCount, unsigned textureId, const Rect& clip) {
  State& s = st();
  if (vertexCount <= 0 || indexCount <= 0) return;
  int w = clip.width(), h = clip.height();
  if (w <= 0 || h <= 0) return;
  gpu::setScissor(clip.left, boundFlipped ? s.layout.windowHeight - clip.bottom : clip.top, w, h);
  gpu::streamVertices(s.uiStream, vertices, static_cast<size_t>(vertexCount) * sizeof(UiVertex));
  gpu::streamIndices(s.uiStream, indices, static_cast<size_t>(indexCount));
  gpu::Texture texture;
  texture.id = textureId;
  gpu::bindTexture(0, texture);
  gpu::drawIndexed(indexCount);
}

// Self-contained: it takes the size and flip from whatever target is bound rather than from the
// layout, and it resets the stream and blend afterwards, so it does not depend on beginUi.
void drawTriangleBatch(const gpu::Texture& texture, const UiVertex* vertices, int vertexCount,
                       const uint16_t* indices, int indexCount) {
  State& s = st();
  if (texture.empty() || vertexCount <= 0 || indexCount <= 0) return;
  const gpu::TargetBinding bound = gpu::boundTarget();
  gpu::setBlend(gpu::Blend::AlphaOver);
  gpu::useProgram(s.ui.program);
  gpu::setUniform2f(s.ui.windowSize, static_cast<float>(bound.width),
                    static_cast<float>(bound.height));
  gpu::setUniform(s.ui.yScale, bound.framebuffer == 0 ? -1.0f : 1.0f);
  gpu::setUniform(s.ui.tex, 0);
  gpu::bindVertexStream(s.uiStream);
  gpu::streamVertices(s.uiStream, vertices, static_cast<size_t>(vertexCount) * sizeof(UiVertex));
  gpu::streamIndices(s.uiStream, indices, static_cast<size_t>(indexCount));
  gpu::bindTexture(0, texture);
  gpu::drawIndexed(indexCount);
  gpu::unbindVertexStream();
  gpu::setBlend(gpu::Blend::None);
}

void endUi() {
  gpu::clearScissor();
  gpu::setBlend(gpu::Blend::None);
  gpu::unbindVertexStream();
}

}  // namespace tsumugi::graphics
