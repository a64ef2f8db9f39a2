// The renderer: the scene target (a framebuffer at the scene size that every drawer renders
// into), the second scene-size target and the mask texture that effects use, the window target
// (a framebuffer at the window size holding exactly what the window shows, so that it can be
// read back at any time), the scaling programs, the optional multisampled scene, and the present
// path: draw the scene, scale it into the window target with the chosen filter, draw the
// interface layer on top, copy to the window and swap, paced by vertical sync or the software
// pacer. It draws through the GPU interface (gpu.h), which with it makes the renderer library.
//
// Rows of the scene target, the window target and every texture are stored top row first, so
// game y indexes rows directly and read-back needs no flip; y is flipped once, in the copy of
// the window target to GL's bottom-up window. A window exactly the scene's size gets the scene
// drawn straight into the window target.
//
// Called by the window code (creation, layout, present), the frame commands, the sprite and
// interface drawers. Main thread only; the GL context must be current.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/gpu.h"
#include "graphics/scaling.h"
#include "platform/result.h"

namespace tsumugi::graphics {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// The graphics settings the renderer reads and, where the machine cannot honour them,
// overrides (the caller stores the overridden values back).
struct DeviceSettings {
  int interpolation = 0;
  int vsyncWait = 1;  // bit 0: swap interval 1; bit 1: software pacing
  int limitFps = 0;
  int colorMode = 0;  // 0: 32-bit targets, 1: 16-bit (RGB565) targets
  int colorBlend = 1;
  int pixelShader = 1;
  int vertexShader = 1;
  int textureMax = -1;
  int texturePow2 = 0;
  int textureSquare = 0;
  int mipMap = 0;
  // Only reported in the settings lines.
  int fullScreen = 0;
  int fullMode = 0;
  int windowWidth = 0;
  int resolution = 0;
  int screenAspect = 0;
  int cacheMaxSizeBytes = 0;
  int lookAhead = 0;
};

// What device creation found and decided.
struct DeviceReport {
  std::vector<std::string> logLines;  // for "Information.txt", each ending in '\n' (UTF-8)
  std::vector<std::string> notices;   // UTF-8 texts the player is shown (overridden settings)
};

// The effective texture rules after creation.
struct TextureRules {
  int maxTextureSize = 0;  // effective maximum texture width and height
  bool pow2 = false;
  bool square = false;
  bool mipmap = false;
};

// What the current context says about the adapter (the context must be current).
struct AdapterStrings {
  std::string renderer;
  std::string vendor;
  std::string version;
  int videoMemoryMB = 0;  // from the driver's memory query, 0 when it has none
  bool software = false;  // llvmpipe, softpipe, swrast
};
AdapterStrings adapterStrings();

// The three settings lines written after device creation (also by `screen` when the launch
// dialog ended the game).
std::vector<std::string> settingsLines(const DeviceSettings& s);

// Queries the context, logs its capabilities, overrides settings it cannot honour, compiles the
// programs. `refreshRate` is the display's rate (0 when unknown). `swap` presents the default
// framebuffer. Fails with a message naming the step that failed.
Result<DeviceReport> createDevice(DeviceSettings& settings, int refreshRate,
                                  std::function<void(int swapInterval)> setSwapInterval,
                                  std::function<void()> swap);
bool deviceCreated();
// Counts device creations, so that holders of GPU objects see when theirs belong to a device
// that is gone (the GPU interface's count).
uint64_t deviceGeneration();
// Releases every GPU object (the context itself belongs to the window).
void releaseDevice();

const TextureRules& textureRules();
int pixelShaderMajor();

// Creates (or re-creates for a new size) the scene-size targets, then runs the restore hooks.
Result<void> createTargets(int sceneWidth, int sceneHeight);
// Releases the scene-size targets after running the release hooks.
void releaseTargets();
int sceneWidth();
int sceneHeight();

// Code outside the engine's own drawers that keeps GPU objects (the plugin interface) hears of
// the device: `created` after a device was made; `lost` before the scene targets or the device
// go away (everything tied to them must be released; it may come twice before the next reset);
// `reset` after the scene targets were made (again). A new window size or presentation and a
// new multisample count are told as a `lost` and a `reset` around them. Listeners are told in the
// order they were added and stay across device re-creations until removed.
struct DeviceListener {
  std::function<void()> created;
  std::function<void()> lost;
  std::function<void()> reset;
};
// Returns the id that removes the listener.
int addDeviceListener(DeviceListener listener);
void removeDeviceListener(int id);

// How a frame reaches the window.
enum class PresentRoutine {
  Blit,    // the driver stretches the scene (scaling mode 0, and full-screen mode 0)
  Plain,   // nearest-texel copy (1:1 windows and dot-by-dot full screen)
  Scaled,  // the scaling program of the mode
};

struct PresentLayout {
  int windowWidth = 0;
  int windowHeight = 0;
  Rect dest;  // where the scene goes, in window pixels from the top left
  PresentRoutine routine = PresentRoutine::Blit;
  int mode = 0;  // scaling mode of the Scaled routine
};

struct LayoutInput {
  int interpolation = 0;
  bool fullScreen = false;
  int fullMode = 0;
  int windowWidth = 0;
  int windowHeight = 0;
  int sceneWidth = 0;
  Rect fullScreenDest;  // the destination rectangle of the current full-screen mode (1..4)
};

// Chooses the routine and destination for the current display state.
PresentLayout choosePresentLayout(const LayoutInput& in);

// Sets the window size and layout; re-creates the window target when its size changed.
Result<void> setPresentLayout(const PresentLayout& layout);
const PresentLayout& presentLayout();

// Frame pacing: swap interval from bit 0, the software pacer from bit 1 at `limitFps` frames a
// second or the display's rate.
void setVSync(int vsyncWait, int limitFps, int refreshRate);

// Scene drawers by effect number (0 = the plain scene); called with the scene target bound
// and its viewport set.
using SceneDrawer = std::function<void(int elapsed, int duration, int parameter)>;
void setSceneDrawer(int effect, SceneDrawer drawer);
// The interface layer (menus, dialogs, tool tips), drawn over the scaled frame.
void setOverlayDrawer(std::function<void()> drawer);

// The frame the window presents: the scene drawer and its times. The effect loop sets it for
// each of its frames and puts the plain scene back when it ends.
struct SceneFrame {
  int effect = 0;
  int elapsed = 0;
  int duration = 0;
  int parameter = 0;
};
void setSceneFrame(const SceneFrame& frame);
const SceneFrame& sceneFrame();

// While a scene drawer runs: the target it was called with (the scene target, the window's
// when the scene is drawn straight there, or the multisampled scene, which takes drawing but
// no copies), and the second scene-size target and the mask texture the transitions use.
struct DrawerTarget {
  gpu::TargetBinding binding;
  bool flipped = false;       // rows bottom first (the window's own framebuffer)
  bool multisampled = false;  // no blit may write into it
};
const DrawerTarget& drawerTarget();
const gpu::RenderTarget& effectSurface();
const gpu::Texture& maskTexture();

// Draws one frame through the current layout and presents it. False when the frame could not
// be presented (a GL error was reported through the result of lastPresentError()).
bool present(int effect, int elapsed, int duration, int parameter);
const std::string& lastPresentError();
// Draws one frame of the scene into the scene target without showing it (benchmarks).
void drawScene(int effect, int elapsed, int duration, int parameter);
// Frames presented since the device was created (tests count them).
uint64_t presentedFrames();

// Multisampling of the scene: 0 switches it off, n asks for n samples or the largest count
// below it that the context supports. False when no count could be used (nothing changed).
bool setMultiSample(int count);
int multiSample();

// The picture tiled over the window outside the scene's destination (from the window's top-left
// corner, alpha ignored); without one the borders are black. Sizes are checked like a texture's;
// a failure leaves the previous pattern.
Result<void> setBorderPattern(int width, int height, const uint8_t* rgba);
void clearBorderPattern();
bool borderPatternSet();

// Whether the last presented picture is kept in the window target (default) so that readWindow
// and scripted snapshots can read it at any time; without it frames are drawn straight into
// the window, saving a full-window copy per frame.
void setKeepWindowPicture(bool keep);

// Read-back: exactly what the window shows, and the scene, both top row first.
Rgba8Image readWindow();
Rgba8Image readScene();

// Draws a texture into the bound target over (x, y, w, h) in target pixels, with
// premultiplied-free alpha blending when `blend`, else a plain copy; `nearest` picks the
// texel filter.
void drawTexture(const gpu::Texture& texture, float x, float y, float w, float h,
                 float alpha = 1.0f, bool blend = true, bool nearest = false);
// Fills a rectangle of the bound target with a colour (0xAARRGGBB), blended by its alpha.
void fillRect(float x, float y, float w, float h, uint32_t argb);
// Clears the bound target.
void clearTarget(uint32_t argb);

// Triangles for the interface layer, in window pixels: the overlay drawer calls these.
struct UiVertex {
  float x, y, u, v;
  uint32_t rgba;  // bytes R, G, B, A in memory order
};
void beginUi();
void drawUiTriangles(const UiVertex* vertices, int vertexCount, const uint16_t* indices,
                     int indexCount, unsigned textureId, const Rect& clip);
void endUi();

// Textured triangles in the bound target's pixels (top-left origin, its viewport's size),
// tinted by their vertex colours and blended over the target by alpha: the glyph batches of
// the text layers, one draw call per batch.
void drawTriangleBatch(const gpu::Texture& texture, const UiVertex* vertices, int vertexCount,
                       const uint16_t* indices, int indexCount);

}  // namespace tsumugi::graphics
