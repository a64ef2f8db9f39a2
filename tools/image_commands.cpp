// tsumugi-tool convert and info: image files through exactly the engine's decoders and
// encoders. convert writes its output through the atomic writer, so a failed conversion never
// leaves a half-written file.
#include <cstdio>
#include <string>

#include "image/codecs.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "tool_command.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

namespace fs = std::filesystem;

// Largest file both commands read, 2^30 bytes, passed to readWholeFile.
constexpr uint64_t kMaxImageFile = uint64_t{1} << 30;

constexpr std::string_view kConvertHelp =
    "Usage: tsumugi-tool convert [--tlg5|--tlg6] [--bits N] [--quality N] [--rle] IN OUT\n"
    "\n"
    "Reads IN (PNG, JPEG, BMP, TGA or TLG) and writes OUT in the format its extension names:\n"
    ".png, .jpg/.jpeg, .bmp, .tga or .tlg. The layer tags (name, left, top, mode) travel with\n"
    "formats that hold them. OUT is replaced whole or not at all.\n"
    "\n"
    "  --tlg5, --tlg6  the TLG kind (default TLG6)\n"
    "  --bits N        bits per pixel to write: 8 (grey), 24 or 32 (default: 32 when the\n"
    "                  picture has alpha, else 24)\n"
    "  --quality N     JPEG quality 0-100 (default 90)\n"
    "  --rle           run-length encoded TGA\n";

constexpr std::string_view kInfoHelp =
    "Usage: tsumugi-tool info FILE\n"
    "\n"
    "Prints the format, size, bits per pixel, whether alpha carries information, and the layer\n"
    "tags of an image file, as the engine reads it. For a movie (MJPG, THOR or AVI): its\n"
    "container, size, frame count, rate, duration and embedded sound, and how far its frames\n"
    "can be read.\n";

// Reads and decodes one file, passing the read or decode error text through unchanged; the caller
// puts the path in front.
Result<ImagePtr> readImage(const std::string& path) {
  auto bytes = platform::readWholeFile(path, kMaxImageFile);
  if (!bytes) return Error{bytes.error()};
  auto image = decodeImage(*bytes);
  if (!image) return Error{image.error()};
  return image;
}

// Accepts only plain decimal digits, one to four of them, so signs, blanks and int overflow are
// refused (four digits keep v under 10000). For example "090" gives 90, and with range 0-100 "100"
// passes while "101" fails. out is left untouched on failure, so the caller's default stays.
bool parseNumber(std::string_view text, int low, int high, int& out) {
  if (text.empty() || text.size() > 4) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  out = v;
  return true;
}

int runConvert(std::span<const std::string> args) {
  auto parsed = parseArguments(args, {"--bits", "--quality"}, {"--tlg5", "--tlg6", "--rle"});
  if (!parsed) return usageError("convert", parsed.error());
  const auto& pos = parsed->positional;
  if (pos.size() != 2) return usageError("convert", "expected IN and OUT");
  // The format comes from OUT's extension and is checked before IN is read, so a bad extension
  // costs no decoding.
  const int format = saveFormatForPath(pos[1]);
  if (format < 0) {
    return usageError("convert",
                      "\"" + pos[1] + "\": unknown extension (.png .jpg .bmp .tga .tlg)");
  }
  if (parsed->option("--tlg5") && parsed->option("--tlg6")) {
    return usageError("convert", "--tlg5 and --tlg6 exclude each other");
  }
  // bits 0 stands for no --bits and is passed to the encoder as is.
  int bits = 0, quality = 90;
  if (auto text = parsed->option("--bits"); text && !parseNumber(*text, 8, 32, bits)) {
    return usageError("convert", "--bits takes 8, 24 or 32");
  }
  // The range check alone lets 9-23 and 25-31 through; this narrows it to the three depths.
  if (bits != 0 && bits != 8 && bits != 24 && bits != 32) {
    return usageError("convert", "--bits takes 8, 24 or 32");
  }
  if (auto text = parsed->option("--quality"); text && !parseNumber(*text, 0, 100, quality)) {
    return usageError("convert", "--quality takes 0 to 100");
  }
  auto image = readImage(pos[0]);
  if (!image) return fail("convert", pos[0] + ": " + image.error());
  // The second field carries one setting per format, set below: a fixed 9 for PNG, the quality for
  // JPEG, the TLG kind (0 for TLG5, 1 for TLG6 otherwise) and the RLE flag for TGA; BMP keeps 0.
  SaveOptions options{bits, 0, 0};
  switch (format) {
    case kSavePng:
      options.b = 9;
      break;
    case kSaveJpeg:
      options.b = quality;
      break;
    case kSaveTlg:
      options.b = parsed->option("--tlg5") ? 0 : 1;
      break;
    case kSaveTga:
      options.b = parsed->option("--rle") ? 1 : 0;
      break;
  }
  auto bytes = encodeImage(**image, format, options);
  if (!bytes) return fail("convert", pos[1] + ": " + bytes.error());
  if (auto written = platform::writeFileAtomic(pos[1], *bytes); !written) {
    return fail("convert", pos[1] + ": " + written.error());
  }
  return kExitOk;
}

int runInfo(std::span<const std::string> args) {
  auto parsed = parseArguments(args, {});
  if (!parsed) return usageError("info", parsed.error());
  const auto& pos = parsed->positional;
  if (pos.size() != 1) return usageError("info", "expected one FILE");
  auto bytes = platform::readWholeFile(pos[0], kMaxImageFile);
  if (!bytes) return fail("info", pos[0] + ": " + bytes.error());
  // Movies are recognised by their first bytes and handled wholly by printMovieInfo, which takes
  // the bytes over.
  if (isMovieFile(*bytes)) return printMovieInfo(pos[0], std::move(*bytes));
  // The header gives the format and the stored bits, and the full decode then gives size, depth
  // and tags, so both must succeed.
  const auto header = readImageHeader(*bytes);
  if (!header) return fail("info", pos[0] + ": not an image file the engine reads");
  auto image = decodeImage(*bytes);
  if (!image) return fail("info", pos[0] + ": " + image.error());
  const Image& im = **image;
  std::string kind(imageFormatName(header->format));
  // For TLG the first four bytes are shown as the kind; when the fourth of them is '0', bytes 15
  // to 18 are shown beside them. The size checks keep both slices inside the file.
  if (header->format == ImageFormat::Tlg && bytes->size() > 4) {
    kind += " (" + std::string(bytes->begin(), bytes->begin() + 4);
    if ((*bytes)[3] == '0' && bytes->size() > 19) {
      kind += ", " + std::string(bytes->begin() + 15, bytes->begin() + 19);
    }
    kind += ")";
  }
  std::printf("format: %s\n", kind.c_str());
  std::printf("size: %dx%d\n", im.width, im.height);
  std::printf("bits: %d\n", header->bits);
  std::printf("depth: %d (%s)\n", im.depth, im.depth == 32 ? "alpha" : "opaque");
  // Tags are printed when the image carries any, or when it has a nonzero offset even without
  // them.
  if (hasTags(im) || im.left != 0 || im.top != 0) {
    std::printf("name: %s\n", platform::engineToUtf8(imageName(im)).c_str());
    std::printf("left: %d\ntop: %d\nmode: %d\n", im.left, im.top, im.mode);
  }
  return kExitOk;
}

constexpr ToolCommand kImageCommands[] = {
    {"convert", "convert an image between PNG, JPEG, BMP, TGA and TLG", kConvertHelp, runConvert},
    {"info", "describe an image or movie file as the engine reads it", kInfoHelp, runInfo},
};

}  // namespace

std::span<const ToolCommand> imageCommands() {
  return kImageCommands;
}

}  // namespace tsumugi::tool
