// The GL set-up shared by the drawing benchmarks (renderer_bench, sprite_bench): one headless
// window of kGlWidth x kGlHeight with the renderer's device, scene targets and plain-copy layout
// on it, vertical sync off; and the probe, a minimal program that draws textured, alpha-blended
// quads straight into the window with one draw call each, the reference those benchmarks are
// measured against. Benchmark thread only (it holds the GL context).
#pragma once

#include <SDL.h>

#include "graphics/gpu.h"

namespace tsumugi::bench {

inline constexpr int kGlWidth = 640;
inline constexpr int kGlHeight = 360;

// The window, made with the renderer's device on first use.
SDL_Window* glBenchWindow();

// A texture of the probe's (linear filtering) from width x height 32-bit pixels.
graphics::gpu::Texture probeTexture(int width, int height, graphics::gpu::Pixels layout,
                                    const void* pixels);

// One probe frame: beginProbeFrame binds the window, clears it to black and sets the program
// with blending and the alpha multiplier of every quad; drawProbeQuads draws `count` quads of
// the texture at (x, y, w, h), fractions of the window; endProbeFrame swaps and waits for the
// GPU.
void beginProbeFrame(float alpha);
void drawProbeQuads(const graphics::gpu::Texture& texture, float x, float y, float w, float h,
                    int count = 1);
void endProbeFrame();

}  // namespace tsumugi::bench
