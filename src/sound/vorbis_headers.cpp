/*
 * Checks an Ogg Vorbis file's header packets without decoding audio. The file is scanned for the
 * page capture pattern; a page is taken only when whole and its checksum holds, and pages that
 * fail are skipped the way libogg resyncs. HeaderWalk joins each logical stream's first three
 * packets across pages by serial, sequence and continuation flags, then checks the identification
 * header's fields, the comment header's signature and the setup header's structure bit by bit,
 * each part's book, floor, residue and mapping numbers against the counts read before it.
 * checkOggVorbisHeaders turns the first failure into a bad-header or no-headers outcome.
 */
#include "sound/vorbis_headers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"

namespace tsumugi::sound {
namespace {

// ---------------------------------------------------------------------------------------------
// Ogg pages

constexpr std::string_view kCapture = "OggS";
// Offset of the page's 4-byte checksum field, read as zero while the checksum is computed.
constexpr size_t kChecksumAt = 22;
// Header-type bits: the page continues a packet, begins a stream, or ends it.
constexpr uint8_t kContinued = 0x01;
constexpr uint8_t kFirstPage = 0x02;
constexpr uint8_t kLastPage = 0x04;
// A real file practically never holds the capture pattern inside a page; past this many such
// places the file is refused rather than have each checked.
constexpr int kInnerCaptureLimit = 16;

// Table for the MSB-first CRC over Ogg pages: each entry is its byte shifted to the top and
// reduced for 8 bits.
constexpr std::array<uint32_t, 256> makeChecksumTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kChecksumTable = makeChecksumTable();

// The lacing and body spans point into the file, so a Page is valid only while those bytes live.
struct Page {
  size_t size = 0;
  uint8_t version = 0;
  uint8_t flags = 0;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  std::span<const uint8_t> lacing;
  std::span<const uint8_t> body;
};

// Returns npos for a start at or past the end, so callers may pass at + 1 without a bounds check.
size_t findCapture(std::span<const uint8_t> file, size_t from) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  return from >= text.size() ? std::string_view::npos : text.find(kCapture, from);
}

// The page starting at `at` when it is whole and its checksum holds: what libogg accepts.
std::optional<Page> pageAt(std::span<const uint8_t> file, size_t at) {
  // Fields are read in Ogg header order, little-endian: version, header type, granule, serial,
  // sequence, checksum, segment count, lacing values.
  ByteReader r(file.subspan(at));
  if (r.text(kCapture.size()) != kCapture) return std::nullopt;
  Page page;
  page.version = r.readU8();
  page.flags = r.readU8();
  r.skip(8);  // granule position
  page.serial = r.readU32Le();
  page.sequence = r.readU32Le();
  const uint32_t checksum = r.readU32Le();
  page.lacing = r.bytes(r.readU8());
  size_t bodySize = 0;
  // The body length is the sum of the lacing values: 255, 255, 10 gives 520 bytes.
  for (uint8_t length : page.lacing) bodySize += length;
  page.body = r.bytes(bodySize);
  // A page that runs past the end of the file fails here.
  if (r.failed()) return std::nullopt;
  page.size = r.position();
  // The checksum covers the whole page, header and body.
  if (oggPageChecksum(file.subspan(at, page.size)) != checksum) return std::nullopt;
  return page;
}

// ---------------------------------------------------------------------------------------------
// Bits of a packet, least significant first

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // `count` (0 to 32) bits; past the end the reader fails and gives 0.
  uint32_t read(int count) {
    // A failed reader stays failed and returns 0, so a caller can read several fields and test
    // failed() once.
    if (failed_ || uint64_t(count) > bitsLeft()) {
      failed_ = true;
      return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bit_) {
      // Bit i of the value is stream bit bit_ + i: from byte 0b10110010, read(3) gives 0b010 = 2.
      value |= uint32_t((bytes_[bit_ >> 3] >> (bit_ & 7)) & 1) << i;
    }
    return value;
  }
  bool flag() { return read(1) != 0; }
  // Skips many bits, such as a codebook's value table, with the same overrun rule as read.
  void skip(uint64_t count) {
    if (failed_ || count > bitsLeft()) {
      failed_ = true;
    } else {
      bit_ += count;
    }
  }
  bool failed() const { return failed_; }

 private:
  uint64_t bitsLeft() const { return uint64_t(bytes_.size()) * 8 - bit_; }

  std::span<const uint8_t> bytes_;
  uint64_t bit_ = 0;
  bool failed_ = false;
};

// Bits needed to hold value: ilog(0) is 0, ilog(1) is 1, ilog(7) is 3, ilog(8) is 4.
int ilog(uint32_t value) {
  int bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

// Vorbis header packets begin with a type byte and "vorbis": 1 for identification, 3 for comment,
// 5 for setup.
bool hasSignature(std::span<const uint8_t> packet, uint8_t type) {
  return packet.size() >= 7 && packet[0] == type &&
         std::memcmp(packet.data() + 1, "vorbis", 6) == 0;
}

Error fault(std::string what) {
  return Error{"Vorbis setup header: " + std::move(what)};
}

// ---------------------------------------------------------------------------------------------
// Setup header parts

struct Codebook {
  // Only what later parts of the setup header check is kept.
  uint32_t dimensions = 0;
  uint32_t entries = 0;
  bool hasValues = false;  // lookup type 1 or 2: usable for vectors
};

// The largest r with r^dimensions <= entries (dimensions >= 1).
uint64_t lookup1Values(uint32_t entries, uint32_t dimensions) {
  // Stops multiplying as soon as the product passes entries, which keeps the product small.
  auto fits = [&](uint64_t r) {
    uint64_t product = 1;
    for (uint32_t i = 0; i < dimensions; ++i) {
      product *= r;
      if (product > entries) return false;
    }
    return true;
  };
  // The floating-point root can land one off either way; the two loops correct it, e.g. 81 entries
  // in 4 dimensions settle on 3.
  auto r = static_cast<uint64_t>(std::floor(std::pow(double(entries), 1.0 / dimensions)));
  while (r > 1 && !fits(r)) --r;
  while (fits(r + 1)) ++r;
  return r;
}

Result<Codebook> readCodebook(BitReader& r, int index) {
  const std::string name = "codebook " + std::to_string(index);
  // Each codebook begins with a 24-bit sync pattern.
  if (r.read(24) != 0x564342) return fault(name + " lacks its sync pattern");
  Codebook book;
  book.dimensions = r.read(16);
  book.entries = r.read(24);
  if (r.failed()) return fault(name + " is cut short");
  if (book.dimensions == 0) return fault(name + " has no dimensions");
  if (book.entries == 0) return fault(name + " has no entries");

  // Codeword lengths, summed as a share of the code space (2^32 is all of it).
  uint64_t space = 0;
  uint32_t used = 0;
  auto add = [&](uint64_t count, uint32_t length) {
    // A codeword of length L takes 2^(32 - L) of the space: four codewords of length 2 add 4 ×
    // 2^30 = 2^32, a full code.
    space += count << (32 - length);
    used += static_cast<uint32_t>(count);
  };
  // Unordered lengths: each entry gets its own 5-bit length minus one; in a sparse book a flag
  // first says whether the entry is used.
  if (!r.flag()) {
    const bool sparse = r.flag();
    for (uint32_t e = 0; e < book.entries && !r.failed(); ++e) {
      if (sparse && !r.flag()) continue;
      add(1, r.read(5) + 1);
    }
  } else {
    // Ordered lengths: runs of entries sharing one length, the length rising by one per run, each
    // count taking ilog(entries left) bits, e.g. 4 bits with 8 left.
    uint32_t length = r.read(5) + 1;
    for (uint32_t e = 0; e < book.entries && !r.failed(); ++length) {
      if (length > 32) return fault(name + " has codewords longer than 32 bits");
      const uint32_t count = r.read(ilog(book.entries - e));
      if (count > book.entries - e) return fault(name + " has more lengths than entries");
      add(count, length);
      e += count;
    }
  }
  if (r.failed()) return fault(name + " is cut short");
  // The codewords fill the code space exactly, unless there is one (of no bits); libvorbis
  // decodes with an incomplete code and then indexes with what it found.
  if (used != 1 && space != uint64_t{1} << 32) {
    return fault(name + (space > uint64_t{1} << 32 ? " has too many short codewords"
                                                   : " leaves codewords unused"));
  }

  // Type 1 stores lookup1Values(entries, dimensions) multiplicands, type 2 entries × dimensions;
  // they are only skipped, since only their size matters here.
  const uint32_t lookup = r.read(4);
  if (lookup == 1 || lookup == 2) {
    r.skip(64);  // minimum and delta
    const uint32_t valueBits = r.read(4) + 1;
    r.skip(1);  // sequence flag
    const uint64_t values = lookup == 1 ? lookup1Values(book.entries, book.dimensions)
                                        : uint64_t(book.entries) * book.dimensions;
    // A value table longer than the bits left marks the reader failed, reported as a cut below.
    r.skip(values * valueBits);
    book.hasValues = true;
  } else if (lookup != 0) {
    return fault(name + " has lookup type " + std::to_string(lookup));
  }
  if (r.failed()) return fault(name + " is cut short");
  return book;
}

// Counts so far; each later part may refer only to the parts already read.
struct SetupCounts {
  std::vector<Codebook> books;
  uint32_t floors = 0;
  uint32_t residues = 0;
  uint32_t mappings = 0;
};

// A codebook number: in range, and with values where it decodes vectors.
bool validBook(const SetupCounts& setup, uint32_t book, bool forVectors) {
  return book < setup.books.size() && (!forVectors || setup.books[book].hasValues);
}

// Only the three sizes and the book numbers are checked; the other fields are skipped.
Result<void> readFloor0(BitReader& r, const SetupCounts& setup, const std::string& name) {
  const uint32_t order = r.read(8);
  const uint32_t rate = r.read(16);
  const uint32_t barkMapSize = r.read(16);
  r.skip(6 + 8);  // amplitude bits and offset
  const uint32_t books = r.read(4) + 1;
  if (order == 0 || rate == 0 || barkMapSize == 0) return fault(name + " has a zero size");
  for (uint32_t i = 0; i < books; ++i) {
    if (!validBook(setup, r.read(8), true)) return fault(name + " names a bad codebook");
  }
  return success();
}

// Each partition names a class, each class has a dimension count and subclass books, then each
// partition adds its class's X positions to the two fixed ends, 65 points at most.
Result<void> readFloor1(BitReader& r, const SetupCounts& setup, const std::string& name) {
  constexpr size_t kMostPoints = 65;
  const uint32_t partitions = r.read(5);
  std::array<uint32_t, 32> partitionClass{};
  int classes = 0;
  for (uint32_t p = 0; p < partitions; ++p) {
    partitionClass[p] = r.read(4);
    // Classes run up to the highest class a partition names, so classDimensions covers every
    // partition.
    classes = std::max(classes, int(partitionClass[p]) + 1);
  }
  std::array<uint32_t, 16> classDimensions{};
  for (int c = 0; c < classes; ++c) {
    classDimensions[size_t(c)] = r.read(3) + 1;
    const uint32_t subclassBits = r.read(2);
    // The class's master book is present only when it has subclass bits.
    if (subclassBits != 0 && !validBook(setup, r.read(8), false)) {
      return fault(name + " names a bad class codebook");
    }
    for (uint32_t s = 0; s < (1u << subclassBits); ++s) {
      const uint32_t book = r.read(8);
      // Subclass books are stored plus one; 0 means the subclass has no book.
      if (book != 0 && !validBook(setup, book - 1, false)) {
        return fault(name + " names a bad subclass codebook");
      }
    }
  }
  r.skip(2);  // multiplier
  const int rangeBits = static_cast<int>(r.read(4));
  std::vector<uint32_t> xs = {0, 1u << rangeBits};
  for (uint32_t p = 0; p < partitions && !r.failed(); ++p) {
    for (uint32_t k = 0; k < classDimensions[partitionClass[p]]; ++k) {
      if (xs.size() == kMostPoints) return fault(name + " has more than 65 points");
      xs.push_back(r.read(rangeBits));
    }
  }
  std::sort(xs.begin(), xs.end());
  // After sorting, a repeated position sits beside its twin.
  if (std::adjacent_find(xs.begin(), xs.end()) != xs.end()) {
    return fault(name + " has two points at one position");
  }
  return success();
}

// Each classification carries an 8-stage cascade bitmap, and each set stage names a book that must
// decode vectors.
Result<void> readResidue(BitReader& r, const SetupCounts& setup, const std::string& name) {
  r.skip(24 + 24 + 24);  // begin, end, partition size - 1
  const uint32_t classifications = r.read(6) + 1;
  if (!validBook(setup, r.read(8), false)) return fault(name + " names a bad class codebook");
  std::array<uint32_t, 64> cascade{};
  for (uint32_t c = 0; c < classifications; ++c) {
    const uint32_t low = r.read(3);
    const uint32_t high = r.flag() ? r.read(5) : 0;
    // Low 5 with high 1 gives 13, stages 0, 2 and 3.
    cascade[c] = high << 3 | low;
  }
  for (uint32_t c = 0; c < classifications; ++c) {
    for (int stage = 0; stage < 8; ++stage) {
      if ((cascade[c] >> stage & 1) != 0 && !validBook(setup, r.read(8), true)) {
        return fault(name + " names a bad vector codebook");
      }
    }
  }
  return success();
}

// Reads the submap count, coupling steps, each channel's submap, then each submap's floor and
// residue numbers.
Result<void> readMapping(BitReader& r, const SetupCounts& setup, int channels,
                         const std::string& name) {
  if (r.read(16) != 0) return fault(name + " is not of type 0");
  const uint32_t submaps = r.flag() ? r.read(4) + 1 : 1;
  if (r.flag()) {
    const uint32_t steps = r.read(8) + 1;
    // Channel numbers take ilog(channels - 1) bits, one bit for stereo.
    const int bits = ilog(uint32_t(channels - 1));
    for (uint32_t i = 0; i < steps; ++i) {
      const uint32_t magnitude = r.read(bits);
      const uint32_t angle = r.read(bits);
      if (magnitude == angle || magnitude >= uint32_t(channels) || angle >= uint32_t(channels)) {
        return fault(name + " couples bad channels");
      }
    }
  }
  if (r.read(2) != 0) return fault(name + " has its reserved bits set");
  std::array<bool, 16> submapUsed{};
  for (int c = 0; c < channels; ++c) {
    // With a single submap no bits are read and every channel goes to submap 0.
    const uint32_t submap = submaps > 1 ? r.read(4) : 0;
    if (submap >= submaps) return fault(name + " puts a channel in a missing submap");
    submapUsed[submap] = true;
  }
  for (uint32_t s = 0; s < submaps; ++s) {
    r.skip(8);  // unused time configuration
    if (r.read(8) >= setup.floors) return fault(name + " names a missing floor");
    if (r.read(8) >= setup.residues) return fault(name + " names a missing residue");
    // Skipped after a cut, so readParts reports the cut instead of an empty submap.
    if (!r.failed() && !submapUsed[s]) return fault(name + " has a submap without channels");
  }
  return success();
}

// Reads `count` parts with `readPart(name)` ("floor 0", ...), stopping at the first fault or a
// cut.
template <typename ReadPart>
Result<void> readParts(BitReader& r, uint32_t count, const char* kind, ReadPart readPart) {
  for (uint32_t i = 0; i < count; ++i) {
    if (auto part = readPart(std::string(kind) + " " + std::to_string(i)); !part) return part;
    // A part read from a failed reader may pass its checks on zeros; the failure is caught here.
    if (r.failed()) return fault(std::string("cut short in ") + kind + " " + std::to_string(i));
  }
  return success();
}

// ---------------------------------------------------------------------------------------------
// The first packets of one logical stream

struct StreamHeaders {
  std::vector<uint8_t> packet;  // the packet being joined
  int complete = 0;             // header packets already checked
  bool packetOpen = false;      // the packet goes on in the next page
  // The sequence number the stream's next page must carry.
  uint32_t nextSequence = 0;
  std::optional<bool> vorbis;  // known once the first packet has its signature's bytes
  // From the identification header, needed to check the setup header's channel fields.
  int channels = 0;
};

// Chooses the check by how many packets already passed: identification first, then the comment
// header by signature only, then the setup header with the channel count.
Result<void> checkHeaderPacket(StreamHeaders& s) {
  switch (s.complete) {
    case 0: {
      auto identity = checkVorbisIdentification(s.packet);
      if (!identity) return Error{identity.error()};
      s.channels = identity->channels;
      return success();
    }
    case 1:
      if (!hasSignature(s.packet, 3)) return Error{"the comment header is missing"};
      return success();
    default:
      return checkVorbisSetup(s.packet, s.channels);
  }
}

// Pages arrive in file order; state is kept per serial until the stream's three header packets
// pass, then dropped.
class HeaderWalk {
 public:
  Result<void> feed(const Page& page) {
    auto found = streams_.find(page.serial);
    // A page that begins a stream must not continue a packet or reuse a serial still gathering
    // headers.
    if ((page.flags & kFirstPage) != 0) {
      if ((page.flags & kContinued) != 0) return Error{"a first page continues a packet"};
      if (found != streams_.end()) return Error{"a stream begins again inside its headers"};
      found = streams_.emplace(page.serial, StreamHeaders{}).first;
    } else if (found == streams_.end()) {
      return success();  // a stream whose headers are checked, or none that began
    } else if (page.sequence != found->second.nextSequence) {
      return Error{"a page of the Vorbis headers is missing"};
    }
    StreamHeaders& s = found->second;
    // Set before the joins are checked, so the next page is held to the following number.
    s.nextSequence = page.sequence + 1;
    // A page flagged as continued must follow exactly a page that ended mid-packet.
    if (((page.flags & kContinued) != 0) != s.packetOpen) {
      return Error{"the Vorbis header pages do not join"};
    }
    size_t at = 0;
    // A lacing value of 255 means the packet goes on; a shorter value ends it, so 255, 255, 10 is
    // one 520-byte packet.
    for (uint8_t length : page.lacing) {
      s.packet.insert(s.packet.end(), page.body.begin() + at, page.body.begin() + at + length);
      at += length;
      // Decided once 7 bytes are in or the packet ended sooner; a shorter packet fails the
      // signature and the stream is dropped.
      if (!s.vorbis && (s.packet.size() >= 7 || length < 255)) {
        s.vorbis = hasSignature(s.packet, 1);
        if (!*s.vorbis) {
          streams_.erase(found);  // not a Vorbis stream: libvorbisfile passes it by
          return success();
        }
      }
      if (length == 255) continue;
      if (auto checked = checkHeaderPacket(s); !checked) {
        badHeader_ = true;
        return checked;
      }
      s.packet.clear();
      if (++s.complete == 3) {
        sawVorbis_ = true;
        streams_.erase(found);
        return success();
      }
    }
    // A final lacing value of 255 leaves the packet open for the next page.
    s.packetOpen = !page.lacing.empty() && page.lacing.back() == 255;
    if ((page.flags & kLastPage) != 0) return Error{"a Vorbis stream ends inside its headers"};
    return success();
  }

  // Only streams known to be Vorbis count as cut short; one whose signature was never decided is
  // passed by.
  Result<void> finish() const {
    for (const auto& entry : streams_) {
      if (entry.second.vorbis.value_or(false)) return Error{"the Vorbis headers are cut short"};
    }
    if (!sawVorbis_) return Error{"no Vorbis stream"};
    return success();
  }

  // The last failure was a header packet's own fault, not a stream that could not be joined.
  bool badHeader() const { return badHeader_; }

 private:
  std::map<uint32_t, StreamHeaders> streams_;  // streams whose headers are not all there yet
  bool sawVorbis_ = false;
  bool badHeader_ = false;
};

}  // namespace

// The page's checksum field is taken as zero; the CRC starts at 0 and is not inverted at the end.
uint32_t oggPageChecksum(std::span<const uint8_t> page) {
  uint32_t crc = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    const uint8_t byte = i >= kChecksumAt && i < kChecksumAt + 4 ? 0 : page[i];
    crc = (crc << 8) ^ kChecksumTable[((crc >> 24) ^ byte) & 0xFF];
  }
  return crc;
}

Result<VorbisIdentity> checkVorbisIdentification(std::span<const uint8_t> packet) {
  if (!hasSignature(packet, 1)) return Error{"not a Vorbis identification header"};
  // The fields follow the 7-byte signature.
  ByteReader r(packet.subspan(7));
  const uint32_t version = r.readU32Le();
  VorbisIdentity id;
  id.channels = r.readU8();
  id.rate = r.readU32Le();
  r.skip(12);  // bit rates
  const uint8_t blocks = r.readU8();
  const uint8_t framing = r.readU8();
  if (r.failed()) return Error{"the Vorbis identification header is cut short"};
  if (version != 0) return Error{"Vorbis version " + std::to_string(version)};
  if (id.channels == 0) return Error{"a Vorbis stream without channels"};
  if (id.rate == 0) return Error{"a Vorbis stream without a sample rate"};
  // Block sizes are powers of two in one byte, short in the low nibble, long in the high: 0xB8
  // gives 256 and 2048.
  const int shortBits = blocks & 0x0F, longBits = blocks >> 4;
  if (shortBits < 6 || longBits > 13 || shortBits > longBits) {
    return Error{"Vorbis block sizes out of range"};
  }
  if ((framing & 1) == 0) return Error{"the Vorbis identification header lacks its framing bit"};
  id.shortBlock = 1 << shortBits;
  id.longBlock = 1 << longBits;
  return id;
}

Result<void> checkVorbisSetup(std::span<const uint8_t> packet, int channels) {
  if (!hasSignature(packet, 5)) return fault("missing");
  // The count comes from a single byte of the identification header.
  if (channels < 1 || channels > 255) return fault("bad channel count");
  BitReader r(packet.subspan(7));
  SetupCounts setup;
  // Counts are stored minus one, so 0 means one codebook.
  const uint32_t books = r.read(8) + 1;
  for (uint32_t i = 0; i < books; ++i) {
    auto book = readCodebook(r, int(i));
    if (!book) return Error{book.error()};
    setup.books.push_back(*book);
  }
  // The time-domain transforms only hold places; each must be 0.
  const uint32_t times = r.read(6) + 1;
  for (uint32_t i = 0; i < times; ++i) {
    if (r.read(16) != 0) return fault("a time domain transform is not 0");
  }

  setup.floors = r.read(6) + 1;
  auto floors = readParts(r, setup.floors, "floor", [&](const std::string& name) {
    switch (r.read(16)) {
      case 0:
        return readFloor0(r, setup, name);
      case 1:
        return readFloor1(r, setup, name);
      default:
        return Result<void>(fault(name + " is of an unknown type"));
    }
  });
  if (!floors) return floors;

  setup.residues = r.read(6) + 1;
  auto residues = readParts(r, setup.residues, "residue", [&](const std::string& name) {
    // Residue types 0, 1 and 2 share one layout.
    if (r.read(16) > 2) return Result<void>(fault(name + " is of an unknown type"));
    return readResidue(r, setup, name);
  });
  if (!residues) return residues;

  setup.mappings = r.read(6) + 1;
  auto mappings = readParts(r, setup.mappings, "mapping", [&](const std::string& name) {
    return readMapping(r, setup, channels, name);
  });
  if (!mappings) return mappings;

  const uint32_t modes = r.read(6) + 1;
  auto modeList = readParts(r, modes, "mode", [&](const std::string& name) {
    // A mode is a block flag, window type, transform type and mapping number.
    r.skip(1);  // block flag
    if (r.read(16) != 0 || r.read(16) != 0) {
      return Result<void>(fault(name + " has an unknown window or transform"));
    }
    if (r.read(8) >= setup.mappings) return Result<void>(fault(name + " names a missing mapping"));
    return success();
  });
  if (!modeList) return modeList;
  // The setup header ends with a framing bit set to 1.
  if (!r.flag()) return fault("the framing bit is missing");
  return success();
}

OggVorbisCheck checkOggVorbisHeaders(std::span<const uint8_t> file) {
  using enum OggVorbisCheck::Outcome;
  HeaderWalk walk;
  int innerCaptures = 0;
  size_t at = findCapture(file, 0);
  while (at != std::string_view::npos) {
    const std::optional<Page> page = pageAt(file, at);
    if (!page) {
      // Not a valid page: the search resumes one byte later.
      at = findCapture(file, at + 1);  // libogg looks for the next page the same way
      continue;
    }
    const size_t end = at + page->size;
    // Every capture pattern inside an accepted page is checked; a valid page starting there, or
    // more than 16 such places across the file, refuses it.
    for (size_t inner = findCapture(file, at + 1); inner < end;
         inner = findCapture(file, inner + 1)) {
      if (++innerCaptures > kInnerCaptureLimit || pageAt(file, inner)) {
        return {kBadHeader, "a page hides inside another"};
      }
    }
    if (page->version != 0) return {kNoHeaders, "an Ogg page of an unknown version"};
    if (auto fed = walk.feed(*page); !fed) {
      // A header packet's own fault is a bad header; pages that do not join count as no headers.
      return {walk.badHeader() ? kBadHeader : kNoHeaders, fed.error()};
    }
    // The next page is looked for from the end of this one.
    at = findCapture(file, end);
  }
  // Streams still cut short, or no Vorbis stream at all, count as no headers; otherwise a default
  // result is returned.
  if (auto finished = walk.finish(); !finished) return {kNoHeaders, finished.error()};
  return {};
}

}  // namespace tsumugi::sound
