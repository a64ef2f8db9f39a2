/*
 * Tests the TLG codec. Sample files of kinds 5 and 6 must match PNGs of the same picture. Encoder
 * round trips cover both kinds at 8, 24 and 32 bits and odd sizes, plus the long Golomb escape.
 * Tags must go into a TLG0 container, and loadHeader must see through that container. Damaged
 * files must give prefixed errors. A final test feeds every kept fuzz input to each decoder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/codecs.h"
#include "image_test_files.h"
#include "platform/files.h"

namespace tsumugi {
namespace {

using test::Bytes;

const std::string kSamples = std::string(TSUMUGI_TESTDATA_DIR) + "/tlg/";

// Returns null after recording a failure when either reading or decoding fails.
ImagePtr loadSample(const std::string& name) {
  auto bytes = platform::readWholeFile(kSamples + name);
  EXPECT_TRUE(bytes.ok()) << name;
  if (!bytes) return nullptr;
  auto image = decodeImage(*bytes);
  EXPECT_TRUE(image.ok()) << name << ": " << (image.ok() ? "" : image.error());
  return image ? std::move(image.value()) : nullptr;
}

// Where alpha is 0 only alpha has to match: encoders may keep any colour there.
void expectSamePicture(const Image& tlg, const Image& png) {
  ASSERT_EQ(tlg.width, png.width);
  ASSERT_EQ(tlg.height, png.height);
  int wrong = 0;
  // The scan stops after five mismatches to keep the output short.
  for (int i = 0; i < png.pixelCount && wrong < 5; ++i) {
    const uint32_t want = png.pixels[i], got = tlg.pixels[i];
    const bool same = (want >> 24) == 0 ? (got >> 24) == 0 : got == want;
    if (!same) {
      ADD_FAILURE() << "pixel " << i << ": " << std::hex << got << " instead of " << want;
      ++wrong;
    }
  }
}

// Each base picture exists as a PNG and as TLG kinds 5 and 6, and all three must decode to the
// same pixels.
TEST(TlgSamples, DecodeToTheirPngPixels) {
  for (const char* base : {"stmkza", "tpng"}) {
    ImagePtr png = loadSample(std::string(base) + ".png");
    ASSERT_TRUE(png);
    for (const char* kind : {"-5.tlg", "-6.tlg"}) {
      SCOPED_TRACE(std::string(base) + kind);
      ImagePtr tlg = loadSample(std::string(base) + kind);
      ASSERT_TRUE(tlg);
      expectSamePicture(*tlg, *png);
    }
  }
}

TEST(TlgRoundTrip, BothKindsEveryColourCountAndOddSizes) {
  for (int tlg6 : {0, 1}) {
    for (int bits : {8, 24, 32}) {
      for (auto [w, h] : {std::pair{1, 1}, {9, 3}, {17, 13}, {64, 20}}) {
        SCOPED_TRACE(std::to_string(tlg6) + "/" + std::to_string(bits) + "/" + std::to_string(w) +
                     "x" + std::to_string(h));
        // The seed w*h+bits gives each case its own pattern.
        ImagePtr source = test::patternImage(w, h, 32, uint32_t(w * h + bits));
        // Flat stretches give the LZSS and the zero runs something to do.
        for (int i = 0; i < source->pixelCount; i += 3) source->pixels[i] = 0x80FF2010;
        auto file = encodeImage(*source, kSaveTlg, {bits, tlg6, 0});
        ASSERT_TRUE(file.ok()) << file.error();
        auto back = decodeImage(*file);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ((*back)->depth, bits);
        for (int i = 0; i < source->pixelCount; ++i) {
          const uint32_t s = source->pixels[i];
          // At 8 bits the low byte, blue, becomes the grey level, unlike PNG's greyOf, so
          // 0x80FF2010 comes back as 0xFF101010.
          const uint32_t want = bits == 32   ? s
                                : bits == 24 ? (s | 0xFF000000)
                                             : 0xFF000000 | (s & 0xFF) * 0x010101u;
          ASSERT_EQ((*back)->pixels[i], want) << i;
        }
      }
    }
  }
}

TEST(TlgRoundTrip, LongGolombPrefixesUseTheEscape) {
  // Alternating extremes give residuals whose unary prefix passes the four-byte limit.
  ImagePtr source = makeImage(64, 16, 32);
  for (int i = 0; i < source->pixelCount; ++i) {
    source->pixels[i] = (i * 7919 % 13) < 6 ? 0x00000000 : 0xFF7F80FF;
  }
  // This uses kind 6 at 32 bits, and every pixel must match exactly, transparent ones included.
  auto file = encodeImage(*source, kSaveTlg, {32, 1, 0});
  ASSERT_TRUE(file.ok());
  auto back = decodeImage(*file);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(test::samePixels(**back, *source));
}

TEST(TlgTags, WrittenInTheContainerAndReadBack) {
  ImagePtr image = test::patternImage(5, 4, 32);
  setImageName(*image, "chara/face.png");
  image->left = -7;
  image->top = 12;
  image->mode = 8;
  auto file = encodeImage(*image, kSaveTlg, {0, 1, 0});
  ASSERT_TRUE(file.ok());
  // With a name or mode the file is wrapped in a TLG0 container. The name comes back with a .tlg
  // extension, and loadTags reads the numbers from the file and returns 1.
  EXPECT_EQ(std::string(file->begin(), file->begin() + 4), "TLG0");
  auto back = decodeImage(*file);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(imageName(**back), "chara/face.tlg");
  EXPECT_EQ((*back)->left, -7);
  EXPECT_EQ((*back)->top, 12);
  EXPECT_EQ((*back)->mode, 8);
  int left = 0, top = 0, mode = 0;
  EXPECT_EQ(loadTags(file->data(), file->size(), &left, &top, &mode), 1);
  EXPECT_EQ(left, -7);
  EXPECT_EQ(top, 12);
  EXPECT_EQ(mode, 8);

  setImageName(*image, "");
  image->mode = 0;
  // Left and top are still set, but without a name or mode the file is a bare TLG5, so loadTags
  // finds no tags and returns 0.
  auto bare = encodeImage(*image, kSaveTlg, {0, 0, 0});
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(std::string(bare->begin(), bare->begin() + 4), "TLG5");
  EXPECT_EQ(loadTags(bare->data(), bare->size(), &left, &top, &mode), 0);
}

TEST(TlgHeader, SizeAndBitsThroughTheContainer) {
  auto bytes = platform::readWholeFile(kSamples + "tpng-6.tlg");
  ASSERT_TRUE(bytes.ok());
  int w = 0, h = 0, bits = 0;
  loadHeader(bytes->data(), bytes->size(), &w, &h, &bits);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(bits, 32);
}

TEST(TlgDecode, DamagedFilesGiveErrors) {
  ImagePtr image = test::patternImage(20, 10, 32);
  for (int tlg6 : {0, 1}) {
    auto file = encodeImage(*image, kSaveTlg, {32, tlg6, 0});
    ASSERT_TRUE(file.ok());
    const Bytes& good = *file;
    std::vector<Bytes> bad;
    bad.emplace_back(good.begin(), good.end() - 5);     // cut short
    bad.emplace_back(good.begin(), good.begin() + 30);  // header only
    Bytes colours = good;
    colours[11] = 2;  // colour count 2
    bad.push_back(colours);
    Bytes flipped = good;
    for (size_t i = 40; i < flipped.size(); i += 7) flipped[i] ^= 0xA5;  // scrambled body
    bad.push_back(flipped);
    for (size_t n = 0; n < bad.size(); ++n) {
      SCOPED_TRACE(std::to_string(tlg6) + "/" + std::to_string(n));
      // The scrambled body is still decoded before it is skipped, so a sanitizer build catches any
      // overrun there.
      auto result = decodeImage(bad[n]);
      // A scrambled body may still decode to some picture; it must never read out of bounds.
      if (n == 3) continue;
      ASSERT_FALSE(result.ok());
      // Every other damaged file must fail with the TLG prefix.
      EXPECT_EQ(result.error().rfind("TLG: ", 0), 0u) << result.error();
    }
  }
}

}  // namespace
}  // namespace tsumugi

namespace tsumugi {
namespace {

// Every kept fuzz input (seeds and inputs that once crashed a decoder) decodes or fails
// cleanly; under the sanitizers this is the regression test for each of them.
TEST(FuzzCorpus, EveryKeptInputDecodesOrFails) {
  // Each corpus file is tried as all five formats, not only its own. directory_iterator throws if
  // a directory is missing.
  const std::filesystem::path corpus = std::filesystem::path(TSUMUGI_SOURCE_DIR) / "fuzz/corpus";
  int files = 0;
  for (const char* dir : {"image_png", "image_jpeg", "image_bmp", "image_tga", "image_tlg"}) {
    for (const auto& entry : std::filesystem::directory_iterator(corpus / dir)) {
      auto bytes = platform::readWholeFile(entry.path());
      ASSERT_TRUE(bytes.ok()) << entry.path();
      for (ImageFormat format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Bmp,
                                 ImageFormat::Tga, ImageFormat::Tlg}) {
        auto image = decodeImageAs(format, *bytes);
        if (image.ok()) {
          // A decode that succeeds must give at least one pixel.
          EXPECT_GE((*image)->pixelCount, 1);
        }
      }
      ++files;
    }
  }
  // This keeps an empty or misplaced corpus from passing with nothing checked.
  EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace tsumugi
