// The headers of an Ogg Vorbis file, checked before libvorbis decodes anything. libvorbis takes
// some damaged setup headers (codeword lengths that overfill or leave part of their code, a
// codebook of no dimensions, a submap that no channel uses) and then divides by zero or reads
// past its tables while decoding audio. This module reads the
// file's pages the way libogg finds them (capture pattern, checksum, resynchronising after a
// bad page), joins the first three packets of every Vorbis stream and checks the
// identification and setup headers field by field against the Vorbis I format, plus the few
// extra rules libvorbis's decoding relies on. Damage after the headers is libvorbis's to
// handle. Used by the Vorbis decoder when it opens a file; pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace tsumugi::sound {

struct VorbisIdentity {
  int channels = 0;
  uint32_t rate = 0;
  int shortBlock = 0;  // block sizes in samples
  int longBlock = 0;
};

// What checkOggVorbisHeaders found.
struct OggVorbisCheck {
  enum class Outcome {
    kGood,
    kNoHeaders,  // no Vorbis stream, or its header packets cannot be joined (a cut file)
    kBadHeader,  // a header packet is faulty, or a page hides inside another
  };
  Outcome outcome = Outcome::kGood;
  std::string reason;  // empty when good
  explicit operator bool() const { return outcome == Outcome::kGood; }
};

// Every Vorbis stream of an Ogg file (each link of a chained file, each stream of a multiplexed
// one) has a sound identification, comment and setup header. Also refuses a file that hides a
// valid page inside another page, where a reader that seeks could find headers this walk did
// not check.
OggVorbisCheck checkOggVorbisHeaders(std::span<const uint8_t> file);

// The identification header (packet type 1): version 0, at least one channel, a rate, block
// sizes 64 to 8192 with the short one not above the long one, the framing bit.
Result<VorbisIdentity> checkVorbisIdentification(std::span<const uint8_t> packet);

// The setup header (packet type 5) of a stream with `channels` channels: codebooks, floors 0
// and 1, residues 0 to 2, mappings and modes, every index in range and every vector codebook
// with values.
Result<void> checkVorbisSetup(std::span<const uint8_t> packet, int channels);

// The checksum of an Ogg page (header and body), computed with its checksum field as zero.
uint32_t oggPageChecksum(std::span<const uint8_t> page);

}  // namespace tsumugi::sound
