// YUV to 32-bit pixels for Theora frames: BT.601 studio range (Y 16..235, chroma 16..240 around
// 128) with six fractional bits, results clamped to 0..255 at both ends, alpha 255. Chroma may be
// 4:2:0, 4:2:2 or 4:4:4; only the picture region is converted, rows top first.
//
// Two converters give the same bytes: a portable one, and a vector one chosen at start-up when
// the processor has it. Tests hold the chosen one to the portable one byte for byte. Pure
// functions: any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tsumugi::movie {

enum class ChromaLayout { k420, k422, k444 };

struct YuvFrame {
  const uint8_t* planes[3] = {};  // Y, Cb, Cr
  int strides[3] = {};
  ChromaLayout layout = ChromaLayout::k420;
  // The picture region inside the planes, in luma pixels.
  int pictureX = 0, pictureY = 0;
  int width = 0, height = 0;
};

// Converts the picture into `out` (0xAARRGGBB words, `outStride` words a row).
void convertYuv(const YuvFrame& frame, uint32_t* out, int outStride);
// The portable converter, the reference the fast one is held to.
void convertYuvPortable(const YuvFrame& frame, uint32_t* out, int outStride);
// The converter convertYuv uses: "sse2" or "portable".
std::string_view yuvConverterName();

}  // namespace tsumugi::movie
