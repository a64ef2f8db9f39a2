// Writing movies from pictures, for the author's tool, the tests, the benchmarks and the demo:
// the engine's "MJPG" container (JPEG or PNG frames), its "THOR" container (a Theora stream made
// with libtheora's encoder) and AVI Motion-JPEG, each with the layout the engine reads. The
// engine's containers carry an embedded sound (Ogg Vorbis or PCM WAVE bytes) right after their
// header; AVI carries none. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <span>

#include "image/image.h"
#include "movie/movie_file.h"
#include "platform/result.h"

namespace tsumugi::movie {

enum class FrameCoding { kJpeg, kPng };

struct MovieWriteOptions {
  Container container = Container::Mjpg;
  // One of the two: frames per second, or the whole duration in milliseconds.
  uint32_t fps = 0;
  uint32_t durationMs = 0;
  std::span<const uint8_t> sound;           // the engine's containers only
  FrameCoding coding = FrameCoding::kJpeg;  // "MJPG" frames (AVI frames are always JPEG)
  int quality = 90;                         // JPEG quality 1..100; Theora quality 0..63 from it
};

// Every frame must have the first frame's size, 1..4096 on each side.
Result<Bytes> writeMovie(std::span<const ImagePtr> frames, const MovieWriteOptions& options);

// A Theora stream in Ogg of the frames at fpsNumerator / fpsDenominator frames a second.
Result<Bytes> encodeTheora(std::span<const ImagePtr> frames, uint32_t fpsNumerator,
                           uint32_t fpsDenominator, int quality);

}  // namespace tsumugi::movie
