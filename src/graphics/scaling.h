// The eight filters that scale the scene into the window: their names, the GLSL fragment
// program of each, and a CPU version of the same kernel that tests compare the GPU output with.
// Both versions map an output pixel to the source the same way: the output pixel centre
// (x + 0.5) inside a destination of width D over a source of width S sits at source position
// p = ((2x + 1)·S − D) / (2D) in texel-centre units; b = floor(p) is the base tap, f = p − b the
// fraction that the kernel weights. Nearest uses the texel under (2x + 1)·S / (2D) in integer
// arithmetic so that no rounding can pick a different texel. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::graphics {

enum ScalingMode : int {
  kScaleDriver = 0,
  kScaleNearestNeighbor = 1,
  kScaleBiLinear = 2,
  kScaleBiLinearSharp = 3,
  kScaleLanczos1 = 4,
  kScaleBiQuad = 5,
  kScaleBiCubic = 6,
  kScaleLanczos2 = 7,
};
constexpr int kScalingModeCount = 8;

// "Driver", "NearestNeighbor", ... in mode order (the menu shows them so).
std::string_view scalingModeName(int mode);

// The steepness factor of BiLinearSharp for a destination width over a scene width.
float sharpFactor(int destWidth, int sceneWidth);

// The fragment program of a mode (modes 1 to 7; mode 0 is the driver's own blit).
// Uniforms: scene (sampler2D), sceneSize (ivec2), dest (ivec4: left, top, width, height in
// window pixels from the top left), sharp (float), flipHeight (int: 0 when the target's rows
// run top first, else the height of a bottom-first target).
std::string scalingFragmentSource(int mode);

// An RGBA8 picture, rows top first.
struct Rgba8Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
  uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
  const uint8_t* at(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * 4];
  }
};

// The CPU reference: scales `source` to destWidth x destHeight with the kernel of `mode`
// (mode 0 is taken as bilinear, which is what the driver's blit does).
Rgba8Image scaleReference(const Rgba8Image& source, int mode, int destWidth, int destHeight);

}  // namespace tsumugi::graphics
