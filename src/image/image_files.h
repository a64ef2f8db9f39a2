// Images as files: decoding a game resource by name (through loadFile, which reads archives and
// loose files) and saving a record to a path. Saving goes through the platform's atomic writer,
// so a failed save never leaves a half-written file. This is the part of the image library that
// needs the resource loaders and the file system; the codecs themselves are in codecs.h.
//
// Public API. saveImage keeps the plugin convention: it prints its failure as one line through
// imageMessage and returns 1 or 0. saveImageFile returns the reason instead.
// Threads: loadImageResource runs on any thread (loader threads); saving on any thread with its
// own record.
#pragma once

#include <filesystem>
#include <string_view>

#include "image/codecs.h"
#include "image/image.h"
#include "platform/result.h"

namespace tsumugi {

// Loads and decodes a resource (archive entry or loose file). A missing resource is reported to
// the player by the loader; the result then carries the same reason.
Result<ImagePtr> loadImageResource(std::string_view name);

// Encodes and writes atomically.
Result<void> saveImageFile(const std::filesystem::path& path, Image& image, int format,
                           SaveOptions options);
// Format numbers 0 BMP, 1 PNG, 2 JPEG, 3 TLG, 4 TGA, with the saver arguments a, b, c.
int saveImage(const std::filesystem::path& path, Image* image, int format, int a, int b, int c);

}  // namespace tsumugi
