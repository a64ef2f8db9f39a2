// The engine's one inflater: zlib streams whose unpacked size is known in advance (packed
// archive entries, compressed data files, PNG image data, JPEG alpha planes) are inflated in
// one shot by libdeflate. zlib stays only where data must be streamed.
//
// Public API: inflateZlib fills `out` from one zlib stream and says how much it wrote; it never
// writes past `out` and fails on damaged data, on a stream that needs more room than `out` has,
// and on a bad checksum. Any thread: each thread keeps its own decompressor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/result.h"

namespace tsumugi {

struct InflateResult {
  size_t written = 0;   // bytes written to the output
  size_t consumed = 0;  // bytes of the input the stream used
};

// Inflates one zlib stream (header, deflate data, Adler-32) from the start of `in`.
Result<InflateResult> inflateZlib(std::span<const uint8_t> in, std::span<uint8_t> out);
// The same for a raw deflate stream without the zlib wrapper.
Result<InflateResult> inflateDeflate(std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace tsumugi
