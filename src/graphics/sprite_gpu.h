// The sprite side of the renderer: sprite images as textures, render-target sprites as render
// targets, and the GLSL programs that draw one sprite quad with its blend mode, colour mode,
// mask wipe or cross-fade, all made through the GPU interface (gpu.h). Main thread only, with
// the context current; the sprite model (sprite.h) decides what is drawn and where, this file
// only how.
//
// An image no larger than the effective maximum texture size is one texture, padded as the
// texture rules ask (power of two, square, or even sides). A larger image is split into tiles of
// that size, stored as the layers of one array texture; the program then filters across tile
// borders itself, so that a scaled or rotated tiled sprite shows no seam.
#pragma once

#include <cstdint>

#include "graphics/gpu.h"
#include "image/image.h"
#include "platform/result.h"

namespace tsumugi::graphics {

// At most this many tiles make one image.
inline constexpr int kMaxSpriteTiles = 256;

// How an image of a given size is laid out on the GPU.
struct TileLayout {
  int tileSize = 0;  // the effective maximum texture size
  int tilesX = 1;
  int tilesY = 1;
  int textureWidth = 0;  // padded size of the texture (of one layer when tiled)
  int textureHeight = 0;
  int tileCount() const { return tilesX * tilesY; }
  bool tiled() const { return tilesX * tilesY > 1; }
};
// The layout the texture rules give an image of width x height.
TileLayout tileLayoutFor(int width, int height);

struct GpuImage {
  gpu::Texture texture;
  TileLayout layout;
  int width = 0;  // image pixels
  int height = 0;
  bool empty() const { return texture.empty(); }
  // An array texture (tiles, or a partner of a tiled image).
  bool layered() const { return texture.layered(); }
  bool mipmapped() const { return texture.levels > 1; }
};

// Uploads 32-bit pixels (0xAARRGGBB words) as a new texture; `forceLayered` stores even a small
// image as an array texture (masks and cross-fade partners of tiled images). The level-1 picture,
// when given, becomes the second mip level.
Result<GpuImage> uploadImage(const Image& image, bool forceLayered = false,
                             const Image* mipLevel1 = nullptr);
// Rewrites the pixels of an image of exactly the same size.
Result<void> rewriteImage(GpuImage& gpu, const Image& image, const Image* mipLevel1 = nullptr);
void releaseImage(GpuImage& gpu);

// A render-target sprite's render target, cleared to transparent black, and its texture seen as
// an image of the asked size (the texture may be padded to powers of two).
struct GpuTarget {
  gpu::RenderTarget surface;
  GpuImage image;
  bool empty() const { return surface.empty(); }
};
Result<GpuTarget> createRenderTarget(int width, int height, bool pow2);
void releaseRenderTarget(GpuTarget& target);

// One sprite quad. Corners are target pixels (rows top first) in the order top-left,
// top-right, bottom-left, bottom-right; the source window is in image pixels.
struct SpriteQuad {
  const GpuImage* image = nullptr;
  const GpuImage* mask = nullptr;    // mask wipe (red channel) over the image's cell
  const GpuImage* fadeTo = nullptr;  // cross-fade partner of the same size
  float corners[4][2] = {};
  float source[4] = {};  // x, y, w, h of the cell in image pixels
  float alpha = 1.0f;    // 0..1
  int blendMode = 1;     // 0..8
  int colourMode = 0;    // 4 multiply, 7 add, else none
  uint32_t colour = 0;   // 0xAARRGGBB
  float maskScale = 0;   // c0.x of the mask wipe
  float maskBias = 0;    // c1.x
  float fade = 0;        // cross-fade position 0..1
};

// Starts sprite drawing into the target bound now (framebuffer and viewport as the renderer
// left them); `flipped` when its rows run bottom first (the window's own framebuffer).
void beginSpriteTarget(int width, int height, bool flipped);
// Binds a render-target sprite's framebuffer and clears it; endRenderTarget goes back to the
// target that was bound at beginSpriteFrame.
void beginRenderTarget(const GpuTarget& target);
void beginSpriteFrame();
void endRenderTarget();
void drawSpriteQuad(const SpriteQuad& quad);
void endSpriteFrame();

// Releases the programs (the device goes away).
void releaseSpritePrograms();

// Test hook: caps the tile size below the context's maximum (0 removes the cap).
void setSpriteTileSizeCap(int size);

}  // namespace tsumugi::graphics
