/*
 * Builds slot file names, reads a slot file whole with size bounds (raw text, or a four-byte
 * little-endian length plus a zlib stream), and cuts or rejoins a slot's text at lines holding
 * only a backquote. Each read failure returns an Error carrying the player's message in engine
 * text.
 */
#include "save/slot_files.h"

#include <cerrno>
#include <cstdio>

#include "core/byte_reader.h"
#include "core/inflate.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "resources/archive_format.h"
#include "resources/resource_errors.h"

namespace tsumugi::save {
namespace {

namespace fs = std::filesystem;

// A compressed slot holds its four-byte length and a stream no longer than the text it packs
// (deflate adds a few bytes per 16 KiB block at worst).
constexpr uint64_t kMaxSlotFileBytes = kMaxSlotTextBytes + (kMaxSlotTextBytes >> 10) + 64;

Error failure(const fs::path& path, const char8_t* what) {
  return Error{platform::utf8ToEngine(path.string()) + platform::engineText(what)};
}

}  // namespace

// At least three digits, more kept as they are: slot 7 gives "save007.txt", slot 1234 gives
// "save1234.dat".
std::string slotFileName(int64_t slot, bool compressed) {
  char name[48];
  std::snprintf(name, sizeof name, "save%03lld.%s", static_cast<long long>(slot),
                compressed ? "dat" : "txt");
  return name;
}

Result<std::string> readSlotFile(const fs::path& path, bool compressed) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    // The error code's value is used when one is set; an unset or zero value is reported as
    // ENOENT.
    const int saved = ec ? ec.value() : ENOENT;
    return Error{"loadDataZlib\n" + platform::utf8ToEngine(path.string()) + " " +
                 systemErrorText(saved == 0 ? ENOENT : saved)};
  }
  // The read is capped at kMaxSlotFileBytes; any read failure is reported as an invalid file.
  auto bytes = platform::readWholeFile(path, kMaxSlotFileBytes);
  if (!bytes) return failure(path, u8" は不正なファイルです");
  if (!compressed) {
    if (bytes->size() > kMaxSlotTextBytes) return failure(path, u8" は不正なファイルです");
    return std::string(bytes->begin(), bytes->end());
  }
  ByteReader header(bytes->data(), bytes->size());
  const uint32_t length = header.readU32Le();
  const std::span<const uint8_t> stream = header.rest();
  // Rejects a short header, an empty stream, a declared length over the text bound, or more than
  // kMaxInflateRatio bytes declared per stream byte. The widening to uint64_t keeps the product
  // from overflowing.
  if (header.failed() || stream.empty() || length > kMaxSlotTextBytes ||
      uint64_t{length} > uint64_t{stream.size()} * kMaxInflateRatio) {
    return failure(path, u8" は不正なファイルです");
  }
  // The text is sized to the declared length up front, and inflate must fill it exactly.
  std::string text(length, '\0');
  auto inflated =
      inflateZlib(stream, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  if (!inflated || inflated->written != length) {
    return failure(path, u8" の読み込みに失敗しました");
  }
  return text;
}

std::vector<std::string_view> splitSnapshots(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line =
        text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    // A trailing CR is ignored only for the separator test; the pieces keep their bytes as they
    // are.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "`") {
      // The separator line belongs to neither piece: "A\n`\nB\n" gives "A\n" and "B\n".
      pieces.push_back(text.substr(start, pos - start));
      start = next;
    }
    pos = next;
  }
  // The last piece is always pushed, so the result is never empty. An empty text or a trailing
  // separator line gives an empty last piece.
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string joinSnapshots(const std::vector<std::string_view>& pieces) {
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The inverse of splitSnapshots for LF separators: {"A\n","B\n"} gives "A\n`\nB\n".
    if (i != 0) text += "`\n";
    text += pieces[i];
  }
  return text;
}

std::string commentLine(std::string_view comment) {
  std::string line = "Comment=";
  line += comment;
  line += '\n';
  return line;
}

}  // namespace tsumugi::save
