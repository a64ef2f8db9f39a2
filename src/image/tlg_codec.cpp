// TLG: the TLG0 container with its "tags" chunk, TLG5 (LZSS of colour-decorrelated
// differences) and TLG6 (per-block prediction and colour transform, adaptive Golomb-Rice
// coding). Decoding and encoding; every count, run, copy and bit read is bounded by the data.
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "image/codec_table.h"

namespace tsumugi::image_detail {
namespace {

// The 11-byte signatures are compared verbatim: the first marks the container, the other two mark
// the two stream kinds.
constexpr char kTlg0Magic[11] = {'T', 'L', 'G', '0', '.', '0', 0, 's', 'd', 's', 0x1A};
constexpr char kTlg5Magic[11] = {'T', 'L', 'G', '5', '.', '0', 0, 'r', 'a', 'w', 0x1A};
constexpr char kTlg6Magic[11] = {'T', 'L', 'G', '6', '.', '0', 0, 'r', 'a', 'w', 0x1A};

// ---- Shared tables ----

struct GolombTable {
  // k[a][n] is the Rice parameter for an accumulated size a (0 to 1023) and a countdown n (0 to
  // 3). Each row of kRuns sums to exactly 1024, so the table is filled completely. In row 0, a
  // from 0 to 2 gives k = 0 and a from 3 to 9 gives k = 1.
  uint8_t k[1024][4];
  GolombTable() {
    static constexpr int kRuns[4][9] = {{3, 7, 15, 27, 63, 108, 223, 448, 130},
                                        {3, 5, 13, 24, 51, 95, 192, 384, 257},
                                        {2, 5, 12, 21, 39, 86, 155, 320, 384},
                                        {2, 3, 9, 18, 33, 61, 129, 258, 511}};
    for (int n = 0; n < 4; ++n) {
      int a = 0;
      for (int bits = 0; bits < 9; ++bits) {
        for (int i = 0; i < kRuns[n][bits]; ++i) k[a++][n] = uint8_t(bits);
      }
    }
  }
};
// Built once at startup and shared by the decoder, the encoder and the estimator, so all three
// pick the same k for the same state.
const GolombTable kGolomb;

// The TLG6 filter table's starting dictionary.
std::array<uint8_t, 4096> filterDictionary() {
  // 32 × 16 pairs of eight bytes make exactly 4096 bytes: four copies of i, then four copies of j.
  // Encoder and decoder must both start the filter table's LZSS ring with these bytes.
  std::array<uint8_t, 4096> ring{};
  size_t p = 0;
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 16; ++j) {
      for (int n = 0; n < 4; ++n) ring[p++] = uint8_t(i);
      for (int n = 0; n < 4; ++n) ring[p++] = uint8_t(j);
    }
  }
  return ring;
}

// ---- Packed-byte arithmetic: four independent bytes in one word ----

inline uint32_t addBytes(uint32_t a, uint32_t b) {
  // Adds the low seven bits of each byte, then fixes each top bit with XOR, so no carry crosses
  // into the next byte: 0xFF + 0x01 gives 0x00 within its byte.
  return ((a & 0x7F7F7F7F) + (b & 0x7F7F7F7F)) ^ ((a ^ b) & 0x80808080);
}
inline uint32_t subBytes(uint32_t a, uint32_t b) {
  // Setting each byte's top bit of a before subtracting stops any borrow at the byte boundary; the
  // XOR then restores the true top bit, giving a − b mod 256 per byte.
  return ((a | 0x80808080) - (b & 0x7F7F7F7F)) ^ ((a ^ ~b) & 0x80808080);
}
inline uint32_t averageBytes(uint32_t a, uint32_t b) {  // rounded up
  // Computes ceil((x + y) / 2) per byte; the 0xFE mask keeps shifted bits from crossing bytes. For
  // 3 and 4: (3 | 4) = 7, ((3 ^ 4) & 0xFE) >> 1 = 3, and 7 − 3 = 4.
  return (a | b) - (((a ^ b) & 0xFEFEFEFE) >> 1);
}
// MED per byte: a + b - c clamped to [min(a, b), max(a, b)], which is the median predictor.
inline uint32_t medBytes(uint32_t a, uint32_t b, uint32_t c) {
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i va = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), zero);
  const __m128i vb = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(b)), zero);
  const __m128i vc = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), zero);
  // The bytes are widened to 16 bits so that a + b − c cannot wrap before the clamp; the clamped
  // values are already within 0..255, so the final pack loses nothing.
  const __m128i guess = _mm_sub_epi16(_mm_add_epi16(va, vb), vc);
  const __m128i clamped =
      _mm_max_epi16(_mm_min_epi16(va, vb), _mm_min_epi16(_mm_max_epi16(va, vb), guess));
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(clamped, zero)));
#else
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int x = (a >> shift) & 255, y = (b >> shift) & 255, z = (c >> shift) & 255;
    const int hi = std::max(x, y), lo = std::min(x, y);
    // For a = 10, b = 20 and c = 15, c lies between the two, so the result is 10 + 20 − 15 = 15; a
    // c of 25 or more gives 10, and a c of 10 or less gives 20.
    const int v = z >= hi ? lo : z <= lo ? hi : x + y - z;
    out |= uint32_t(v & 255) << shift;
  }
  return out;
#endif
}

// Only the low eight bits of each argument are kept, so negative or oversized sums from the
// transforms wrap mod 256.
inline uint32_t packBytes(int b, int g, int r, int a) {
  return uint32_t(b & 255) | uint32_t(g & 255) << 8 | uint32_t(r & 255) << 16 |
         uint32_t(a & 255) << 24;
}

// Decoder transforms: residual bytes p0..p3 into blue, green, red, alpha.
inline uint32_t inverseTransform(int transform, uint32_t residual) {
  // Alpha (p3) passes through every transform unchanged. In case 1, p0 = 5, p1 = 200 and p2 = 250
  // give blue 205, green 200 and red 450 mod 256 = 194.
  const int p0 = residual & 255, p1 = (residual >> 8) & 255, p2 = (residual >> 16) & 255;
  const int p3 = residual >> 24;
  switch (transform) {
    case 0:
      return residual;
    case 1:
      return packBytes(p0 + p1, p1, p2 + p1, p3);
    case 2:
      return packBytes(p0, p0 + p1, p0 + p1 + p2, p3);
    case 3:
      return packBytes(p0 + p1 + p2, p1 + p2, p2, p3);
    case 4:
      return packBytes(p0 + p2, p0 + p1 + p2, p0 + p1 + 2 * p2, p3);
    case 5:
      return packBytes(p0 + p2, p0 + p1 + p2, p2, p3);
    case 6:
      return packBytes(p0 + p1, p1, p2, p3);
    case 7:
      return packBytes(p0, p0 + p1, p2, p3);
    case 8:
      return packBytes(p0, p1, p1 + p2, p3);
    case 9:
      return packBytes(2 * p0 + p1 + p2, p0 + p1 + p2, p0 + p2, p3);
    case 10:
      return packBytes(p0 + p2, p1 + p2, p2, p3);
    case 11:
      return packBytes(p0, p0 + p1, p0 + p2, p3);
    case 12:
      return packBytes(p0, p0 + p1 + p2, p0 + p2, p3);
    case 13:
      return packBytes(p0 + p1, p0 + 2 * p1 + p2, p0 + p1 + p2, p3);
    case 14:
      return packBytes(p0 + p1 + p2, p1 + p2, p0 + p1 + 2 * p2, p3);
    default:
      return packBytes(p0, 2 * p0 + p1, 2 * p0 + p2, p3);
  }
}

// Encoder transforms: blue, green, red differences into the residuals the decoder expects.
inline uint32_t forwardTransform(int transform, uint32_t e) {
  // Each case undoes the matching case of inverseTransform mod 256. In case 4 the decoder's p0 +
  // p2 gives b − (r − g) + (r − g) = b, p0 + p1 + p2 gives g, and adding one more p2 gives r.
  const int b = e & 255, g = (e >> 8) & 255, r = (e >> 16) & 255;
  const int a = e >> 24;
  switch (transform) {
    case 0:
      return e;
    case 1:
      return packBytes(b - g, g, r - g, a);
    case 2:
      return packBytes(b, g - b, r - g, a);
    case 3:
      return packBytes(b - g, g - r, r, a);
    case 4:
      return packBytes(b - (r - g), g - b, r - g, a);
    case 5:
      return packBytes(b - r, g - b, r, a);
    case 6:
      return packBytes(b - g, g, r, a);
    case 7:
      return packBytes(b, g - b, r, a);
    case 8:
      return packBytes(b, g, r - g, a);
    case 9:
      return packBytes(b - g, g - r, r - (b - g), a);
    case 10:
      return packBytes(b - r, g - r, r, a);
    case 11:
      return packBytes(b, g - b, r - b, a);
    case 12:
      return packBytes(b, g - r, r - b, a);
    case 13:
      return packBytes(b - (g - r), g - r, r - b, a);
    case 14:
      return packBytes(b - g, g - r + b, r - b, a);
    default:
      return packBytes(b, g - 2 * b, r - 2 * b, a);
  }
}

// ---- LZSS ----

struct LzssRing {
  // The 4096-byte window and the slot for the next output byte; a ring passed to several calls
  // keeps its history between them.
  std::array<uint8_t, 4096> bytes{};
  unsigned position = 0;
};

// Decodes `in` into exactly out.size() bytes; false when the data is damaged (a copy would run
// past the output, or the input ends first).
bool lzssDecode(ByteReader in, std::span<uint8_t> out, LzssRing& ring) {
  size_t written = 0;
  unsigned flags = 0;
  while (written < out.size()) {
    flags >>= 1;
    if ((flags & 0x100) == 0) {
      if (in.atEnd()) return false;
      flags = in.readU8() | 0xFF00u;
    }
    if (flags & 1) {
      // A copy holds a 12-bit ring position and a 4-bit length code: b0 = 0x34 and b1 = 0x52 give
      // source 0x234 and length 5 + 3 = 8. Code 15 means 18 plus an extra byte, so the longest
      // copy is 273 bytes.
      const unsigned b0 = in.readU8(), b1 = in.readU8();
      unsigned source = b0 | (b1 & 0x0F) << 8;
      size_t length = (b1 >> 4) + 3;
      if (length == 18) length += in.readU8();
      if (in.failed() || length > out.size() - written) return false;
      // Copying one byte at a time lets a source just behind the write position repeat bytes
      // written earlier in the same copy.
      for (size_t i = 0; i < length; ++i) {
        const uint8_t c = ring.bytes[source];
        source = (source + 1) & 4095;
        out[written++] = c;
        ring.bytes[ring.position] = c;
        ring.position = (ring.position + 1) & 4095;
      }
    } else {
      const uint8_t c = in.readU8();
      if (in.failed()) return false;
      out[written++] = c;
      ring.bytes[ring.position] = c;
      ring.position = (ring.position + 1) & 4095;
    }
  }
  return true;
}

// The encoder's dictionary: every byte the decoder's ring has seen, oldest first, with the
// starting ring as the first 4096 bytes, so that history index i is ring slot i mod 4096.
class LzssEncoder {
 public:
  // The history starts with the decoder's initial ring, and every position that has three bytes
  // after it is hashed into the chains.
  explicit LzssEncoder(const std::array<uint8_t, 4096>& start)
      : history_(start.begin(), start.end()), head_(kHashSize, -1) {
    prev_.assign(history_.size(), -1);
    for (size_t i = 0; i + 2 < history_.size(); ++i) insert(i);
  }

  // Compresses `data`, adding it to the dictionary. Returns the compressed bytes.
  Bytes compress(std::span<const uint8_t> data) {
    const size_t start = history_.size();
    history_.insert(history_.end(), data.begin(), data.end());
    prev_.resize(history_.size(), -1);
    // Slots for the last two bytes before `start` could not be hashed until now.
    for (size_t i = start >= 2 ? start - 2 : 0; i < start; ++i) insert(i);
    Bytes out;
    out.reserve(data.size() + data.size() / 8 + 8);
    size_t flagAt = 0;
    int flagCount = 8;
    size_t i = start;
    const size_t end = history_.size();
    while (i < end) {
      if (flagCount == 8) {
        flagAt = out.size();
        out.push_back(0);
        flagCount = 0;
      }
      size_t bestLength = 0, bestFrom = 0;
      if (end - i >= 3) {
        // 273 is the longest copy a token can express, and the 48-probe budget bounds the time
        // spent on long chains.
        const size_t limit = std::min<size_t>(273, end - i);
        int probes = 48;
        // Each candidate is checked byte by byte against history_, so the chains only guide the
        // search and never decide what is emitted.
        for (int64_t j = head_[hash(i)]; j >= 0 && probes-- > 0; j = prev_[size_t(j)]) {
          const size_t from = size_t(j);
          if (from >= i) continue;
          // Chains run newest first, so once one candidate is more than 4096 bytes back, every
          // later one is too far for the ring as well.
          if (i - from > 4096) break;
          size_t length = 0;
          while (length < limit && history_[from + length] == history_[i + length]) ++length;
          if (length > bestLength) {
            bestLength = length, bestFrom = from;
            if (length == limit) break;
          }
        }
      }
      if (bestLength >= 3) {
        out[flagAt] |= uint8_t(1 << flagCount);
        // The ring slot is history index mod 4096, following the layout described above the class.
        const unsigned source = unsigned(bestFrom & 4095);
        out.push_back(uint8_t(source));
        // Lengths 3 to 17 fit in the nibble. Longer ones use nibble 15 plus an extra byte of
        // length − 18, at most 255 because the limit is 273.
        if (bestLength < 18) {
          out.push_back(uint8_t((bestLength - 3) << 4 | source >> 8));
        } else {
          out.push_back(uint8_t(0xF0 | source >> 8));
          out.push_back(uint8_t(bestLength - 18));
        }
        // Every position inside a match is hashed, so later matches can start inside it.
        for (size_t n = 0; n < bestLength; ++n) insert(i + n);
        i += bestLength;
      } else {
        out.push_back(history_[i]);
        insert(i);
        ++i;
      }
      ++flagCount;
    }
    return out;
  }

  // Forgets the bytes added since the dictionary held `length` bytes (a channel stored raw).
  size_t mark() const { return history_.size(); }
  // Trims the history, so bytes the decoder's ring never receives cannot serve as copy sources.
  void restore(size_t length) {
    history_.resize(length);
    prev_.resize(length);
  }

 private:
  static constexpr size_t kHashSize = 1 << 15;
  // Hashes the three bytes starting at i into 15 bits; callers must keep i + 2 inside the history.
  size_t hash(size_t i) const {
    return (history_[i] * 0x9E37u ^ history_[i + 1] * 0x85EBu ^ history_[i + 2] * 0xC2B3u) &
           (kHashSize - 1);
  }
  void insert(size_t i) {
    // Positions without three bytes left are skipped here; compress hashes them once more data
    // arrives.
    if (i + 2 >= history_.size()) return;
    const size_t h = hash(i);
    // Linking the current head to itself would make its chain point back to itself.
    if (head_[h] == int64_t(i)) return;
    prev_[i] = head_[h];
    head_[h] = int64_t(i);
  }

  Bytes history_;
  std::vector<int64_t> head_;
  std::vector<int64_t> prev_;
};

// ---- Decoding ----

struct StreamInfo {
  int version = 0;  // 5 or 6
  int colours = 0;
  int width = 0, height = 0;
};

// A TLG5 header holds the colour count right after the signature. TLG6 has three more bytes before
// the width and height. Sizes are clamped to INT32_MAX so that the int conversion never turns
// negative.
bool readStreamInfo(ByteReader reader, StreamInfo& info) {
  const auto magic = reader.bytes(11);
  if (reader.failed()) return false;
  if (std::memcmp(magic.data(), kTlg5Magic, 11) == 0) {
    info.version = 5;
    info.colours = reader.readU8();
    info.width = int(std::min<uint32_t>(reader.readU32Le(), 0x7FFFFFFF));
    info.height = int(std::min<uint32_t>(reader.readU32Le(), 0x7FFFFFFF));
  } else if (std::memcmp(magic.data(), kTlg6Magic, 11) == 0) {
    info.version = 6;
    info.colours = reader.readU8();
    reader.skip(3);
    info.width = int(std::min<uint32_t>(reader.readU32Le(), 0x7FFFFFFF));
    info.height = int(std::min<uint32_t>(reader.readU32Le(), 0x7FFFFFFF));
  } else {
    return false;
  }
  return reader.ok();
}

// The inner stream of a file, past a TLG0 container when there is one; `chunks` then covers
// the chunks after it.
bool innerStream(std::span<const uint8_t> data, ByteReader& stream, ByteReader* chunks) {
  ByteReader reader(data);
  const auto magic = reader.bytes(11);
  if (reader.failed()) return false;
  if (std::memcmp(magic.data(), kTlg0Magic, 11) != 0) {
    stream = ByteReader(data);
    if (chunks) *chunks = ByteReader();
    return true;
  }
  // The container gives the stream length as a 32-bit value; sub fails, and so does the result,
  // when fewer bytes follow.
  const uint32_t rawLength = reader.readU32Le();
  stream = reader.sub(rawLength);
  if (chunks) *chunks = ByteReader(reader.rest());
  return reader.ok();
}

// Every TLG decode failure uses code 60; only the message differs.
DecodeStatus damaged(std::string reason) {
  return decodeFailure(60, std::move(reason));
}

DecodeStatus decodeTlg5(ByteReader reader, const StreamInfo& info, Image& image) {
  // The reader given here still starts at the signature, so the signature, colour count, width and
  // height are skipped again.
  reader.skip(11 + 1 + 8);
  const uint32_t blockHeight = reader.readU32Le();
  if (reader.failed() || blockHeight == 0) return damaged("bad TLG5 header");
  const int colours = info.colours;
  if (colours != 1 && colours != 3 && colours != 4) {
    return damaged("unsupported TLG5 colour count " + std::to_string(colours));
  }
  const int width = image.width, height = image.height;
  // The block count is ceil(height / blockHeight): a height of 10 with 4-row blocks gives 3. The
  // size table after it is skipped, because blocks are read one after another.
  const uint64_t blockCount = (uint64_t(height) - 1) / blockHeight + 1;
  reader.skip(size_t(blockCount * 4));
  if (reader.failed()) return damaged("the TLG5 block table is cut short");
  // Capped at the image height so the channel buffers are never larger than the image when the
  // stored block height is huge.
  const size_t rowsPerBlock = std::min<size_t>(blockHeight, size_t(height));
  std::vector<uint8_t> channels[4];
  for (int c = 0; c < colours; ++c) channels[c].resize(size_t(width) * rowsPerBlock);
  // One ring serves every channel of every block and starts zeroed, like the encoder's single
  // dictionary built on 4096 zeros.
  LzssRing ring;
  uint32_t* previous = nullptr;
  for (int blockTop = 0; blockTop < height; blockTop += int(rowsPerBlock)) {
    const int rows = std::min(int(rowsPerBlock), height - blockTop);
    const size_t need = size_t(width) * size_t(rows);
    for (int c = 0; c < colours; ++c) {
      // Each channel record is a mark byte (0 for LZSS, anything else for stored bytes) followed
      // by a 32-bit size.
      const uint8_t mark = reader.readU8();
      const uint32_t size = reader.readU32Le();
      ByteReader body = reader.sub(size);
      if (reader.failed()) return damaged("a TLG5 block runs past the end of the data");
      std::span<uint8_t> out(channels[c].data(), need);
      if (mark == 0) {
        if (!lzssDecode(body, out, ring)) return damaged("damaged TLG5 compressed block");
      } else {
        // A stored record must hold at least one block of bytes; any extra bytes are ignored.
        if (size < need) return damaged("a stored TLG5 block is cut short");
        body.read(out.data(), need);
      }
    }
    for (int y = 0; y < rows; ++y) {
      uint32_t* row = image.pixels + size_t(blockTop + y) * size_t(width);
      const size_t at = size_t(y) * size_t(width);
      // The channels hold horizontal differences, with green subtracted from blue and red. Adding
      // green back and summing along the row undoes both. With blue [1, 1], green [2, 0] and red
      // [0, 0], pixel 0 gets blue 3, green 2, red 2, and pixel 1 gets blue 4, green 2, red 2.
      uint8_t sB = 0, sG = 0, sR = 0, sA = 0;
      for (int x = 0; x < width; ++x) {
        if (colours == 1) {
          sB = uint8_t(sB + channels[0][at + size_t(x)]);
          // Grey uses only the low byte of the pixel above; previous is null only for the first
          // image row and stays set across blocks.
          const uint8_t above = previous ? uint8_t(previous[x]) : 0;
          const uint8_t v = uint8_t(above + sB);
          row[x] = 0xFF000000u | uint32_t(v) * 0x010101u;
          continue;
        }
        const uint8_t g = channels[1][at + size_t(x)];
        sB = uint8_t(sB + channels[0][at + size_t(x)] + g);
        sG = uint8_t(sG + g);
        sR = uint8_t(sR + channels[2][at + size_t(x)] + g);
        if (colours == 4) sA = uint8_t(sA + channels[3][at + size_t(x)]);
        const uint32_t sum = packBytes(sB, sG, sR, sA);
        uint32_t pixel = previous ? addBytes(previous[x], sum) : sum;
        // Three-colour images get opaque alpha after the vertical add, so the stored alpha byte
        // plays no part.
        if (colours == 3) pixel |= 0xFF000000u;
        row[x] = pixel;
      }
      previous = row;
    }
  }
  image.depth = colours == 4 ? 32 : colours == 3 ? 24 : 8;
  return {};
}

// Reads the Golomb-Rice record of one channel of a group into byte `channel` of `out`.
class BitReader {
 public:
  // Bits are read least significant first within each byte, the same order BitWriter uses.
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {
    // Padding: a value that starts at the end may jump 5 bytes (the long-prefix escape) and
    // then fetch 4 more; those reads see zeros and the caller sees the overrun.
    bytes_.resize(bytes_.size() + 16, 0);
    limit_ = bytes.size();
  }
  // True once the read position has passed the record's real length, counting a partly used last
  // byte.
  bool overrun() const { return byte_ > limit_ || (byte_ == limit_ && bit_ > 0); }
  // Loads four bytes from the current byte and shifts out the bits already used, leaving 25 to 32
  // valid bits.
  uint32_t fetch32() const {
    uint32_t v;
    std::memcpy(&v, bytes_.data() + byte_, 4);
    return v >> bit_;
  }
  int readBit() {
    const int b = (bytes_[byte_] >> bit_) & 1;
    advance(1);
    return b;
  }
  // After a shift of up to 7 the four-byte load still holds at least 25 valid bits, hence the
  // limit of 24; a count of 0 returns 0 and reads nothing.
  uint32_t readBits(int count) {  // count <= 24
    uint32_t v;
    std::memcpy(&v, bytes_.data() + byte_, 4);
    v = (v >> bit_) & ((1u << count) - 1);
    advance(count);
    return v;
  }
  // Counts zero bits up to a one bit (consumed); -1 when none comes within the next 25 bits
  // or the limit `most`.
  int readUnary(int most) {
    const uint32_t v = fetch32();
    if (v == 0) return -1;
    const int zeros = std::countr_zero(v);
    if (zeros > most) return -1;
    advance(zeros + 1);
    return zeros;
  }
  void advance(int bits) {
    bit_ += bits;
    byte_ += size_t(bit_ >> 3);
    bit_ &= 7;
  }
  void jumpBytes(size_t count) {
    byte_ += count;
    bit_ = 0;
  }
  size_t byte() const { return byte_; }
  int bit() const { return bit_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t limit_ = 0;
  size_t byte_ = 0;
  int bit_ = 0;
};

// Decodes one channel's record of a group into `values` (one byte per pixel, scan order).
bool decodeGolomb(std::span<const uint8_t> record, uint8_t* values, size_t count) {
  if (count == 0) return true;
  // Records over 2^28 bytes are refused before the BitReader copies them.
  if (record.size() > (size_t(1) << 28)) return false;
  BitReader bits(record);
  bool zeroRun = bits.readBit() == 0;
  int a = 0, n = 3;
  size_t i = 0;
  while (i < count) {
    const int t = bits.readUnary(24);
    if (t < 0) return false;
    // A run length is 2^t plus t further bits: the bits "1" give t = 0 and length 1, while "01"
    // then "1" give t = 1 and length 3. t is at most 24, within readBits' limit.
    const size_t length = (size_t(1) << t) + bits.readBits(t);
    if (bits.overrun() || length > count - i) return false;
    if (zeroRun) {
      std::memset(values + i, 0, length);
      i += length;
    } else {
      for (size_t r = 0; r < length; ++r) {
        const int k = kGolomb.k[a][n];
        uint32_t q;
        if (bits.fetch32() == 0) {
          // The long-prefix escape: the prefix was cut at the fourth byte; q follows as a byte
          // and the k bits start on the next byte.
          bits.jumpBytes(4);
          q = bits.readBits(8);
        } else {
          q = uint32_t(bits.readUnary(32));
        }
        // The quotient q and the k low bits form x; odd x is positive and even x negative: 0 gives
        // −1, 1 gives 1, 2 gives −2 and 3 gives 2. Zero cannot occur in a nonzero run.
        const uint32_t x = q << k | bits.readBits(k);
        const int value = (x & 1) ? int(x >> 1) + 1 : -int(x >> 1) - 1;
        values[i++] = uint8_t(value);
        a += int(x >> 1);
        if (--n < 0) {
          a >>= 1;
          n = 3;
        }
        // a must stay below 1024 to index kGolomb; a larger value can only come from damaged data.
        if (a >= 1024 || bits.overrun()) return false;
      }
    }
    // Runs alternate strictly, so each run's kind needs no bits of its own.
    zeroRun = !zeroRun;
  }
  return !bits.overrun();
}

// Rebuilds one row's pixels of one block: residuals in scan order, a transform and a predictor
// fixed for the whole block (so both are chosen once, outside the pixel loop).
template <int kTransform, bool kAverage>
void decodeBlockRow(uint32_t* row, const uint32_t* above, const uint32_t* in, int x0, int count,
                    int step, uint32_t& left, uint32_t& aboveLeft) {
  // Pixels are always placed left to right, while `in` may step backwards through the residuals.
  // left and aboveLeft are passed by reference so each block continues from the previous block in
  // the same row.
  for (int i = 0; i < count; ++i, in += step) {
    const int x = x0 + i;
    const uint32_t residual = inverseTransform(kTransform, *in);
    const uint32_t b = above[x];
    const uint32_t predicted = kAverage ? averageBytes(left, b) : medBytes(left, b, aboveLeft);
    const uint32_t pixel = addBytes(predicted, residual);
    row[x] = pixel;
    left = pixel;
    aboveLeft = b;
  }
}
using BlockRowDecoder = void (*)(uint32_t*, const uint32_t*, const uint32_t*, int, int, int,
                                 uint32_t&, uint32_t&);
// Index bit 0 picks the average predictor (1) or MED (0), and the higher bits give the transform,
// so filter 7 means transform 3 with averaging. This matches the encoder's transform * 2 +
// average.
template <int... kT>
constexpr std::array<BlockRowDecoder, 32> blockRowDecoders(std::integer_sequence<int, kT...>) {
  return {(kT & 1 ? &decodeBlockRow<(kT >> 1), true> : &decodeBlockRow<(kT >> 1), false>)...};
}
constexpr std::array<BlockRowDecoder, 32> kBlockRowDecoders =
    blockRowDecoders(std::make_integer_sequence<int, 32>{});

DecodeStatus decodeTlg6(ByteReader reader, const StreamInfo& info, Image& image) {
  // After the signature come the colour count and three flag bytes, which must all be zero. The
  // width and height (the skipped eight bytes) were already checked against the image. Then come
  // the largest record length and the size of the LZSS-packed filter table, one byte per 8×8
  // block.
  reader.skip(11);
  const int colours = reader.readU8();
  const int dataFlag = reader.readU8(), colourType = reader.readU8(), external = reader.readU8();
  reader.skip(8);
  const uint32_t maxBitLength = reader.readU32Le();
  const uint32_t filterSize = reader.readU32Le();
  ByteReader filterData = reader.sub(filterSize);
  if (reader.failed()) return damaged("the TLG6 header is cut short");
  if ((colours != 1 && colours != 3 && colours != 4) || dataFlag || colourType || external) {
    return damaged("unsupported TLG6 layout");
  }
  (void)info;
  const int width = image.width, height = image.height;
  const int xBlocks = (width - 1) / 8 + 1, yBlocks = (height - 1) / 8 + 1;
  std::vector<uint8_t> filters(size_t(xBlocks) * size_t(yBlocks));
  LzssRing ring;
  ring.bytes = filterDictionary();
  if (!lzssDecode(filterData, filters, ring)) return damaged("damaged TLG6 filter table");
  for (uint8_t f : filters) {
    if (f >= 32) return damaged("a TLG6 filter names no transform");
  }
  const uint32_t initial = colours == 3 ? 0xFF000000u : 0;
  std::vector<uint32_t> residuals(size_t(width) * 8);
  std::vector<uint8_t> values(size_t(width) * 8);
  std::vector<uint32_t> zeroRow(size_t(width), initial);
  for (int groupTop = 0; groupTop < height; groupTop += 8) {
    const int rows = std::min(8, height - groupTop);
    const size_t count = size_t(width) * size_t(rows);
    for (int c = 0; c < colours; ++c) {
      const uint32_t word = reader.readU32Le();
      // The low 30 bits give the record length in bits, and the top two give the entropy method;
      // only method 0 is decoded.
      const uint32_t bitLength = word & 0x3FFFFFFF;
      const uint32_t method = word >> 30;
      const auto record = reader.bytes((size_t(bitLength) + 7) / 8);
      if (reader.failed()) return damaged("a TLG6 record runs past the end of the data");
      if (method != 0) return damaged("unsupported TLG6 entropy method");
      if (bitLength > maxBitLength) return damaged("a TLG6 record is longer than the header says");
      if (!decodeGolomb(record, values.data(), count)) return damaged("damaged TLG6 record");
      // Channel 0 sets each residual word afresh and later channels fill higher bytes. With three
      // colours the alpha residual stays 0, so the opaque alpha of `initial` carries through the
      // prediction.
      if (c == 0) {
        for (size_t i = 0; i < count; ++i) residuals[i] = values[i];
      } else {
        const int shift = 8 * c;
        for (size_t i = 0; i < count; ++i) residuals[i] |= uint32_t(values[i]) << shift;
      }
    }
    const uint8_t* groupFilters = filters.data() + size_t(groupTop / 8) * size_t(xBlocks);
    for (int ly = 0; ly < rows; ++ly) {
      const int y = groupTop + ly;
      uint32_t* row = image.pixels + size_t(y) * size_t(width);
      const uint32_t* above = y > 0 ? row - width : zeroRow.data();
      uint32_t left = initial, aboveLeft = initial;
      for (int bx = 0; bx < xBlocks; ++bx) {
        const int x0 = bx * 8;
        const int blockWidth = std::min(8, width - x0);
        // Within a group the blocks lie one after another, and every block before bx is 8 pixels
        // wide, so block bx starts at x0 × rows. Odd blocks store their rows bottom-up.
        const size_t blockStart = size_t(x0) * size_t(rows);
        const int rowInBlock = (bx & 1) ? rows - 1 - ly : ly;
        const uint32_t* in =
            residuals.data() + blockStart + size_t(rowInBlock) * size_t(blockWidth);
        // Odd image rows hold each block's residuals right to left, so the pointer starts at the
        // block's last entry and steps back.
        const bool backwards = y & 1;
        kBlockRowDecoders[groupFilters[bx]](row, above, backwards ? in + blockWidth - 1 : in, x0,
                                            blockWidth, backwards ? -1 : 1, left, aboveLeft);
      }
    }
  }
  if (colours == 1) {
    for (int i = 0; i < image.pixelCount; ++i) {
      // Grey images decode only the low byte, which is then copied into blue, green and red with
      // opaque alpha.
      image.pixels[i] = 0xFF000000u | (image.pixels[i] & 0xFF) * 0x010101u;
    }
  }
  image.depth = colours * 8;
  return {};
}

// Applies the "tags" chunk entries to the record.
void applyTags(ByteReader chunks, Image& image) {
  // Chunks are a 4-character id and a 32-bit size. A tags entry is written
  // "length:key=length:value", with decimal lengths of up to nine digits, and entries are
  // separated by commas. The first malformed entry stops parsing, and fields already applied stay
  // set.
  while (chunks.remaining() >= 8) {
    const auto id = chunks.text(4);
    const uint32_t size = chunks.readU32Le();
    ByteReader chunk = chunks.sub(size);
    if (chunks.failed()) return;
    if (id != "tags") continue;
    auto number = [&](ByteReader& r, char end, uint32_t& value) {
      value = 0;
      int digits = 0;
      for (;;) {
        const uint8_t c = r.readU8();
        if (r.failed()) return false;
        if (c == uint8_t(end)) return digits > 0;
        if (c < '0' || c > '9' || ++digits > 9) return false;
        value = value * 10 + (c - '0');
      }
    };
    while (!chunk.atEnd()) {
      uint32_t keyLength = 0, valueLength = 0;
      if (!number(chunk, ':', keyLength)) return;
      const auto key = chunk.bytes(keyLength);
      if (chunk.readU8() != '=' || chunk.failed()) return;
      if (!number(chunk, ':', valueLength)) return;
      const auto value = chunk.bytes(valueLength);
      if (chunk.failed()) return;
      if (!chunk.atEnd() && chunk.readU8() != ',') return;
      // Only one-byte keys count: 1 is the name, and 2, 3 and 4 are 32-bit little-endian left, top
      // and mode values.
      if (key.size() != 1) continue;
      ByteReader v(value);
      switch (key[0]) {
        case 1:
          // Names longer than the record's field are refused rather than cut.
          if (value.size() <= 255) {
            setImageName(
                image, std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
          }
          break;
        case 2:
          if (value.size() >= 4) image.left = v.readI32Le();
          break;
        case 3:
          if (value.size() >= 4) image.top = v.readI32Le();
          break;
        case 4:
          if (value.size() >= 4) image.mode = v.readI32Le();
          break;
      }
    }
  }
}

// ---- Encoding ----

void putU32(Bytes& out, uint32_t v) {
  // Little-endian, the byte order the decoders' readU32Le expects.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void patchU32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The pixels as the encoder codes them: the bytes the colour count keeps, others fixed.
std::vector<uint32_t> codedPixels(const Image& image, int colours) {
  std::vector<uint32_t> out(size_t(image.pixelCount));
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t p = image.pixels[i];
    // Grey keeps only the blue byte, and three colours force alpha opaque, so the encoder codes
    // what the decoder rebuilds.
    out[i] = colours == 4 ? p : colours == 3 ? (p | 0xFF000000u) : (p & 0xFF);
  }
  return out;
}

Bytes encodeTlg5(const Image& image, int colours) {
  const int width = image.width, height = image.height;
  const std::vector<uint32_t> pixels = codedPixels(image, colours);
  Bytes out(kTlg5Magic, kTlg5Magic + 11);
  out.push_back(uint8_t(colours));
  putU32(out, uint32_t(width));
  putU32(out, uint32_t(height));
  // Blocks are 4 rows high. The size table is reserved as zeros and each entry is patched once its
  // block is written.
  const int blockHeight = 4;
  putU32(out, blockHeight);
  const int blockCount = (height - 1) / blockHeight + 1;
  const size_t tableAt = out.size();
  out.resize(out.size() + size_t(blockCount) * 4);
  std::array<uint8_t, 4096> zeros{};
  LzssEncoder dictionary(zeros);
  std::vector<uint8_t> channels[4];
  for (int block = 0; block < blockCount; ++block) {
    const int top = block * blockHeight;
    const int rows = std::min(blockHeight, height - top);
    for (int c = 0; c < colours; ++c) channels[c].assign(size_t(width) * size_t(rows), 0);
    for (int ly = 0; ly < rows; ++ly) {
      const int y = top + ly;
      const uint32_t* row = pixels.data() + size_t(y) * size_t(width);
      uint32_t previousDifference = 0;
      for (int x = 0; x < width; ++x) {
        // Each pixel is first differenced against the pixel above, then against the previous
        // pixel's vertical difference; the decoder's running sums undo both. Blue and red are then
        // stored relative to green, and the decoder adds green back.
        const uint32_t vertical = y > 0 ? subBytes(row[x], row[x - width]) : row[x];
        const uint32_t h = subBytes(vertical, previousDifference);
        previousDifference = vertical;
        const size_t at = size_t(ly) * size_t(width) + size_t(x);
        const uint8_t hb = uint8_t(h), hg = uint8_t(h >> 8), hr = uint8_t(h >> 16);
        if (colours == 1) {
          channels[0][at] = hb;
          continue;
        }
        channels[0][at] = uint8_t(hb - hg);
        channels[1][at] = hg;
        channels[2][at] = uint8_t(hr - hg);
        if (colours == 4) channels[3][at] = uint8_t(h >> 24);
      }
    }
    const size_t blockStart = out.size();
    for (int c = 0; c < colours; ++c) {
      const size_t before = dictionary.mark();
      Bytes packed = dictionary.compress(channels[c]);
      // A channel that LZSS does not shrink is stored raw. The decoder's ring never sees stored
      // bytes, so the dictionary is rolled back to keep both histories in step.
      if (packed.size() >= channels[c].size()) {
        dictionary.restore(before);
        out.push_back(1);
        putU32(out, uint32_t(channels[c].size()));
        out.insert(out.end(), channels[c].begin(), channels[c].end());
      } else {
        out.push_back(0);
        putU32(out, uint32_t(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
      }
    }
    // The entry holds the byte size of this block's channel records, marks and lengths included.
    patchU32(out, tableAt + size_t(block) * 4, uint32_t(out.size() - blockStart));
  }
  return out;
}

class BitWriter {
 public:
  // Bits fill each byte from bit 0 upward, the order BitReader reads.
  void putBit(int bit) {
    if (bit_ == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= uint8_t(1 << bit_);
    bit_ = (bit_ + 1) & 7;
    ++count_;
  }
  void putBits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) putBit((value >> i) & 1);
  }
  // The index of the byte the next bit goes into.
  size_t bytePosition() const { return bit_ == 0 ? bytes_.size() : bytes_.size() - 1; }
  uint64_t bitCount() const { return count_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  int bit_ = 0;
  uint64_t count_ = 0;
};

// Writes t = floor(log2 length) zeros, a one, then the t bits below the leading one. Length 5
// gives t = 2, so "001" followed by 01. Length must be at least 1.
void putGamma(BitWriter& bits, size_t length) {
  int t = 0;
  while ((size_t(2) << t) <= length) ++t;
  for (int i = 0; i < t; ++i) bits.putBit(0);
  bits.putBit(1);
  bits.putBits(uint32_t(length - (size_t(1) << t)), t);
}

// Golomb-Rice codes the signed residual bytes of one channel.
void encodeGolomb(std::span<const int8_t> values, BitWriter& bits) {
  if (values.empty()) return;
  int a = 0, n = 3;
  size_t i = 0;
  // The first bit is 1 when the values start with a nonzero run; the decoder reads a 0 as a
  // leading zero run.
  bits.putBit(values[0] != 0 ? 1 : 0);
  while (i < values.size()) {
    const bool zero = values[i] == 0;
    size_t end = i;
    while (end < values.size() && (values[end] == 0) == zero) ++end;
    putGamma(bits, end - i);
    if (!zero) {
      for (; i < end; ++i) {
        const int v = values[i];
        // Maps signed values to the decoder's x: 1 gives 1, −1 gives 0, 2 gives 3 and −2 gives 2.
        const int m = (v >= 0 ? 2 * v : -2 * v - 1) - 1;
        const int k = kGolomb.k[a][n];
        const int q = m >> k;
        // The zero prefix may reach the byte four positions ahead at most. Once it gets there, q
        // is written as eight bits followed by the k low bits, which is the escape the decoder
        // recognises when it sees 32 zero bits and jumps four bytes.
        const size_t limit = bits.bytePosition() + 4;
        bool escaped = false;
        for (int c = q; c > 0; --c) {
          if (bits.bytePosition() == limit) {
            escaped = true;
            break;
          }
          bits.putBit(0);
        }
        if (escaped || bits.bytePosition() == limit) {
          bits.putBits(uint32_t(q), 8);
          bits.putBits(uint32_t(m) & ((1u << k) - 1), k);
        } else {
          bits.putBit(1);
          bits.putBits(uint32_t(m) & ((1u << k) - 1), k);
        }
        // m >> 1 equals the decoder's x >> 1, so both sides step a and n in the same way.
        a += m >> 1;
        if (--n < 0) {
          a >>= 1;
          n = 3;
        }
      }
    }
    i = end;
  }
}

// The bits the Golomb coder would spend on one block's residuals, from a fresh state.
int estimateBits(const int8_t* values, size_t count) {
  // Estimates cost from a fresh Rice state. It starts at 1 for the leading bit, charges each zero
  // run 2·log + 1, and counts no run lengths for nonzero runs. ((2v) ^ (v >> 7)) − 1 equals
  // encodeGolomb's m: v = −1 gives 0 and v = −2 gives 2. A quotient of 28 or more is charged 36,
  // standing in for the escape.
  int total = 1;
  int a = 0, n = 3;
  size_t i = 0;
  while (i < count) {
    if (values[i] == 0) {
      size_t run = 0;
      while (i < count && values[i] == 0) ++run, ++i;
      int log = 0;
      while ((size_t(2) << log) <= run) ++log;
      total += 2 * log + 1;
      continue;
    }
    const int v = values[i++];
    const int m = ((2 * v) ^ (v >> 7)) - 1;
    const int k = kGolomb.k[a][n];
    const int q = m >> k;
    total += (q < 28 ? q : 36) + k + 1;
    a += m >> 1;
    if (--n < 0) {
      a >>= 1;
      n = 3;
    }
  }
  return total;
}

// For each 8×8 block, the residuals under MED and under averaging are gathered in the decoder's
// scan order. All 16 transforms are tried for each predictor, and the cheapest estimate over blue,
// green and red is kept. Ties go to the lower transform and then to averaging. Grey blocks always
// use transform 0 with averaging.
Result<Bytes> encodeTlg6(const Image& image, int colours) {
  const int width = image.width, height = image.height;
  const std::vector<uint32_t> pixels = codedPixels(image, colours);
  const int xBlocks = (width - 1) / 8 + 1, yBlocks = (height - 1) / 8 + 1;
  const uint32_t initial = colours == 3 ? 0xFF000000u : 0;
  Bytes filters;
  filters.reserve(size_t(xBlocks) * size_t(yBlocks));
  Bytes records;
  uint32_t maxBitLength = 0;
  std::vector<uint32_t> groupResiduals(size_t(width) * 8);
  std::vector<int8_t> channelValues(size_t(width) * 8);
  std::vector<uint32_t> med(64), avg(64), trial(64);
  std::vector<int8_t> costValues(64);
  const std::vector<uint32_t> initialRow(size_t(width), initial);
  for (int groupTop = 0; groupTop < height; groupTop += 8) {
    const int rows = std::min(8, height - groupTop);
    for (int bx = 0; bx < xBlocks; ++bx) {
      const int x0 = bx * 8;
      const int blockWidth = std::min(8, width - x0);
      const size_t cells = size_t(blockWidth) * size_t(rows);
      // Residuals under both predictors, in scan order.
      size_t at = 0;
      for (int r = 0; r < rows; ++r) {
        const int ly = (bx & 1) ? rows - 1 - r : r;
        const int y = groupTop + ly;
        const uint32_t* row = pixels.data() + size_t(y) * size_t(width);
        const uint32_t* above = y > 0 ? row - width : initialRow.data();
        for (int i = 0; i < blockWidth; ++i) {
          // Odd blocks scan their rows bottom-up and odd image rows scan right to left, mirroring
          // decodeTlg6's residual layout.
          const int x = x0 + ((y & 1) ? blockWidth - 1 - i : i);
          // Neighbours come from the original pixels, which match what the decoder rebuilds
          // because the coding is lossless.
          const uint32_t left = x > 0 ? row[x - 1] : initial;
          const uint32_t aboveLeft = x > 0 ? above[x - 1] : initial;
          med[at] = subBytes(row[x], medBytes(left, above[x], aboveLeft));
          avg[at] = subBytes(row[x], averageBytes(left, above[x]));
          ++at;
        }
      }
      int chosenTransform = 0;
      bool chooseAverage = true;
      if (colours != 1) {
        int best[2] = {0, 0};
        int bestCost[2] = {INT32_MAX, INT32_MAX};
        for (int p = 0; p < 2; ++p) {
          const std::vector<uint32_t>& source = p == 0 ? med : avg;
          for (int t = 0; t < 16; ++t) {
            for (size_t j = 0; j < cells; ++j) trial[j] = forwardTransform(t, source[j]);
            int cost = 0;
            for (int c = 0; c < 3; ++c) {
              for (size_t j = 0; j < cells; ++j) costValues[j] = int8_t(trial[j] >> (8 * c));
              cost += estimateBits(costValues.data(), cells);
            }
            if (cost < bestCost[p]) bestCost[p] = cost, best[p] = t;
          }
        }
        chooseAverage = bestCost[1] <= bestCost[0];
        chosenTransform = chooseAverage ? best[1] : best[0];
      }
      filters.push_back(uint8_t(chosenTransform * 2 + (chooseAverage ? 1 : 0)));
      const std::vector<uint32_t>& source = chooseAverage ? avg : med;
      // Block residuals land at x0 × rows, the layout decodeTlg6 expects within a group.
      uint32_t* out = groupResiduals.data() + size_t(x0) * size_t(rows);
      for (size_t j = 0; j < cells; ++j) out[j] = forwardTransform(chosenTransform, source[j]);
    }
    const size_t count = size_t(width) * size_t(rows);
    for (int c = 0; c < colours; ++c) {
      for (size_t j = 0; j < count; ++j) channelValues[j] = int8_t(groupResiduals[j] >> (8 * c));
      BitWriter bits;
      encodeGolomb({channelValues.data(), count}, bits);
      // A record's bit length must fit the 30 bits its length word gives it.
      if (bits.bitCount() > 0x3FFFFFFF) {
        imageMessage("SaveTLG6: Too large bit length (given image may be too large)");
        return Error{"TLG6: too large bit length"};
      }
      const uint32_t bitLength = uint32_t(bits.bitCount());
      maxBitLength = std::max(maxBitLength, bitLength);
      putU32(records, bitLength);
      records.insert(records.end(), bits.bytes().begin(), bits.bytes().end());
    }
  }
  Bytes out(kTlg6Magic, kTlg6Magic + 11);
  // The colour count is followed by three zero flag bytes, which decodeTlg6 requires.
  out.insert(out.end(), {uint8_t(colours), 0, 0, 0});
  putU32(out, uint32_t(width));
  putU32(out, uint32_t(height));
  putU32(out, maxBitLength);
  // A fresh encoder starts from the same dictionary the decoder puts in its ring before unpacking
  // the filters.
  LzssEncoder dictionary(filterDictionary());
  const Bytes packedFilters = dictionary.compress(filters);
  putU32(out, uint32_t(packedFilters.size()));
  out.insert(out.end(), packedFilters.begin(), packedFilters.end());
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

}  // namespace

bool sniffTlg(std::span<const uint8_t> data) {
  // Only the first two bytes are checked; readStreamInfo checks the full signatures later.
  return data.size() >= 2 && data[0] == 'T' && data[1] == 'L';
}

bool readTlgHeader(ByteReader reader, ImageHeader& header) {
  ByteReader stream;
  if (!innerStream(reader.rest(), stream, nullptr)) return false;
  StreamInfo info;
  if (!readStreamInfo(stream, info)) return false;
  header.width = info.width;
  header.height = info.height;
  // Reports 8 bits per colour, so 8, 24 or 32.
  header.bits = info.colours * 8;
  return true;
}

DecodeStatus decodeTlg(std::span<const uint8_t> data, Image& image) {
  ByteReader stream, chunks;
  // The image must already be sized from readTlgHeader; the size check below relies on it.
  if (!innerStream(data, stream, &chunks)) return damaged("damaged TLG0 container");
  StreamInfo info;
  if (!readStreamInfo(stream, info)) return damaged("not a TLG5 or TLG6 stream");
  if (info.width != image.width || info.height != image.height) {
    return damaged("size does not match the header");
  }
  DecodeStatus status =
      info.version == 5 ? decodeTlg5(stream, info, image) : decodeTlg6(stream, info, image);
  if (!status.ok()) return status;
  // Tags are applied only after the pixels decode; a damaged tags chunk is ignored rather than
  // reported.
  applyTags(chunks, image);
  return {};
}

// Reads fixed offsets instead of parsing. It expects a tags chunk straight after the stream, laid
// out as encodeTlg writes it: a 6-byte prefix, left, then a 7-byte separator before top and
// another before mode, so 4 + 7 + 4 + 7 + 4 = 26 bytes. Returns 1 on success and 0 otherwise, and
// null pointers are skipped.
int readTlgTags(std::span<const uint8_t> data, int* left, int* top, int* mode) {
  ByteReader reader(data);
  const auto magic = reader.bytes(11);
  if (reader.failed() || std::memcmp(magic.data(), kTlg0Magic, 11) != 0) return 0;
  reader.skip(reader.readU32Le());
  if (reader.text(4) != "tags") return 0;
  ByteReader chunk = reader.sub(reader.readU32Le());
  ByteReader fields = chunk.subAt(6, 26);
  if (reader.failed() || fields.failed()) return 0;
  const int32_t l = fields.readI32Le();
  fields.skip(7);
  const int32_t t = fields.readI32Le();
  fields.skip(7);
  const int32_t m = fields.readI32Le();
  if (fields.failed()) return 0;
  if (left) *left = l;
  if (top) *top = t;
  if (mode) *mode = m;
  return 1;
}

Result<Bytes> encodeTlg(Image& image, SaveOptions options) {
  const int bits = saveBits(image, options.bits);
  // Saved depths of 8 or less give one colour, depths below 32 give three, and anything higher
  // gives four. A nonzero options.b selects TLG6.
  const int colours = bits <= 8 ? 1 : bits < 32 ? 3 : 4;
  Result<Bytes> stream =
      options.b != 0 ? encodeTlg6(image, colours) : Result<Bytes>(encodeTlg5(image, colours));
  // The container and tags are added only when hasTags reports something to store; otherwise the
  // bare stream is returned.
  if (!stream || !hasTags(image)) return stream;
  Bytes out(kTlg0Magic, kTlg0Magic + 11);
  putU32(out, uint32_t(stream->size()));
  out.insert(out.end(), stream->begin(), stream->end());
  // Changes the last three characters of the image's own name to "tlg" before writing it into the
  // tags.
  const size_t length = strnlen(image.name, sizeof image.name - 1);
  if (length >= 3) std::memcpy(image.name + length - 3, "tlg", 3);
  std::string tags;
  auto number = [&](int32_t v) {
    tags += "=4:";
    for (int i = 0; i < 4; ++i) tags += char(uint32_t(v) >> (8 * i));
  };
  // Left, top and mode come first, each as 4 raw bytes, so they sit at the fixed offsets
  // readTlgTags reads; the name, with its decimal length, comes last.
  tags += "1:\x02";
  number(image.left);
  tags += ",1:\x03";
  number(image.top);
  tags += ",1:\x04";
  number(image.mode);
  tags += ",1:\x01=" + std::to_string(length) + ":" + std::string(image.name, length);
  out.insert(out.end(), {'t', 'a', 'g', 's'});
  putU32(out, uint32_t(tags.size()));
  out.insert(out.end(), tags.begin(), tags.end());
  return out;
}

}  // namespace tsumugi::image_detail
