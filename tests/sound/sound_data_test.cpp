// File formats: the RIFF chunk walk, type sniffing, loop comments, and the decoders over
// generated files.
#include <gtest/gtest.h>

#include <cstring>

#include "sound/decoder.h"
#include "sound/sound_data.h"
#include "sound/tone.h"

namespace tsumugi::sound {
namespace {

// Writes the low byte first, as RIFF stores every number.
void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A RIFF chunk: a four-character id, the body size, then the body and one pad byte if the size is
// odd; the size does not count the pad.
void chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body) {
  out.insert(out.end(), id, id + 4);
  putLe(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}

// The 16-byte format body: tag, channels, rate, bytes per second, bytes per frame, bits per
// sample.
std::vector<uint8_t> fmtBody(int tag, int channels, int rate, int bits) {
  std::vector<uint8_t> b;
  putLe(b, uint32_t(tag), 2);
  putLe(b, uint32_t(channels), 2);
  putLe(b, uint32_t(rate), 4);
  putLe(b, uint32_t(rate * channels * bits / 8), 4);
  putLe(b, uint32_t(channels * bits / 8), 2);
  putLe(b, uint32_t(bits), 2);
  return b;
}

ToneRecipe tone(int64_t ms, int rate = 44100, int channels = 2) {
  ToneRecipe recipe;
  recipe.milliseconds = ms;
  recipe.rate = rate;
  recipe.channels = channels;
  return recipe;
}

// The RIFF size counts "WAVE" and all the chunks, not the eight bytes before it.
std::vector<uint8_t> riff(const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  putLe(out, uint32_t(chunks.size() + 4), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

TEST(WaveChunks, WalksPastOtherChunksAndPadding) {
  std::vector<uint8_t> chunks;
  chunk(chunks, "LIST", {1, 2, 3});  // odd size: one pad byte follows
  chunk(chunks, "fmt ", fmtBody(1, 2, 22050, 16));
  chunk(chunks, "fact", {0, 0, 0, 0});
  chunk(chunks, "data", std::vector<uint8_t>(40, 7));
  auto layout = parseWave(riff(chunks));
  ASSERT_TRUE(layout.ok()) << layout.error();
  EXPECT_EQ(layout->format.rate, 22050);
  EXPECT_EQ(layout->format.blockAlign, 4);
  EXPECT_EQ(layout->dataSize, 40u);
  // The offset is the RIFF header (12), LIST with pad (12), fmt (24), fact (12), then the data
  // chunk's own 8-byte header, so 68.
  EXPECT_EQ(layout->dataOffset, 12u + 12 + 24 + 12 + 8);
}

TEST(WaveChunks, RefusesWhatItCannotPlay) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  auto with = [](std::vector<uint8_t> fmt, bool data = true) {
    std::vector<uint8_t> c;
    chunk(c, "fmt ", fmt);
    if (data) chunk(c, "data", std::vector<uint8_t>(8, 0));
    return riff(c);
  };
  std::vector<uint8_t> dataFirst;
  chunk(dataFirst, "data", std::vector<uint8_t>(8, 0));
  chunk(dataFirst, "fmt ", fmtBody(1, 2, 44100, 16));
  const Case cases[] = {
      {"float format", with(fmtBody(3, 2, 44100, 32))},
      {"ADPCM", with(fmtBody(2, 1, 22050, 4))},
      {"24-bit", with(fmtBody(1, 2, 44100, 24))},
      {"six channels", with(fmtBody(1, 6, 44100, 16))},
      {"no data chunk", with(fmtBody(1, 2, 44100, 16), false)},
      {"data before fmt", riff(dataFirst)},
      {"short fmt", with({1, 0, 2})},
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"empty", {}},
  };
  // Each refused file also classifies as unknown, so sniffing and parsing agree on what plays.
  for (const Case& c : cases) {
    EXPECT_FALSE(parseWave(c.file).ok()) << c.what;
    EXPECT_EQ(classifySound(c.file), SoundType::kUnknown) << c.what;
  }
}

TEST(WaveChunks, DataChunkLongerThanTheFileIsCutToWholeBlocks) {
  std::vector<uint8_t> c;
  chunk(c, "fmt ", fmtBody(1, 2, 44100, 16));
  c.insert(c.end(), {'d', 'a', 't', 'a'});
  putLe(c, 1000000, 4);
  // The data chunk claims a million bytes, but only 10 follow; with 4-byte frames the usable size
  // is 8.
  c.insert(c.end(), 10, 0);  // two and a half frames
  auto layout = parseWave(riff(c));
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout->dataSize, 8u);
}

TEST(SoundType, SniffsOggByItsFirstPacket) {
  auto ogg = encodeToneOgg(tone(100, 22050, 1));
  ASSERT_TRUE(ogg.ok());
  EXPECT_EQ(classifySound(*ogg), SoundType::kVorbis);
  // An Opus stream's first packet: a page header with one segment, then "OpusHead".
  std::vector<uint8_t> opus = {'O', 'g', 'g', 'S', 0, 2};
  opus.resize(26, 0);
  opus.push_back(1);
  opus.push_back(19);
  const char head[] = "OpusHead";
  opus.insert(opus.end(), head, head + 8);
  opus.resize(opus.size() + 11, 0);
  EXPECT_EQ(classifySound(opus), SoundType::kOpus);
  EXPECT_EQ(classifySound(std::vector<uint8_t>{'O', 'g', 'g', 'S'}), SoundType::kUnknown);
}

TEST(LoopComments, Table) {
  struct Case {
    std::vector<std::string> comments;
    bool ok;
    bool found;
    LoopPoints points;
  };
  // setTime converts milliseconds at the given rate, so 500 becomes 22050. A wrong count of
  // numbers is an error. Only the first COMMENT counts: another word there means no loop, and a
  // second setSample is ignored.
  const Case cases[] = {
      {{"ARTIST=x", "COMMENT=setSample 10,20,30"}, true, true, {10, 20, 30}},
      {{"COMMENT=  setTime 0,500,1000"}, true, true, {0, 22050, 44100}},
      {{"COMMENT=setSample(1, 2, 3)"}, true, true, {1, 2, 3}},
      {{"COMMENT=setSample 1,2"}, false, false, {}},
      {{"COMMENT=setSample 1,2,3,4"}, false, false, {}},
      {{"COMMENT=other 1,2,3", "COMMENT=setSample 1,2,3"}, true, false, {}},
      {{"TITLE=setSample 1,2,3"}, true, false, {}},
      {{"COMMENT=setSample 1,2,3", "COMMENT=setSample 4,5,6"}, true, true, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    auto r = findLoopPoints(c.comments, 44100);
    ASSERT_EQ(r.ok(), c.ok) << c.comments[0];
    if (!r.ok()) continue;
    ASSERT_EQ(r->has_value(), c.found) << c.comments[0];
    if (!c.found) continue;
    EXPECT_EQ((*r)->start, c.points.start);
    EXPECT_EQ((*r)->loopStart, c.points.loopStart);
    EXPECT_EQ((*r)->loopEnd, c.points.loopEnd);
  }
}

TEST(Decoders, VorbisSeeksAndTellsInSamples) {
  ToneRecipe recipe = tone(500);
  recipe.loop = std::pair<int64_t, int64_t>{1000, 20000};
  auto ogg = encodeToneOgg(recipe);
  ASSERT_TRUE(ogg.ok());
  OpenResult opened = openDecoder(makeSoundData(std::move(*ogg)));
  ASSERT_TRUE(opened.decoder);
  Decoder& d = *opened.decoder;
  EXPECT_EQ(d.format().channels, 2);
  EXPECT_EQ(d.format().rate, 44100);
  // 500 ms at 44100 Hz is 22050 samples of 4 bytes each for 16-bit stereo, and the loop given to
  // the encoder comes back as the decoder's loop points.
  EXPECT_EQ(d.totalSamples(), 22050);
  EXPECT_EQ(d.totalMs(), 500);
  EXPECT_EQ(d.loopPoints().loopStart, 1000);
  EXPECT_EQ(d.loopPoints().loopEnd, 20000);

  std::vector<uint8_t> all;
  std::vector<uint8_t> buf(4096);
  for (long n; (n = d.read(buf.data(), buf.size())) > 0;)
    all.insert(all.end(), buf.begin(), buf.begin() + n);
  EXPECT_EQ(all.size(), 22050u * 4);
  d.seekSample(12345);
  EXPECT_EQ(d.tellSample(), 12345);
  ASSERT_EQ(d.read(buf.data(), 40), 40);
  // The read after the seek must match the bytes at the same place in the full decode.
  EXPECT_EQ(std::memcmp(buf.data(), all.data() + 12345 * 4, 40), 0);
}

TEST(Decoders, WaveClampsSeeksAndReadsToTheData) {
  std::vector<int16_t> samples(200);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i);
  OpenResult opened = openDecoder(makeSoundData(encodeWave(samples, 8000, 2)));
  ASSERT_TRUE(opened.decoder);
  Decoder& d = *opened.decoder;
  // 200 values in stereo are 100 frames at 8000 Hz, 12.5 ms, reported as 12.
  EXPECT_EQ(d.totalSamples(), 100);
  EXPECT_EQ(d.totalMs(), 12);
  // Seeks are held within 0 to 100, and reading at the end gives 0 bytes.
  d.seekSample(1000);
  EXPECT_EQ(d.tellSample(), 100);
  uint8_t buf[16];
  EXPECT_EQ(d.read(buf, sizeof buf), 0);
  d.seekSample(-5);
  EXPECT_EQ(d.tellSample(), 0);
  d.seekMs(10);
  // 10 ms at 8000 Hz is 80 samples.
  EXPECT_EQ(d.tellSample(), 80);
  EXPECT_EQ(d.read(buf, 7), 4);  // whole blocks only
}

TEST(Decoders, DamagedOggFailsToOpen) {
  auto ogg = encodeToneOgg(tone(300));
  ASSERT_TRUE(ogg.ok());
  // A file cut to 60 bytes fails as kCallbacks; one with bytes 40 to 199 scrambled opens no
  // decoder.
  std::vector<uint8_t> truncated(ogg->begin(), ogg->begin() + 60);
  EXPECT_EQ(openDecoder(makeSoundData(truncated)).failure, OpenFailure::kCallbacks);
  std::vector<uint8_t> scrambled = *ogg;
  for (size_t i = 40; i < 200 && i < scrambled.size(); ++i) scrambled[i] ^= 0x5A;
  EXPECT_FALSE(openDecoder(makeSoundData(scrambled)).decoder);
}

}  // namespace
}  // namespace tsumugi::sound
