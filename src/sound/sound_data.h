// Sound file bytes and what they hold: the classification of a loaded file (PCM WAVE, Ogg
// Vorbis, Ogg Opus), the walk of a RIFF WAVE file's chunks to its format and data, and the
// loop points that Ogg files carry in their comments. The sound cache owns SoundData records;
// channels share them read-only. Pure functions: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tsumugi::sound {

enum class SoundType { kWave = 0, kVorbis = 1, kOpus = 2, kUnknown = -1 };

// Interleaved PCM as a source delivers it.
struct PcmFormat {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  int blockAlign = 0;
  uint32_t byteRate = 0;
};

// Where a WAVE file's samples are.
struct WaveLayout {
  PcmFormat format;
  size_t dataOffset = 0;
  size_t dataSize = 0;  // whole blocks inside the file
};

// One loaded file, immutable once made; channels hold it by shared pointer so that its bytes
// stay valid for as long as any of them plays it.
struct SoundData {
  std::vector<uint8_t> bytes;
  SoundType type = SoundType::kUnknown;
  WaveLayout wave;  // kWave only
};

// Start point, loop start and loop end, in samples.
struct LoopPoints {
  int64_t start = 0;
  int64_t loopStart = 0;
  int64_t loopEnd = 0;
};

// Sniffs the type from the first bytes; a WAVE file counts only when its chunks walk to an
// uncompressed PCM format of 8 or 16 bits, one or two channels, and a data chunk.
SoundType classifySound(std::span<const uint8_t> bytes);

// Walks the RIFF chunks. A data chunk that claims more than the file holds is cut to what is
// there (such files are common and play fine); anything else wrong is an error.
Result<WaveLayout> parseWave(std::span<const uint8_t> bytes);

// The loop points in a list of user comments ("COMMENT=setSample 0,100,200" or
// "COMMENT=setTime ..." in milliseconds). No loop comment: nullopt. A loop comment with other
// than three numbers: an error saying so.
Result<std::optional<LoopPoints>> findLoopPoints(std::span<const std::string> comments, int rate);

// Makes a record from loaded bytes, classifying them.
std::shared_ptr<SoundData> makeSoundData(std::vector<uint8_t> bytes);

}  // namespace tsumugi::sound
