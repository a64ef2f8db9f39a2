/*
 * Implements the golden check declared in the header. readPng and writePng convert between the
 * four-bytes-per-pixel RGBA layout of Rgba8Image and the codec's Image, which holds one packed
 * uint32 per pixel. matchesGolden uses them to either rewrite the golden or load it and compare
 * it. The comparison requires equal sizes first, then counts the pixels whose largest channel
 * difference exceeds the tolerance, building a diff picture as it goes. The path helpers rely on
 * TSUMUGI_SOURCE_DIR and TSUMUGI_BINARY_DIR being defined at build time.
 */
#include "support/golden.h"

#include <algorithm>
#include <cstdlib>

#include "image/codecs.h"
#include "platform/files.h"

namespace tsumugi::testing {
namespace {

namespace fs = std::filesystem;

fs::path goldenPath(const std::string& name) {
  return fs::path(TSUMUGI_SOURCE_DIR) / "tests" / "golden" / (name + ".png");
}

fs::path diffFolder() {
  return fs::path(TSUMUGI_BINARY_DIR) / "golden-diff";
}

// Any value whose first character is '1' turns on update mode; unset, empty or "0" compare as
// usual.
bool updating() {
  const char* env = std::getenv("TSUMUGI_UPDATE_GOLDENS");
  return env != nullptr && env[0] == '1';
}

}  // namespace

Result<graphics::Rgba8Image> readPng(const fs::path& path) {
  // The second argument, 256 << 20, is 256 MiB.
  auto bytes = platform::readWholeFile(path, size_t{256} << 20);
  if (!bytes) return Error{bytes.error()};
  auto decoded = decodeImage(*bytes);
  if (!decoded) return Error{path.string() + ": " + decoded.error()};
  const Image& image = **decoded;
  graphics::Rgba8Image out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
  for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i) {
    // Pixels are packed as 0xAARRGGBB: 0x80FF4020 gives R 0xFF, G 0x40, B 0x20 and, at depth 32, A
    // 0x80. At any other depth the top byte is ignored and alpha is 255.
    uint32_t p = image.pixels[i];
    out.pixels[i * 4] = static_cast<uint8_t>(p >> 16);
    out.pixels[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
    out.pixels[i * 4 + 2] = static_cast<uint8_t>(p);
    out.pixels[i * 4 + 3] = image.depth == 32 ? static_cast<uint8_t>(p >> 24) : 255;
  }
  return out;
}

Result<void> writePng(const fs::path& path, const graphics::Rgba8Image& picture) {
  ImagePtr image = makeImage(picture.width, picture.height, 32);
  if (!image)
    return Error{"cannot make a " + std::to_string(picture.width) + "x" +
                 std::to_string(picture.height) + " image"};
  for (size_t i = 0; i < static_cast<size_t>(picture.width) * picture.height; ++i) {
    const uint8_t* p = &picture.pixels[i * 4];
    // Packs the bytes back as 0xAARRGGBB, the inverse of readPng, so a round trip keeps every
    // channel.
    image->pixels[i] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  auto bytes = encodeImage(*image, kSavePng, {32, 9, 0});
  if (!bytes) return Error{bytes.error()};
  std::error_code ec;
  // A failure to create the folder is dropped into ec; it then surfaces from the write.
  fs::create_directories(path.parent_path(), ec);
  return platform::writeFileAtomic(path, *bytes);
}

::testing::AssertionResult matchesGolden(const graphics::Rgba8Image& actual,
                                         const std::string& name, GoldenTolerance tolerance) {
  fs::path golden = goldenPath(name);
  if (updating()) {
    // In update mode the golden is replaced and the check passes without comparing anything.
    if (auto written = writePng(golden, actual); !written) {
      return ::testing::AssertionFailure() << "cannot write " << golden << ": " << written.error();
    }
    return ::testing::AssertionSuccess();
  }
  auto expected = readPng(golden);
  if (!expected) {
    return ::testing::AssertionFailure()
           << expected.error() << " (run with TSUMUGI_UPDATE_GOLDENS=1 to create it)";
  }
  fs::path actualPath = diffFolder() / (name + ".actual.png");
  // Sizes are checked before the pixel loop because that loop indexes both pixel arrays by
  // actual's size.
  if (expected->width != actual.width || expected->height != actual.height) {
    (void)writePng(actualPath, actual);
    return ::testing::AssertionFailure()
           << name << ": size " << actual.width << "x" << actual.height << ", golden "
           << expected->width << "x" << expected->height << "; actual written to " << actualPath;
  }
  graphics::Rgba8Image diff = actual;
  int differing = 0, worst = 0;
  // d is the largest absolute difference over R, G, B and A. For example, actual (10,200,30,255)
  // against golden (12,197,30,255) gives d = 3, which is off under the default channel tolerance
  // of 1.
  for (size_t i = 0; i < actual.pixels.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 4; ++c) {
      d = std::max(d, std::abs(int(actual.pixels[i + c]) - int(expected->pixels[i + c])));
    }
    worst = std::max(worst, d);
    bool off = d > tolerance.channel;
    differing += off;
    // The diff dims each colour channel to a quarter (200 becomes 50), sets red to 255 for off
    // pixels and makes alpha opaque.
    for (int c = 0; c < 3; ++c) diff.pixels[i + c] = static_cast<uint8_t>(actual.pixels[i + c] / 4);
    if (off) diff.pixels[i] = 255;
    diff.pixels[i + 3] = 255;
  }
  // The budget counts pixels, not channel differences; the default of 0 fails on a single off
  // pixel.
  if (differing <= tolerance.budget) return ::testing::AssertionSuccess();
  fs::path diffPath = diffFolder() / (name + ".diff.png");
  (void)writePng(actualPath, actual);
  (void)writePng(diffPath, diff);
  return ::testing::AssertionFailure()
         << name << ": " << differing << " pixels differ by more than " << tolerance.channel
         << " (budget " << tolerance.budget << ", worst " << worst << "); actual " << actualPath
         << ", diff " << diffPath;
}

}  // namespace tsumugi::testing
