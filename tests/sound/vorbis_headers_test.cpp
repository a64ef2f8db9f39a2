// The Vorbis header check: real encoded files pass; setup and identification headers with one
// fault each are refused; the Ogg page walk finds headers as libogg would and refuses what a
// reader could see differently.
#include "sound/vorbis_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/tone.h"

namespace tsumugi::sound {
namespace {

// Bits of a packet, least significant first, as Vorbis packs them.
class BitWriter {
 public:
  // Writes the low `bits` bits of value, lowest first, into successive bit positions, adding a
  // zero byte whenever bit_ reaches a byte boundary. Example: put(5, 3) then put(1, 2) sets bits
  // 0..4 to 1,0,1,1,0, which gives the byte 13.
  BitWriter& put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i, ++bit_) {
      if (bit_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= uint8_t(((value >> i) & 1) << (bit_ % 8));
    }
    return *this;
  }
  // The type byte and the six letters of "vorbis" come before the bits. A final partial byte keeps
  // its unused high bits zero.
  std::vector<uint8_t> packet(uint8_t type) const {
    std::vector<uint8_t> out = {type, 'v', 'o', 'r', 'b', 'i', 's'};
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return out;
  }

 private:
  std::vector<uint8_t> bytes_;
  // Counts bits written so far; bytes_ always has a byte once this is above zero, because the
  // first put adds one at bit 0.
  int bit_ = 0;
};

// A small stereo setup header: one codebook of two entries, floor 1 (or 0) with one point
// between its ends, residue 2, one mapping and one mode. Each case changes one field.
struct SetupFields {
  // Two 1-bit codewords use the whole code exactly (1/2 + 1/2). The cases change this to leave
  // part of the code unused, to overfill it, or to use a single codeword.
  std::vector<uint32_t> lengths = {1, 1};  // of the codewords
  uint32_t dimensions = 1;
  // Types 1 and 2 carry a table of values, which setupPacket writes; type 0 has none.
  uint32_t lookup = 1;
  int floorType = 1;
  // Written only when floorType is 0.
  uint32_t floorOrder = 8;
  uint32_t point = 5;  // floor 1's own point; its ends are 0 and 16
  uint32_t classBook = 0;
  uint32_t stageBook = 0;
  uint32_t submaps = 1;
  // One submap index per channel, written only when there are two or more submaps.
  std::vector<uint32_t> mux = {0, 0};
  bool coupled = false;
  // Channel indexes of the single coupling step; 0 and 1 name different channels.
  uint32_t magnitude = 0, angle = 1;
  // Indexes into the single floor, residue and mapping; any nonzero value points past the end.
  uint32_t mappingFloor = 0, mappingResidue = 0, modeMapping = 0;
  bool framing = true;
};

// Writes the setup fields in Vorbis order, with each count stored as count minus one. The fields a
// case can change come from s, and the rest are fixed.
std::vector<uint8_t> setupPacket(const SetupFields& s) {
  BitWriter w;
  w.put(0, 8);  // one codebook
  const auto entries = static_cast<uint32_t>(s.lengths.size());
  w.put(0x564342, 24).put(s.dimensions, 16).put(entries, 24);  // sync, dimensions, entries
  w.put(0, 1).put(0, 1);                                       // each length given, none left out
  // Each codeword length is stored minus one in five bits.
  for (uint32_t length : s.lengths) w.put(length - 1, 5);
  w.put(s.lookup, 4);
  if (s.lookup == 1 || s.lookup == 2) {
    w.put(0, 32).put(0, 32).put(0, 4).put(0, 1);  // minimum, delta, 1 bit, flag
    // Lookup type 1 gets one value per entry when there is one dimension, and 1 otherwise. Type 2
    // needs entries × dimensions values. Each value takes one bit.
    const uint32_t values =
        s.lookup == 1 ? (s.dimensions == 1 ? entries : 1) : entries * s.dimensions;
    for (uint32_t i = 0; i < values; ++i) w.put(0, 1);
  }
  w.put(0, 6).put(0, 16);                      // one time transform
  w.put(0, 6).put(uint32_t(s.floorType), 16);  // one floor
  if (s.floorType == 1) {
    w.put(1, 5).put(0, 4);                  // one partition of class 0
    w.put(0, 3).put(0, 2).put(0, 8);        // one dimension, no subclasses
    w.put(1, 2).put(4, 4).put(s.point, 4);  // multiplier, range, point
  } else {
    // Floor 0 fields in order: order, rate, bark map size, amplitude bits, amplitude offset, book
    // count minus one, and its one book.
    w.put(s.floorOrder, 8).put(44100, 16).put(256, 16).put(6, 6).put(0, 8).put(0, 4).put(0, 8);
  }
  w.put(0, 6).put(2, 16);  // one residue of type 2
  // Residue begin 0 and end 256, partition size 32 (stored as 31), one classification, then the
  // class codebook index.
  w.put(0, 24).put(256, 24).put(31, 24).put(0, 6).put(s.classBook, 8);
  w.put(1, 3).put(0, 1).put(s.stageBook, 8);  // one stage
  w.put(0, 6).put(0, 16);                     // one mapping
  // The submap count, minus one, follows only when the flag says there are several.
  w.put(s.submaps > 1 ? 1 : 0, 1);
  if (s.submaps > 1) w.put(s.submaps - 1, 4);
  w.put(s.coupled ? 1 : 0, 1);
  // With two channels, each coupling channel index takes one bit.
  if (s.coupled) w.put(0, 8).put(s.magnitude, 1).put(s.angle, 1);
  // Two reserved bits, written as zero.
  w.put(0, 2);
  if (s.submaps > 1) {
    for (uint32_t m : s.mux) w.put(m, 4);
  }
  for (uint32_t i = 0; i < s.submaps; ++i)
    w.put(0, 8).put(s.mappingFloor, 8).put(s.mappingResidue, 8);
  w.put(0, 6).put(0, 1).put(0, 16).put(0, 16).put(s.modeMapping, 8);  // one mode
  w.put(s.framing ? 1 : 0, 1);
  return w.packet(5);
}

TEST(VorbisSetup, EachFaultIsRefusedAndTheRestPasses) {
  struct Case {
    const char* name;
    void (*change)(SetupFields&);
    bool passes;
  };
  const Case kCases[] = {
      {"as built", [](SetupFields&) {}, true},
      {"floor 0", [](SetupFields& s) { s.floorType = 0; }, true},
      {"two submaps",
       [](SetupFields& s) {
         s.submaps = 2, s.mux = {0, 1};
       },
       true},
      {"coupled channels", [](SetupFields& s) { s.coupled = true; }, true},
      {"lookup type 2", [](SetupFields& s) { s.lookup = 2; }, true},
      {"a codebook of no dimensions", [](SetupFields& s) { s.dimensions = 0; }, false},
      {"vectors from a codebook without values", [](SetupFields& s) { s.lookup = 0; }, false},
      {"lookup type 3", [](SetupFields& s) { s.lookup = 3; }, false},
      {"codewords that leave part of the code unused",
       [](SetupFields& s) {
         s.lengths = {1, 2};
       },
       false},
      {"more codewords than the code holds",
       [](SetupFields& s) {
         s.lengths = {1, 1, 2};
       },
       false},
      {"a code of one codeword", [](SetupFields& s) { s.lengths = {3}; }, true},
      {"floor 0 of order 0", [](SetupFields& s) { s.floorType = 0, s.floorOrder = 0; }, false},
      {"floor type 2", [](SetupFields& s) { s.floorType = 2; }, false},
      {"a floor point on its end", [](SetupFields& s) { s.point = 0; }, false},
      {"a missing class codebook", [](SetupFields& s) { s.classBook = 1; }, false},
      {"a missing stage codebook", [](SetupFields& s) { s.stageBook = 7; }, false},
      {"a submap without channels", [](SetupFields& s) { s.submaps = 2; }, false},
      {"a channel in a missing submap",
       [](SetupFields& s) {
         s.submaps = 2, s.mux = {0, 2};
       },
       false},
      {"a channel coupled with itself", [](SetupFields& s) { s.coupled = true, s.angle = 0; },
       false},
      {"a missing floor", [](SetupFields& s) { s.mappingFloor = 1; }, false},
      {"a missing residue", [](SetupFields& s) { s.mappingResidue = 1; }, false},
      {"a mode of a missing mapping", [](SetupFields& s) { s.modeMapping = 1; }, false},
      {"no framing bit", [](SetupFields& s) { s.framing = false; }, false},
  };
  for (const Case& c : kCases) {
    SetupFields setup;
    c.change(setup);
    // Checked for two channels, matching the stereo layout of the header.
    auto checked = checkVorbisSetup(setupPacket(setup), 2);
    EXPECT_EQ(checked.ok(), c.passes) << c.name << ": " << (checked ? "" : checked.error());
  }
  // Every cut of a good header is refused.
  const std::vector<uint8_t> whole = setupPacket(SetupFields{});
  // Every length from 0 up to whole.size() - 1, the empty packet included, must be refused.
  for (size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(checkVorbisSetup(std::span(whole).first(size), 2).ok()) << size;
  }
}

// Fields in order: version, channels, rate, three bitrates, the block-size byte and the framing
// byte. Type 1 marks the identification packet.
std::vector<uint8_t> identification(uint8_t channels, uint32_t rate, uint8_t blocks,
                                    uint8_t framing = 1, uint32_t version = 0) {
  BitWriter w;
  w.put(version, 32).put(channels, 8).put(rate, 32).put(0, 32).put(128000, 32).put(0, 32);
  w.put(blocks, 8).put(framing, 8);
  return w.packet(1);
}

TEST(VorbisIdentification, ChecksChannelsRateBlockSizesAndFraming) {
  // The block-size byte 0xB8 must read as 256 and 2048, as the expectations below check.
  auto good = checkVorbisIdentification(identification(2, 44100, 0xB8));
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->channels, 2);
  EXPECT_EQ(good->rate, 44100u);
  EXPECT_EQ(good->shortBlock, 256);
  EXPECT_EQ(good->longBlock, 2048);
  EXPECT_TRUE(checkVorbisIdentification(identification(1, 8000, 0x66)).ok());  // 64 and 64
  EXPECT_TRUE(checkVorbisIdentification(identification(1, 8000, 0xDD)).ok());  // 8192 twice
  // Each refused packet changes one thing from the good one: no channels, a zero rate, one of
  // three block-size bytes, no framing bit, or version 1.
  const std::vector<uint8_t> kRefused[] = {
      identification(0, 44100, 0xB8),       identification(2, 0, 0xB8),
      identification(2, 44100, 0xB5),       identification(2, 44100, 0xE8),
      identification(2, 44100, 0x8B),       identification(2, 44100, 0xB8, 0),
      identification(2, 44100, 0xB8, 1, 1),
  };
  for (const auto& packet : kRefused) EXPECT_FALSE(checkVorbisIdentification(packet).ok());
  const auto whole = identification(2, 44100, 0xB8);
  // One byte short, so the framing byte is missing.
  EXPECT_FALSE(checkVorbisIdentification(std::span(whole).first(whole.size() - 1)).ok());
}

// ---------------------------------------------------------------------------------------------
// Pages

constexpr uint8_t kFirst = 0x02, kLast = 0x04, kContinued = 0x01;

// Writes v in `bytes` bytes, least significant first, as Ogg stores its header numbers.
void putLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One page holding `packets` whole (each under 255 segments' worth).
std::vector<uint8_t> page(uint32_t serial, uint32_t sequence, uint8_t flags,
                          const std::vector<std::vector<uint8_t>>& packets) {
  // "OggS", structure version 0, then the flags. The granule position, serial, sequence number and
  // a zero checksum field follow.
  std::vector<uint8_t> out = {'O', 'g', 'g', 'S', 0, flags};
  putLe(out, 0, 8);
  putLe(out, serial, 4);
  putLe(out, sequence, 4);
  putLe(out, 0, 4);
  std::vector<uint8_t> lacing, body;
  for (const auto& p : packets) {
    // A packet is laced as 255s followed by the remainder. A length that is a multiple of 255
    // therefore ends with a 0, and an empty packet is a single 0. Example: 300 bytes gives 255,
    // 45.
    size_t left = p.size();
    for (; left >= 255; left -= 255) lacing.push_back(255);
    lacing.push_back(static_cast<uint8_t>(left));
    body.insert(body.end(), p.begin(), p.end());
  }
  // The segment count is a single byte, so the lacing must not exceed 255 entries.
  out.push_back(static_cast<uint8_t>(lacing.size()));
  out.insert(out.end(), lacing.begin(), lacing.end());
  out.insert(out.end(), body.begin(), body.end());
  // The checksum is computed while its own field is still zero, then stored at bytes 22..25.
  const uint32_t crc = oggPageChecksum(out);
  for (int i = 0; i < 4; ++i) out[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return out;
}

std::vector<uint8_t> join(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A comment header: type 3, "vorbis", a zero vendor length, zero comments, and the framing bit.
const std::vector<uint8_t> kComment = {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};

// A stream of its three headers in two pages and one empty audio page.
std::vector<uint8_t> stream(uint32_t serial, const std::vector<uint8_t>& setup) {
  // Page 0 holds only the identification packet and begins the stream. Page 1 carries the comment
  // and setup packets. Page 2 ends the stream with one empty packet.
  return join({page(serial, 0, kFirst, {identification(2, 44100, 0xB8)}),
               page(serial, 1, 0, {kComment, setup}), page(serial, 2, kLast, {{}})});
}

TEST(OggVorbisHeaders, RealFilesPass) {
  for (int channels : {1, 2}) {
    ToneRecipe recipe;
    recipe.milliseconds = 300;
    recipe.channels = channels;
    auto ogg = encodeToneOgg(recipe);
    ASSERT_TRUE(ogg.ok()) << ogg.error();
    // The result converts to true when the headers pass, and carries a reason when they do not.
    auto checked = checkOggVorbisHeaders(*ogg);
    EXPECT_TRUE(checked) << channels << ": " << checked.reason;
    // Two files one after the other make a chained file.
    EXPECT_TRUE(checkOggVorbisHeaders(join({*ogg, *ogg}))) << channels;
  }
}

TEST(OggVorbisHeaders, PagesAreFoundAsLiboggFindsThem) {
  using enum OggVorbisCheck::Outcome;
  SetupFields bad;
  bad.dimensions = 0;
  const std::vector<uint8_t> good = setupPacket(SetupFields{}), damaged = setupPacket(bad);
  const auto idPage = page(7, 0, kFirst, {identification(2, 44100, 0xB8)});
  // A one-page stream under another serial, with a packet that is not Vorbis.
  const auto otherKind = page(9, 0, kFirst | kLast, {{'f', 'i', 's', 'h', 'e', 'a', 'd'}});
  auto badChecksum = page(7, 1, 0, {kComment, good});
  // Flipping a bit past the 27-byte fixed header leaves the stored checksum wrong.
  badChecksum[30] ^= 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    OggVorbisCheck::Outcome outcome;
  };
  // Stray bytes and other streams are skipped. A skipped sequence number, a first page marked as
  // continued, or headers cut short leave the Vorbis headers unfound. A damaged setup anywhere,
  // even a page hidden inside another page's packet, is a bad header.
  const Case kCases[] = {
      {"good headers", stream(7, good), kGood},
      {"a damaged setup", stream(7, damaged), kBadHeader},
      {"a damaged setup in the second link", join({stream(7, good), stream(8, damaged)}),
       kBadHeader},
      {"bytes before the first page", join({{'x', 'O', 'g'}, stream(7, good)}), kGood},
      {"another kind of stream beside it", join({otherKind, stream(7, good)}), kGood},
      // libogg skips a page whose checksum fails: its packets are not there.
      {"a header page with a bad checksum", join({idPage, badChecksum}), kNoHeaders},
      {"a header page missing from the sequence", join({idPage, page(7, 2, 0, {kComment, good})}),
       kNoHeaders},
      {"a first page that continues a packet",
       page(7, 0, kFirst | kContinued, {identification(2, 44100, 0xB8)}), kNoHeaders},
      {"no Vorbis stream", otherKind, kNoHeaders},
      {"headers cut short", idPage, kNoHeaders},
      // A whole page inside another page's packet: a reader seeking into the file could take it.
      {"a hidden page",
       join({idPage, page(7, 1, 0, {kComment, good}), page(7, 2, kLast, {stream(8, damaged)})}),
       kBadHeader},
  };
  for (const Case& c : kCases) {
    const OggVorbisCheck checked = checkOggVorbisHeaders(c.file);
    EXPECT_EQ(checked.outcome, c.outcome) << c.name << ": " << checked.reason;
  }
}

}  // namespace
}  // namespace tsumugi::sound
