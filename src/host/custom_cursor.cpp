#include "host/custom_cursor.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "image/codecs.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "platform/video.h"
#include "resources/archive_index.h"
#include "resources/file_loading.h"

namespace tsumugi::host {
namespace {

// Cursor files are a few kilobytes; a file this large is not one.
constexpr uint64_t kMaxCursorFileBytes = uint64_t{16} << 20;

std::optional<CursorPicture> current;

bool endsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  text.remove_prefix(text.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

bool isCursorFileName(std::string_view path) {
  return endsWithNoCase(path, ".cur") || endsWithNoCase(path, ".ani");
}

void report(const std::string& path, const std::string& reason) {
  core::errorc(path + ": " + platform::utf8ToEngine(reason), 1);
}

// The file's bytes. With `diskFirst` a file on disk of that name is read straight; otherwise, or
// when there is none, the resource loader reads it from the archives or as a loose file and
// reports a missing resource itself. Nothing after a reported failure.
std::optional<std::vector<uint8_t>> readCursorBytes(const std::string& path, bool diskFirst) {
  if (diskFirst) {
    const std::filesystem::path disk = loosePath(path);
    std::error_code ec;
    if (std::filesystem::is_regular_file(disk, ec)) {
      Result<std::vector<uint8_t>> bytes = platform::readWholeFile(disk, kMaxCursorFileBytes);
      if (!bytes) {
        report(path, bytes.error());
        return std::nullopt;
      }
      return std::move(*bytes);
    }
  }
  Result<Bytes> bytes = loadResource(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Hands the picture to the platform (once SDL runs; before, it is only kept). False when the
// platform refused it; the previous cursor then stays.
bool show(CursorPicture&& picture, std::string* why) {
  if (platform::sdlStarted()) {
    Result<void> shown = platform::setCursorImage(picture.rgba.data(), picture.width,
                                                  picture.height, picture.hotX, picture.hotY);
    if (!shown) {
      *why = shown.error();
      return false;
    }
  }
  current = std::move(picture);
  return true;
}

void loadCursorFile(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = readCursorBytes(path, true);
  if (!bytes) return;
  Result<CursorPicture> picture = decodeCursorFile(*bytes);
  if (!picture) return report(path, picture.error());
  std::string why;
  if (!show(std::move(*picture), &why)) report(path, why);
}

void loadImageCursor(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = readCursorBytes(path, false);
  if (!bytes) return;
  Result<ImagePtr> image = decodeImage(*bytes);
  if (!image) return report(path, image.error());
  Result<CursorPicture> picture = cursorFromImage(**image);
  std::string why;
  if (!picture) {
    why = picture.error();
  } else if (show(std::move(*picture), &why)) {
    return;
  }
  // The box carries the engine's own step name; the log says what went wrong.
  core::appendLog(path + ": " + platform::utf8ToEngine(why));
  core::errord("CreateAlphaCursor\n", 1);
}

}  // namespace

void loadCustomCursor(const std::string& path) {
  if (path.empty()) return resetCustomCursor();
  if (isCursorFileName(path)) {
    loadCursorFile(path);
  } else {
    loadImageCursor(path);
  }
}

const CursorPicture* customCursorPicture() {
  return current ? &*current : nullptr;
}

void resetCustomCursor() {
  current.reset();
  platform::clearCursorImage();
}

}  // namespace tsumugi::host
