// Writing test sounds: a generated sine tone as Ogg Vorbis (libvorbisenc) with optional loop
// comments, or as 16-bit PCM WAVE. Used by tsumugi-tool's `tone`, the tests and the benchmark;
// the engine itself never encodes. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/result.h"

namespace tsumugi::sound {

struct ToneRecipe {
  double frequency = 440.0;
  int64_t milliseconds = 1000;  // per note when notes are given
  // A tune: these frequencies one after the other (0 rests), each `milliseconds` long.
  std::vector<double> notes;
  int rate = 44100;
  int channels = 2;
  double amplitude = 0.5;
  // Written as the comment "COMMENT=setSample 0,START,END" (samples).
  std::optional<std::pair<int64_t, int64_t>> loop;
};

// The tone's samples, interleaved 16-bit.
std::vector<int16_t> toneSamples(const ToneRecipe& recipe);

Result<std::vector<uint8_t>> encodeToneOgg(const ToneRecipe& recipe);
// Any interleaved 16-bit samples as Ogg Vorbis, with extra user comments.
Result<std::vector<uint8_t>> encodeOgg(const std::vector<int16_t>& samples, int rate, int channels,
                                       const std::vector<std::string>& comments);
std::vector<uint8_t> encodeWave(const std::vector<int16_t>& samples, int rate, int channels);

}  // namespace tsumugi::sound
