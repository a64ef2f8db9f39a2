/*
 * Answers whether a resource exists, reads a resource's stored bytes, and copies, moves and
 * deletes loose files, all from engine-text names. Every name first passes through slashed, which
 * turns '\' into '/' but skips the second byte of each double-byte character. resourceExists looks
 * in the archive index by CRC-64 before looking for a loose file. Copy and move create the
 * destination's folders before the platform call.
 */
#include "script/file_operations.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/text_edge.h"
#include "resources/archive_index.h"
#include "resources/double_byte.h"
#include "resources/hashes.h"

namespace tsumugi::script {
namespace {

namespace fs = std::filesystem;

// A second byte that equals '\' stays as it is, because the lead-byte check steps over it.
std::string slashed(std::string_view name) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\\') out[i] = '/';
    if (isLeadByte(static_cast<unsigned char>(out[i]))) ++i;
  }
  return out;
}

}  // namespace

bool resourceExists(std::string_view name) {
  // Only the text before the first NUL counts, so "a\0b" is looked up as "a".
  std::string n = slashed(name.substr(0, name.find('\0')));
  if (n.empty()) return false;
  if (archiveIndex().find(crc64_hash(n)) != nullptr) return true;
  std::error_code ec;
  return fs::is_regular_file(loosePath(n), ec);
}

std::optional<std::string> readStoredResource(std::string_view name) {
  uint32_t size = 0;
  uint64_t hash = 0;
  std::optional<ResourceFile> file = openFile(name, size, hash);
  if (!file) return std::nullopt;
  std::string bytes(size, '\0');
  // The string shrinks to the bytes actually read, and that shorter length is what gets
  // unscrambled.
  bytes.resize(file->readSome(bytes.data(), size));
  descrambleByName(name, size, hash, reinterpret_cast<uint8_t*>(bytes.data()),
                   static_cast<uint32_t>(bytes.size()));
  return bytes;
}

Result<void> createFoldersFor(std::string_view path) {
  std::string n = slashed(path);
  // Each folder on the way, in engine text, so that the message can name the one that failed.
  for (size_t i = 0; i < n.size(); ++i) {
    if (isLeadByte(static_cast<unsigned char>(n[i]))) {
      ++i;
      continue;
    }
    // For "a/b/c.txt" this makes "a" and then "a/b"; a leading '/' names no folder.
    if (n[i] != '/' || i == 0) continue;
    std::string folder = n.substr(0, i);
    std::error_code ec;
    fs::path p = loosePath(folder);
    if (fs::is_directory(p, ec)) continue;
    // A failed create still counts as success when the folder now exists.
    if (!fs::create_directory(p, ec) && !fs::is_directory(p, ec)) return Error{folder};
  }
  return success();
}

Result<void> copyLooseFile(std::string_view from, std::string_view to) {
  if (Result<void> made = createFoldersFor(to); !made) return made;
  return platform::copyFileAtomic(loosePath(slashed(from)), loosePath(slashed(to)));
}

Result<void> moveLooseFile(std::string_view from, std::string_view to) {
  if (Result<void> made = createFoldersFor(to); !made) return made;
  return platform::moveFileReplacing(loosePath(slashed(from)), loosePath(slashed(to)));
}

bool deleteLooseFile(std::string_view path) {
  std::error_code ec;
  fs::path p = loosePath(slashed(path));
  // Folders are refused here, so fs::remove never deletes an empty directory.
  if (fs::is_directory(p, ec)) return false;
  return fs::remove(p, ec);
}

}  // namespace tsumugi::script
