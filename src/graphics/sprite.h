// The sprite model: the 1000 numbered sprites, each with a front image slot (what frames draw)
// and a back slot (what commands change), the draw lists that order them per target (the
// screen, or a render-target sprite), loading an image into a sprite, the commit that publishes
// back slots, fast-forward placeholders and their reload, and the drawing of the lists through
// sprite_gpu.h. The model and the commit live in sprite.cpp, loading in sprite_loading.cpp and
// drawing in sprite_drawing.cpp.
//
// Called by the sprite commands (sprite_commands.h), the frame commands (the commit in `draw`),
// the window (screen geometry, the scene drawer) and the sprite buttons (lookup, the drawn
// quad, the kept pixels for hit tests). Main thread only: loader threads only produce Image
// records, and every GL call happens on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "graphics/sprite_gpu.h"
#include "image/image.h"

namespace tsumugi::graphics {

inline constexpr int kSpriteCount = 1000;
// File and mask names are kept up to this many bytes; longer names are refused.
inline constexpr size_t kSpriteNameLimit = 127;

// Pending flags of a sprite: work for the next commit.
enum : uint32_t {
  kPendingProperties = 0x1,
  kPendingNewImage = 0x10,
  kPendingReleaseFront = 0x20,
  kPendingImmediate = 0x40,
  kPendingDelete = 0x100,
};

// Source kinds (first byte of the text tag).
enum : uint8_t {
  kSourceFile = 0,
  kSourceCanvas = 1,
  kSourceSequence = 2,
  kSourceTarget = 4,
  kSourceBacklog = 8,
};

// Display flags (the options of `sp`).
enum : uint32_t {
  kFlagMessageLayer = 0x3,
  kFlagNoCache = 0x4,  // at load; for a render target: enlarged by the high-resolution scale
  kFlagNotSaved = 0x8,
  kFlagNoShake = 0x10,
  kFlagNoScroll = 0x20,
  kFlagMipmap = 0x40,
  kFlagTrimA = 0x80,
  kFlagTrimB = 0x100,
};

// The properties that commands set and the commit copies between slots.
struct SpriteProperties {
  uint32_t flags = 0;
  int blendMode = 1;
  int colourMode = 0;
  int parent = 0;
  int maskSoftness = 0;
  int alpha = 255;
  int cell = 0;
  uint32_t colour = 0;  // 0xAARRGGBB
  int maskProgress = 0;
  int maskInvert = 0;
  float x = 0, y = 0;
  float scaleX = 1, scaleY = 1;
  float rotX = 0, rotY = 0, rotZ = 0;  // degrees; rotZ holds the negated script angle
  int anchorX = 1, anchorY = 1;
};

// Where the screen's view and shakes put a sprite of the screen's list, taken when its slot is
// marked changed: offsets added to its position (its own and the screen's shake), the view's
// scroll, and the zoom around the game centre.
struct ScreenOffset {
  float x = 0, y = 0;
  float viewX = 0, viewY = 0;
  float zoomX = 1, zoomY = 1;
};

// One image slot.
struct SpriteImage {
  SpriteProperties p;
  GpuImage image;  // empty for placeholders and before a load
  GpuImage mask;
  GpuTarget target;                     // render-target sprites: the target; image unused
  int imageWidth = 0, imageHeight = 0;  // one cell
  int fileWidth = 0, fileHeight = 0;    // whole image (all cells), or the canvas size
  int layerLeft = 0, layerTop = 0;
  int cellLayout = 0;
  int resolutionVariant = 1;  // 0 render resolution, 1 normal, 2 high-resolution image
  ImagePtr pixels;            // the decoded image as uploaded; null for render targets
  bool placeholder = false;   // left by a fast-forward: no file read, no textures
  bool changed = true;
  ScreenOffset screenOffset;

  bool hasImage() const { return !image.empty() || !target.empty() || placeholder; }
  bool isTarget() const { return !target.empty(); }
  const GpuImage& drawnImage() const { return isTarget() ? target.image : image; }
  // Columns and rows of the cell layout.
  int columns() const { return ((cellLayout >> 4) & 15) + 1; }
  int rows() const { return (cellLayout & 15) + 1; }
};

struct Sprite {
  int front = 0;
  uint32_t pending = 0;
  std::string fileName;
  std::string maskName;
  uint8_t sourceKind = kSourceFile;
  std::string textTag;  // font face of a text sprite
  int maskX = 0, maskY = 0;
  int textMarker = 0;
  std::array<int, 4> textValues{};
  int priority = 0;
  std::array<int, 4> clip{};  // x, y, w, h cut on load (x = -1: centred)
  int commitFirst = 0;
  int crossFade = 0;
  uint32_t crossFadeStart = 0;  // cross-fade clock
  uint32_t crossFadeDuration = 0;
  float crossFadePosition = 0;  // 0..1, drawn as the mix of front (old) and back (new)
  uint32_t animBits = 0;
  float shakeX = 0, shakeY = 0;
  // Load-time colour adjustments: negative, grey, orientation, then the packed values of the
  // brightness/contrast, colour, hue/saturation/lightness, blur and mosaic commands.
  std::array<uint32_t, 8> colourAdjust{};
  std::unique_ptr<SpriteImage> slots[2];
  // Draw-list membership.
  bool listed = false;
  int listTarget = 0;
  int64_t drawKey = 0;

  SpriteImage* frontSlot() { return slots[front & 1].get(); }
  SpriteImage* backSlot() { return slots[(front & 1) ^ 1].get(); }
  // The slot getters read: the back one while a new image waits there.
  SpriteImage* currentSlot() {
    return (pending & kPendingNewImage) != 0 && backSlot() != nullptr ? backSlot() : frontSlot();
  }
};

// The screen geometry the `screen` command sets.
struct SpriteScreen {
  int gameWidth = 640;
  int gameHeight = 480;
  int referenceWidth = 640;
  int resolution = 640;  // the `Resolution` setting: scene width
  bool colourBlend = true;
  bool aspectSwitchable = true;  // screenshots of a 4:3 display are cut to 16:9
  double renderScale() const { return gameWidth > 0 ? double(resolution) / gameWidth : 1.0; }
  double highResScale() const { return gameWidth > 0 ? double(referenceWidth) / gameWidth : 1.0; }
};
void setSpriteScreen(const SpriteScreen& screen);
const SpriteScreen& spriteScreen();

// Sprite n (0..999), or null for a number outside the range.
Sprite* spriteAt(int n);
bool validSpriteNumber(int n);
// The front slot (what is drawn) and the back slot; null when absent.
SpriteImage* spriteImageOf(int n);
SpriteImage* spriteBackOf(int n);

// Draw keys: priority x 1024 + sprite number; lists are drawn in descending key order.
inline int64_t drawKeyOf(int priority, int n) {
  return int64_t{priority} * 1024 + n;
}

// Where a slot's cell lands in game coordinates of its parent's target: the four corners
// (top-left, top-right, bottom-left, bottom-right) before the render scale.
struct SpriteQuadCorners {
  float x[4];
  float y[4];
};
SpriteQuadCorners spriteCorners(const SpriteImage& slot, float shakeX = 0, float shakeY = 0);
// The image pixel under the game point (gx, gy) of a sprite's front slot, in the kept pixels'
// coordinates (cell offset included); false outside the cell or when the sprite is rotated out
// of view. Sprite buttons test alpha with it.
bool spritePixelAt(int n, float gx, float gy, int& px, int& py);

// What loading reports; the message is engine text.
struct LoadRequest {
  int number = 0;
  std::string fileName;
  int cellLayout = 0;
  uint32_t options = 0;
};
// The `sp` work: loads into the back slot. False after a reported failure.
bool spriteLoad(const LoadRequest& request);

// The colour adjustments a sprite asks of every image it loads (negative, grey, orientation,
// brightness and contrast, colour, hue/saturation/lightness, blur, mosaic), applied in place; an
// operation may replace the record. Any thread, on a record of its own.
void applySpriteColourAdjust(Image*& image, const std::array<uint32_t, 8>& adjust);

// Takes an already built picture into the back slot (canvas pictures, render targets use
// their own paths); property takeover as a load does.
bool spriteTakeImage(int n, ImagePtr image, int cellLayout, uint32_t options, int variant);

// The commit: every sprite with pending work (or just one).
void spriteCommit();
void spriteCommitOne(int n);
// Sprites with pending work or running cross-fades (draw2's idle test).
int spriteChangesPending();

// Draw-list operations. False (reported) when the sprite is not in its parent's list.
bool spriteSetPriority(int n, int priority);
bool spriteMoveToTarget(int n, int target);
// The sprites of a target's list in draw order (descending key).
std::vector<int> spriteList(int target);

// Render-target sprites: makes an empty target of the given size in the back slot.
bool spriteMakeTarget(int n, int w, int h, uint32_t flags);

// Loads the mask of the sprite's current image.
bool spriteLoadMask(int n, std::string_view file, int invert, int progress, int softness, int x,
                    int y);

// Replaces the picture by a file laid on a canvas (`sp_st`).
bool spriteLoadCanvas(int n, std::string_view file, uint32_t flags, int width, int height, int fade,
                      int delay);

// Reload of every placeholder after a fast-forward.
void reloadPlaceholders();

// Draws the scene: render-target lists, then the screen list. Installed as scene drawer 0.
// Scene 1 is the scene the next commit will show (transitions draw it beside scene 0).
void drawSpriteScene(int scene = 0);
void spriteDrawList(int target, float centreX, float centreY, bool negativeOnly,
                    bool nonNegativeOnly, int scene = 0);

// The message window's two text layers are drawn between the screen's sprites of priority 0
// and above and those below 0; while the window is hidden, sprites of its layer (display flags
// bits 0-1) are not drawn either.
void setMessageLayerDrawer(std::function<void()> drawer);
void setMessageLayerShown(bool shown);

// Called with the number of each sprite the commit deletes (sprite buttons drop theirs).
void setSpriteDeletedHook(std::function<void(int)> hook);

// Everything back to the start state (the installed hooks stay); GL objects are released while
// the device exists.
void resetSprites();

}  // namespace tsumugi::graphics
