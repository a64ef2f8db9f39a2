/*
 * Provides the scaling filters in two matching forms: GLSL fragment programs assembled from a
 * shared head, a per-mode weights() and a main loop, and a CPU reference (scaleReference) that
 * runs the same arithmetic on an Rgba8Image. shapeOf fixes where each kernel's taps start and how
 * many there are, and weights() supplies their per-axis weights. The C++ weights() and the
 * kGlslWeights strings must change together, or the tests that compare GPU output with the
 * reference will diverge.
 */
#include "graphics/scaling.h"

#include <algorithm>
#include <cmath>

namespace tsumugi::graphics {
namespace {

// Indexed by mode number, so the order must follow the ScalingMode values.
constexpr std::string_view kNames[kScalingModeCount] = {
    "Driver",   "NearestNeighbor", "BiLinear", "BiLinearSharp",
    "Lanczos1", "BiQuad",          "BiCubic",  "Lanczos2",
};

// Taps run from base + first to base + first + taps - 1; BiCubic's {-1, 4} reads b-1 to b+2.
struct KernelShape {
  int first;  // offset of the first tap from the base texel
  int taps;   // taps per axis
};

KernelShape shapeOf(int mode) {
  switch (mode) {
    case kScaleBiQuad:
      return {-1, 3};
    case kScaleBiCubic:
    case kScaleLanczos2:
      return {-1, 4};
    // Bilinear, BiLinearSharp, Lanczos1 and any other mode read two taps, b and b+1.
    default:
      return {0, 2};
  }
}

// Matches PI and LANCZOS_FLOOR in kGlslHead, so both versions clamp identically.
constexpr float kPi = 3.14159265f;
// The smallest argument the Lanczos weights take, so that the tap under the pixel centre does
// not divide zero by zero.
constexpr float kLanczosFloor = 0.00392f;

// sin²(πx)/(πx)²: about 1 at x = 0 and 0 at x = 1.
float lanczos1(float x) {
  float a = std::max(kPi * x, kLanczosFloor);
  float s = std::sin(a);
  return s * s / (a * a);
}

// sin(πx)·sin(πx/2)/((πx)²/2), which also tends to 1 at x = 0.
float lanczos2(float x) {
  float a = std::max(kPi * x, kLanczosFloor);
  return std::sin(a) * std::sin(a * 0.5f) / (a * a * 0.5f);
}

// Per-axis weights of the taps for the fraction f; mirrors weights() in the GLSL below.
void weights(int mode, float f, float sharp, float w[4]) {
  switch (mode) {
    case kScaleBiLinearSharp: {
      // sharp steepens the ramp around f = 0.5; with sharp 2, f = 0.25 gives s = 0 and f = 0.6
      // gives s = 0.7.
      float s = std::clamp((f - 0.5f) * sharp + 0.5f, 0.0f, 1.0f);
      w[0] = 1.0f - s;
      w[1] = s;
      return;
    }
    case kScaleLanczos1: {
      w[0] = lanczos1(f);
      w[1] = lanczos1(1.0f - f);
      // Dividing by the sum makes the two weights add up to 1, so flat areas keep their
      // brightness.
      float sum = w[0] + w[1];
      w[0] /= sum;
      w[1] /= sum;
      return;
    }
    // The three weights add up to 1 for any f; f = 0 gives 0, 1, 0.
    case kScaleBiQuad:
      w[0] = f * f - f;
      w[1] = 1.0f - f * f;
      w[2] = f;
      return;
    // The four weights add up to 1; f = 0 gives 0, 1, 0, 0, so the base texel passes unchanged.
    case kScaleBiCubic: {
      float f2 = f * f, f3 = f2 * f;
      w[0] = -f3 + 2.0f * f2 - f;
      w[1] = f3 - 2.0f * f2 + 1.0f;
      w[2] = -f3 + f2 + f;
      w[3] = f3 - f2;
      return;
    }
    case kScaleLanczos2: {
      // The arguments are the distances from p to taps b-1, b, b+1 and b+2.
      w[0] = lanczos2(1.0f + f);
      w[1] = lanczos2(f);
      w[2] = lanczos2(1.0f - f);
      w[3] = lanczos2(2.0f - f);
      float sum = w[0] + w[1] + w[2] + w[3];
      for (int i = 0; i < 4; ++i) w[i] /= sum;
      return;
    }
    default:  // bilinear, also the driver's blit
      w[0] = 1.0f - f;
      w[1] = f;
      return;
  }
}

// Rounds toward minus infinity, unlike C++ division, because the numerator is negative near the
// left edge. For S = 320, D = 640, x = 0: num = -320, den = 1280, giving b = -1 and f = 0.75,
// where plain division would give b = 0 and f = -0.25.
int floorDiv(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The weights() function of each mode's program, the same arithmetic as above.
constexpr std::string_view kGlslWeights[kScalingModeCount] = {
    "",
    "",
    R"(void weights(float f, out float w[4]) { w[0] = 1.0 - f; w[1] = f; })",
    R"(void weights(float f, out float w[4]) {
  float s = clamp((f - 0.5) * sharp + 0.5, 0.0, 1.0);
  w[0] = 1.0 - s; w[1] = s;
})",
    R"(float lanczos1(float x) { float a = max(PI * x, LANCZOS_FLOOR); float s = sin(a); return s * s / (a * a); }
void weights(float f, out float w[4]) {
  w[0] = lanczos1(f); w[1] = lanczos1(1.0 - f);
  float sum = w[0] + w[1];
  w[0] /= sum; w[1] /= sum;
})",
    R"(void weights(float f, out float w[4]) { w[0] = f * f - f; w[1] = 1.0 - f * f; w[2] = f; })",
    R"(void weights(float f, out float w[4]) {
  float f2 = f * f, f3 = f2 * f;
  w[0] = -f3 + 2.0 * f2 - f; w[1] = f3 - 2.0 * f2 + 1.0; w[2] = -f3 + f2 + f; w[3] = f3 - f2;
})",
    R"(float lanczos2(float x) { float a = max(PI * x, LANCZOS_FLOOR); return sin(a) * sin(a * 0.5) / (a * a * 0.5); }
void weights(float f, out float w[4]) {
  w[0] = lanczos2(1.0 + f); w[1] = lanczos2(f); w[2] = lanczos2(1.0 - f); w[3] = lanczos2(2.0 - f);
  float sum = w[0] + w[1] + w[2] + w[3];
  for (int i = 0; i < 4; ++i) w[i] /= sum;
})",
};

// outputPixel makes gl_FragCoord relative to dest and, for a bottom-first target, flips the row;
// tap repeats the edge texels like the CPU tap.
constexpr std::string_view kGlslHead = R"(#version 330 core
uniform sampler2D scene;
uniform ivec2 sceneSize;
uniform ivec4 dest;
uniform float sharp;
uniform int flipHeight;
out vec4 fragColor;
const float PI = 3.14159265;
const float LANCZOS_FLOOR = 0.00392;
vec4 tap(int x, int y) {
  return texelFetch(scene, ivec2(clamp(x, 0, sceneSize.x - 1), clamp(y, 0, sceneSize.y - 1)), 0);
}
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
ivec2 outputPixel() {
  int row = flipHeight > 0 ? flipHeight - 1 - int(gl_FragCoord.y) : int(gl_FragCoord.y);
  return ivec2(int(gl_FragCoord.x) - dest.x, row - dest.y);
}
)";

// Integer-only nearest: S = 320, D = 640 maps o = 1 to (3·320)/1280 = 0 and o = 2 to 1600/1280 =
// 1.
constexpr std::string_view kGlslNearestMain = R"(void main() {
  ivec2 o = outputPixel();
  ivec2 t = ((2 * o + 1) * sceneSize) / (2 * dest.zw);
  fragColor = tap(t.x, t.y);
}
)";

}  // namespace

std::string_view scalingModeName(int mode) {
  return mode >= 0 && mode < kScalingModeCount ? kNames[mode] : std::string_view{};
}

// A 3x scale gives (3 - 1)·0.5 + 1 = 2; scales of 1 or less give 1, as does a non-positive scene
// width.
float sharpFactor(int destWidth, int sceneWidth) {
  if (sceneWidth <= 0) return 1.0f;
  float scale = static_cast<float>(destWidth) / static_cast<float>(sceneWidth);
  return std::max(1.0f, (scale - 1.0f) * 0.5f + 1.0f);
}

std::string scalingFragmentSource(int mode) {
  std::string out(kGlslHead);
  // Nearest needs neither weights nor the FIRST/TAPS constants.
  if (mode == kScaleNearestNeighbor) {
    out += kGlslNearestMain;
    return out;
  }
  // The driver's mode and out-of-range modes fall back to bilinear, which keeps the kGlslWeights
  // index valid.
  if (mode <= kScaleDriver || mode >= kScalingModeCount) mode = kScaleBiLinear;
  KernelShape shape = shapeOf(mode);
  out += kGlslWeights[mode];
  // FIRST and TAPS become compile-time constants, so each mode's loops have fixed bounds that fit
  // the 4-entry weight arrays.
  out += "\nconst int FIRST = " + std::to_string(shape.first) +
         ";\nconst int TAPS = " + std::to_string(shape.taps) + ";\n";
  // The same base, fraction and tap loop as scaleReference. The final clamp catches the overshoot
  // of the negative BiCubic and Lanczos lobes.
  out += R"(void main() {
  ivec2 o = outputPixel();
  ivec2 num = (2 * o + 1) * sceneSize - dest.zw;
  ivec2 den = 2 * dest.zw;
  ivec2 b = ivec2(floorDiv(num.x, den.x), floorDiv(num.y, den.y));
  vec2 f = vec2(num - b * den) / vec2(den);
  float wx[4];
  float wy[4];
  weights(f.x, wx);
  weights(f.y, wy);
  vec4 sum = vec4(0.0);
  for (int j = 0; j < TAPS; ++j) {
    vec4 row = vec4(0.0);
    for (int i = 0; i < TAPS; ++i) row += wx[i] * tap(b.x + FIRST + i, b.y + FIRST + j);
    sum += wy[j] * row;
  }
  fragColor = clamp(sum, 0.0, 1.0);
}
)";
  return out;
}

Rgba8Image scaleReference(const Rgba8Image& src, int mode, int dw, int dh) {
  Rgba8Image out;
  out.width = dw;
  out.height = dh;
  // Zero-filled first, so an empty source or destination returns a transparent picture of the
  // requested size.
  out.pixels.assign(static_cast<size_t>(dw) * dh * 4, 0);
  if (src.width <= 0 || src.height <= 0 || dw <= 0 || dh <= 0) return out;
  auto tap = [&](int x, int y) {
    return src.at(std::clamp(x, 0, src.width - 1), std::clamp(y, 0, src.height - 1));
  };
  if (mode == kScaleNearestNeighbor) {
    for (int y = 0; y < dh; ++y) {
      int ty = ((2 * y + 1) * src.height) / (2 * dh);
      for (int x = 0; x < dw; ++x) {
        int tx = ((2 * x + 1) * src.width) / (2 * dw);
        std::copy_n(tap(tx, ty), 4, out.at(x, y));
      }
    }
    return out;
  }
  if (mode <= kScaleDriver || mode >= kScalingModeCount) mode = kScaleBiLinear;
  KernelShape shape = shapeOf(mode);
  // The factor comes from the widths alone and is used on both axes.
  float sharp = sharpFactor(dw, src.width);
  for (int y = 0; y < dh; ++y) {
    // A row's base and weights depend only on y, so they are computed once per row.
    int numY = (2 * y + 1) * src.height - dh, denY = 2 * dh;
    int by = floorDiv(numY, denY);
    float wy[4];
    weights(mode, static_cast<float>(numY - by * denY) / static_cast<float>(denY), sharp, wy);
    for (int x = 0; x < dw; ++x) {
      int numX = (2 * x + 1) * src.width - dw, denX = 2 * dw;
      int bx = floorDiv(numX, denX);
      float wx[4];
      weights(mode, static_cast<float>(numX - bx * denX) / static_cast<float>(denX), sharp, wx);
      float sum[4] = {0, 0, 0, 0};
      for (int j = 0; j < shape.taps; ++j) {
        float row[4] = {0, 0, 0, 0};
        for (int i = 0; i < shape.taps; ++i) {
          const uint8_t* p = tap(bx + shape.first + i, by + shape.first + j);
          for (int c = 0; c < 4; ++c) row[c] += wx[i] * (p[c] / 255.0f);
        }
        for (int c = 0; c < 4; ++c) sum[c] += wy[j] * row[c];
      }
      uint8_t* o = out.at(x, y);
      for (int c = 0; c < 4; ++c) {
        // Adding 0.5 before truncating rounds to the nearest byte value.
        o[c] = static_cast<uint8_t>(std::clamp(sum[c], 0.0f, 1.0f) * 255.0f + 0.5f);
      }
    }
  }
  return out;
}

}  // namespace tsumugi::graphics
