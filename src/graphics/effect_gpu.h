// The GPU side of the transitions: drawing a scene into the effect surface (the renderer's
// second scene-size target), copying rectangles of it onto the scene drawer's target with
// glBlitFramebuffer, laying it over as a shifted translucent quad, dissolving it in by the rule
// image, and mosaicking it. Each has one small GLSL program, made through the GPU interface on
// first use and dropped with the device. Called by the transition drawers (effect.cpp) while a
// scene drawer runs; main thread only, with the context current.
#pragma once

#include "graphics/renderer.h"
#include "image/image.h"
#include "platform/result.h"

namespace tsumugi::graphics {

// Binds the effect surface for a scene to be drawn into it; false when there is none.
bool bindEffectSurface();
// Binds the target the scene drawer was called with again.
void bindDrawerTarget();

// Copies a rectangle of the surface onto the drawer's target (equal sizes, scene pixels, rows
// top first). A multisampled target takes it as a scissored quad instead.
void copyFromSurface(const Rect& from, const Rect& to);
// Lays the surface over the drawer's target shifted by (dx, dy) scene pixels (texels picked
// by the nearest centre), with alpha 0..255.
void laySurface(float dx, float dy, int alpha);
// Lays the surface over by the rule mask: opaque where the mask's red value (0..1) is below
// `threshold`, transparent above it, with a ramp of 1 / `rampScale`.
void dissolveSurface(float rampScale, float threshold);
// Draws the surface in blocks of `block` scene pixels (at least 1), each of one colour.
void mosaicSurface(float block);

// Writes a picture of the scene's size into the mask texture.
Result<void> writeRuleMask(const Image& image);

// Drops the programs (the device goes away); they are made again on first use.
void releaseEffectPrograms();

}  // namespace tsumugi::graphics
