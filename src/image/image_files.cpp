/*
 * Loads images from game resources by name and saves records to files. loadImageResource reads the
 * bytes and decodes them, naming the resource in any error. saveImageFile encodes and then writes
 * through the platform's atomic writer. saveImage checks, in order, the format number, a record
 * with pixels and, for TGA, the depth; it then calls saveImageFile and turns each failure into one
 * message line tagged with the format name, returning 0.
 */
#include "image/image_files.h"

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "resources/file_loading.h"

namespace tsumugi {
namespace {

// A null tag marks a format number that has no saver.
const char* saverTag(int format) {
  switch (format) {
    case kSaveBmp:
      return "BMP";
    case kSavePng:
      return "PNG";
    case kSaveJpeg:
      return "JPEG";
    case kSaveTlg:
      return "TLG";
    case kSaveTga:
      return "TGA";
  }
  return nullptr;
}

}  // namespace

Result<ImagePtr> loadImageResource(std::string_view name) {
  Result<Bytes> bytes = loadResource(name);
  // The read error's own reason is dropped; the result names the resource in quotes.
  if (!bytes) return Error{"\"" + std::string(name) + "\" cannot be read"};
  auto image = decodeImage(*bytes);
  if (!image) return Error{"\"" + std::string(name) + "\": " + image.error()};
  return image;
}

Result<void> saveImageFile(const std::filesystem::path& path, Image& image, int format,
                           SaveOptions options) {
  auto bytes = encodeImage(image, format, options);
  // An encoding failure passes its reason on, and nothing is written.
  if (!bytes) return Error{bytes.error()};
  return platform::writeFileAtomic(path, *bytes);
}

int saveImage(const std::filesystem::path& path, Image* image, int format, int a, int b, int c) {
  const char* tag = saverTag(format);
  if (tag == nullptr) {
    // An unknown format writes nothing and says so.
    char unknown[1200];
    // snprintf into the fixed buffer cuts off a long path rather than writing past the buffer.
    std::snprintf(unknown, sizeof unknown, "SAVE: \"%s\" 対応していないフォーマットです (%d)",
                  path.string().c_str(), format);
    imageMessage(unknown);
    return 0;
  }
  const std::string shown = path.string();
  char line[1200];
  if (image == nullptr || image->pixels == nullptr) {
    std::snprintf(line, sizeof line, "%s: \"%s\" 画像データが空です", tag, shown.c_str());
    imageMessage(line);
    return 0;
  }
  // A nonzero `a` is taken as the requested depth, else the record's depth; for example a = 0 with
  // depth 32 passes, while a = 8 is refused.
  if (format == kSaveTga && (a != 0 ? a : image->depth) <= 8) {
    std::snprintf(line, sizeof line, "TGA: \"%s\" 8bit以下には対応していません", shown.c_str());
    imageMessage(line);
    return 0;
  }
  auto saved = saveImageFile(path, *image, format, {a, b, c});
  if (!saved) {
    std::snprintf(line, sizeof line, "%s: \"%s\" 画像を保存出来ませんでした", tag, shown.c_str());
    imageMessage(line);
    return 0;
  }
  return 1;
}

}  // namespace tsumugi
