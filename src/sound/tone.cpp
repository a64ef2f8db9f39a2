/*
 * Generates sine-tone PCM and writes interleaved 16-bit samples either as Ogg Vorbis through
 * libvorbisenc or as a PCM WAVE with a 44-byte header. toneSamples builds the samples,
 * encodeToneOgg turns an optional loop into a comment and hands both to encodeOgg. encodeOgg
 * writes the three header packets on their own pages, feeds audio in chunks of up to 4096 frames,
 * drains finished blocks into pages until input ends, then releases the libogg and libvorbis
 * state.
 */
#include "sound/tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

#include <vorbis/vorbisenc.h>

namespace tsumugi::sound {
namespace {

void append(std::vector<uint8_t>& out, const unsigned char* p, long n) {
  out.insert(out.end(), p, p + n);
}

// Appends the low `bytes` bytes of v, least significant first as WAVE fields need; putLe(out, 16,
// 2) appends 0x10 0x00.
void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<int16_t> toneSamples(const ToneRecipe& recipe) {
  // With no notes the tone is one note of `frequency`, lasting `milliseconds`.
  const std::vector<double> notes =
      recipe.notes.empty() ? std::vector{recipe.frequency} : recipe.notes;
  // Frames per note, truncated: 1000 ms at 44100 Hz gives 44100 frames, 1 ms at 22050 Hz gives 22.
  const int64_t perNote = recipe.milliseconds * recipe.rate / 1000;
  std::vector<int16_t> samples;
  samples.reserve(static_cast<size_t>(perNote * recipe.channels) * notes.size());
  // Notes fade in and out over 5 ms so that they join without clicks.
  const int64_t edge = std::min<int64_t>(recipe.rate / 200, perNote / 2);
  for (double frequency : notes) {
    // Phase advance per frame in radians; a frequency of 0 gives step 0, so that note is a silent
    // rest.
    const double step = 2 * std::numbers::pi * frequency / recipe.rate;
    for (int64_t i = 0; i < perNote; ++i) {
      double envelope = 1.0;
      // A single-note tone gets no envelope and starts and ends at full amplitude.
      if (notes.size() > 1 && edge > 0) {
        // With edge 220, frame 110 is scaled by 0.5 and the note's last frame by 0.
        envelope = std::min({1.0, double(i) / edge, double(perNote - 1 - i) / edge});
      }
      const auto v = static_cast<int16_t>(
          std::lround(std::sin(step * double(i)) * envelope * recipe.amplitude * 32767.0));
      for (int c = 0; c < recipe.channels; ++c) samples.push_back(v);
    }
  }
  return samples;
}

Result<std::vector<uint8_t>> encodeOgg(const std::vector<int16_t>& samples, int rate, int channels,
                                       const std::vector<std::string>& comments) {
  if (channels < 1 || channels > 2) return Error{"channels must be 1 or 2"};
  vorbis_info vi;
  vorbis_info_init(&vi);
  // VBR at quality 0.4; a nonzero result means libvorbisenc refused this rate and channel count,
  // so vi is cleared before returning.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
    vorbis_info_clear(&vi);
    return Error{"the Vorbis encoder does not take rate " + std::to_string(rate)};
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "ENCODER", "tsumugi-tool");
  // Each comment string is added as given, so it should already have the "KEY=value" form.
  for (const std::string& c : comments) vorbis_comment_add(&vc, c.c_str());

  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x7473756d);  // any fixed serial keeps the output reproducible

  std::vector<uint8_t> out;
  ogg_page og;
  ogg_packet header, headerComment, headerCode;
  // The identification, comment and setup packets are flushed onto their own pages before any
  // audio packet is added.
  vorbis_analysis_headerout(&vd, &vc, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &headerComment);
  ogg_stream_packetin(&os, &headerCode);
  while (ogg_stream_flush(&os, &og) != 0) {
    append(out, og.header, og.header_len);
    append(out, og.body, og.body_len);
  }

  // Frames from the interleaved count; a trailing partial frame is dropped.
  const size_t frames = samples.size() / size_t(channels);
  size_t done = 0;
  bool eos = false;
  while (!eos) {
    // Chunk becomes 0 once every frame has been written, which starts the end-of-input pass.
    const size_t chunk = std::min<size_t>(4096, frames - done);
    if (chunk == 0) {
      // Writing zero frames tells libvorbis the input is over, so it emits its last packets and
      // marks the end of the stream.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(chunk));
      for (size_t i = 0; i < chunk; ++i) {
        for (int c = 0; c < channels; ++c) {
          // -32768 maps to -1.0 and 32767 to just under 1.0.
          buffer[c][i] = samples[(done + i) * size_t(channels) + size_t(c)] / 32768.0f;
        }
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(chunk));
      done += chunk;
    }
    // Every block libvorbis has ready is analysed and passed through bitrate management; each
    // packet it yields is paged out as pages fill.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op) != 0) {
        ogg_stream_packetin(&os, &op);
        // Once the end-of-stream page has been written no further pages are taken.
        while (!eos && ogg_stream_pageout(&os, &og) != 0) {
          append(out, og.header, og.header_len);
          append(out, og.body, og.body_len);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    // The loop ends after the end-of-input pass; pages still held by the stream are written by the
    // flush below.
    if (chunk == 0) break;
  }
  while (ogg_stream_flush(&os, &og) != 0) {
    append(out, og.header, og.header_len);
    append(out, og.body, og.body_len);
  }
  // Cleared in the reverse order of their initialisation.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

Result<std::vector<uint8_t>> encodeToneOgg(const ToneRecipe& recipe) {
  std::vector<std::string> comments;
  if (recipe.loop) {
    // A loop of {0, 44100} gives "COMMENT=setSample 0,0,44100".
    comments.push_back("COMMENT=setSample 0," + std::to_string(recipe.loop->first) + "," +
                       std::to_string(recipe.loop->second));
  }
  return encodeOgg(toneSamples(recipe), recipe.rate, recipe.channels, comments);
}

std::vector<uint8_t> encodeWave(const std::vector<int16_t>& samples, int rate, int channels) {
  std::vector<uint8_t> out;
  // Sample data size in bytes, two per sample.
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // RIFF size counts everything after this field: 36 header bytes plus the data.
  putLe(out, 36 + data, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // A 16-byte fmt chunk follows, with format 1, plain PCM.
  putLe(out, 16, 4);
  putLe(out, 1, 2);
  putLe(out, static_cast<uint32_t>(channels), 2);
  putLe(out, static_cast<uint32_t>(rate), 4);
  // Byte rate, e.g. 44100 Hz stereo gives 176400; the block align after it is 4.
  putLe(out, static_cast<uint32_t>(rate * channels * 2), 4);
  putLe(out, static_cast<uint32_t>(channels * 2), 2);
  putLe(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  putLe(out, data, 4);
  // Negative samples are written in two's complement through the unsigned cast.
  for (int16_t s : samples) putLe(out, static_cast<uint16_t>(s), 2);
  return out;
}

}  // namespace tsumugi::sound
