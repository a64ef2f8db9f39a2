/*
 * Decides what a loaded sound file holds and where its samples are. classifySound checks the
 * leading magic bytes. A RIFF file counts as WAVE only when parseWave walks its chunks to a usable
 * PCM format and a data chunk. An Ogg file is told apart by the first packet of its first page.
 * findLoopPoints reads loop points from comments, and makeSoundData bundles the bytes, type and
 * WAVE layout into one record.
 */
#include "sound/sound_data.h"

#include <cctype>

#include "core/byte_reader.h"

namespace tsumugi::sound {
namespace {

// Packs four characters with the first as the lowest byte, so the result equals a tag read with
// readU32Le.
constexpr uint32_t fourCc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

bool startsWith(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), prefix.size()) == prefix;
}

// The first packet of an Ogg stream: after the 27-byte page header and its segment table.
std::span<const uint8_t> firstOggPacket(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  // Byte 26 of the page header is the segment count, and the packet starts after that many table
  // bytes: at byte 28 for one segment. A short file leaves the reader failed and gives an empty
  // span.
  r.skip(26);
  const uint8_t segments = r.readU8();
  r.skip(segments);
  return r.ok() ? r.rest() : std::span<const uint8_t>{};
}

}  // namespace

Result<WaveLayout> parseWave(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  if (r.readU32Le() != fourCc("RIFF")) return Error{"not a RIFF file"};
  // The RIFF size counts from byte 8 and includes the WAVE tag, so the chunks span riffSize - 4
  // bytes from offset 12: a size of 1000 ends them at byte 1008. A size below 4 leaves no chunks
  // and ends in "no fmt chunk".
  const uint32_t riffSize = r.readU32Le();
  if (r.readU32Le() != fourCc("WAVE")) return Error{"not a WAVE file"};
  // The chunks end where the RIFF size says, or at the end of the file if that comes first.
  ByteReader chunks =
      r.subAt(12, std::min<uint64_t>(uint64_t{riffSize} < 4 ? 0 : riffSize - 4, r.remaining()));
  if (r.failed() || chunks.failed()) return Error{"truncated RIFF header"};

  std::optional<PcmFormat> format;
  uint16_t formatTag = 0;
  while (chunks.remaining() >= 8) {
    const uint32_t id = chunks.readU32Le();
    const uint32_t size = chunks.readU32Le();
    // Absolute offset of this chunk's body, since positions in chunks count from byte 12.
    const size_t start = 12 + chunks.position();
    if (id == fourCc("fmt ")) {
      ByteReader f = chunks.sub(size);
      formatTag = f.readU16Le();
      PcmFormat pf;
      pf.channels = f.readU16Le();
      // Masked to 31 bits so the rate fits a non-negative int.
      pf.rate = static_cast<int>(f.readU32Le() & 0x7FFFFFFF);
      pf.byteRate = f.readU32Le();
      pf.blockAlign = f.readU16Le();
      pf.bits = f.readU16Le();
      if (f.failed() || chunks.failed()) return Error{"truncated fmt chunk"};
      format = pf;
    } else if (id == fourCc("data")) {
      if (!format) return Error{"data chunk before the fmt chunk"};
      if (formatTag != 1) return Error{"not PCM (format tag " + std::to_string(formatTag) + ")"};
      const PcmFormat& pf = *format;
      if ((pf.bits != 8 && pf.bits != 16) || (pf.channels != 1 && pf.channels != 2) ||
          pf.blockAlign != pf.channels * pf.bits / 8 || pf.rate < 1000 || pf.rate > 384000) {
        return Error{"unsupported PCM layout"};
      }
      WaveLayout layout;
      layout.format = pf;
      // The byte rate is recomputed from rate and block size rather than taken from the header.
      layout.format.byteRate = static_cast<uint32_t>(pf.rate) * pf.blockAlign;
      layout.dataOffset = start;
      // The data is cut to the end of the file, not the RIFF size, then down to whole blocks: a
      // claimed 10000 bytes with 4003 left and blockAlign 4 gives 4000.
      size_t available = std::min<uint64_t>(size, bytes.size() - start);
      layout.dataSize = available - available % pf.blockAlign;
      return layout;
    } else {
      // Chunks are padded to an even size.
      chunks.skip(std::min<uint64_t>(uint64_t{size} + (size & 1), chunks.remaining()));
      continue;
    }
    // Skips the fmt chunk's pad byte; the walk stops once fewer than 8 bytes, a chunk header,
    // remain.
    if (size & 1) chunks.skip(std::min<size_t>(1, chunks.remaining()));
  }
  return Error{format ? "no data chunk" : "no fmt chunk"};
}

SoundType classifySound(std::span<const uint8_t> bytes) {
  if (startsWith(bytes, "RIFF")) return parseWave(bytes) ? SoundType::kWave : SoundType::kUnknown;
  if (startsWith(bytes, "OggS")) {
    auto packet = firstOggPacket(bytes);
    if (startsWith(packet, "\x01vorbis")) return SoundType::kVorbis;
    if (startsWith(packet, "OpusHead")) return SoundType::kOpus;
  }
  return SoundType::kUnknown;
}

Result<std::optional<LoopPoints>> findLoopPoints(std::span<const std::string> comments, int rate) {
  for (const std::string& comment : comments) {
    // Only the first comment containing COMMENT anywhere decides: if its keyword is neither
    // setTime nor setSample, later comments are not examined and the result is nullopt.
    if (comment.find("COMMENT") == std::string::npos) continue;
    const size_t eq = comment.find('=');
    std::string_view value =
        eq == std::string::npos ? std::string_view{} : std::string_view(comment).substr(eq + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    size_t k = 0;
    while (k < value.size() && k < 63 && std::isalpha(static_cast<unsigned char>(value[k]))) ++k;
    const std::string_view keyword = value.substr(0, k);
    const bool inTime = keyword == "setTime";
    if (!inTime && keyword != "setSample") return std::optional<LoopPoints>{};

    // The numbers: integers separated by commas, with blanks or brackets around them allowed.
    int64_t numbers[3] = {};
    int count = 0;
    bool overflow = false;
    std::string_view rest = value.substr(k);
    size_t i = 0;
    while (i < rest.size()) {
      const char c = rest[i];
      // Every other character separates numbers, so commas, blanks and brackets are skipped alike;
      // a lone minus counts as the number 0.
      if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
        bool negative = c == '-';
        if (negative) ++i;
        int64_t n = 0;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) {
          // Once a value passes 2^50, further digits are not added but mark overflow, which makes
          // the comment an error.
          if (n > (int64_t{1} << 50))
            overflow = true;
          else
            n = n * 10 + (rest[i] - '0');
          ++i;
        }
        if (count < 3) numbers[count] = negative ? -n : n;
        ++count;
      } else {
        ++i;
      }
    }
    if (count != 3 || overflow) return Error{"bad loop comment"};
    LoopPoints points;
    int64_t* out[3] = {&points.start, &points.loopStart, &points.loopEnd};
    for (int j = 0; j < 3; ++j) {
      // Negative values clamp to 0; setTime turns milliseconds into samples, e.g. 1500 at 44100 Hz
      // gives 66150.
      int64_t v = numbers[j] < 0 ? 0 : numbers[j];
      *out[j] = inTime ? v * rate / 1000 : v;
    }
    return std::optional<LoopPoints>{points};
  }
  return std::optional<LoopPoints>{};
}

std::shared_ptr<SoundData> makeSoundData(std::vector<uint8_t> bytes) {
  auto data = std::make_shared<SoundData>();
  data->bytes = std::move(bytes);
  data->type = classifySound(data->bytes);
  // classifySound gives kWave only when parseWave succeeded, so this dereference has a value.
  if (data->type == SoundType::kWave) data->wave = *parseWave(data->bytes);
  return data;
}

}  // namespace tsumugi::sound
