// The archive index and the resource resolver. Game data lives in up to nine archives
// (arc0.dat .. arc8.dat in the game folder) that store no names, only the CRC-64 of each name;
// `openFile` resolves a name to a reader bounded to its bytes, from the archive index when an
// archive lists the name and from a loose file under the game folder otherwise.
//
// An ArchiveIndex is reusable for any set of archives with this layout (the script archives keep
// their own). The process-wide index is filled once at start-up (indexArchives) and only read
// afterwards, so openFile and descrambleByName may run on any thread; each call opens its own
// file. Everything that changes the process-wide index is main-thread only.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tsumugi {

enum class ArchiveLayout { Legacy, Acv1 };

// One index entry with the index scrambling removed. For plain entries, offset and storedSize
// are still XORed with a byte of the name each (see archive_format.h).
struct IndexRecord {
  uint64_t nameHash = 0;
  uint8_t flags = 0;
  uint32_t offset = 0;
  uint32_t storedSize = 0;
  uint32_t unpackedSize = 0;
};

// An archive's index as read from its file, in file order.
struct ArchiveListing {
  ArchiveLayout layout = ArchiveLayout::Legacy;
  uint64_t fileSize = 0;
  uint32_t declaredCount = 0;
  std::vector<IndexRecord> entries;  // the sound ones
  // Empty when the whole index is sound; otherwise what was rejected and why (the rest of the
  // archive is still usable).
  std::string problem;
};

// How the payloads of an archive are stored: resource archives say it per entry in the flags;
// every payload of a script archive is packed, whatever its flags say.
enum class PayloadRule { ByFlags, AlwaysPacked };

// Reads an archive's index. Fails only when the file cannot be read or holds no header; an
// index that runs past the end of the file, entries whose bytes lie past it and packed entries
// whose declared unpacked size no deflate stream of their stored size can reach are left out
// and described in `problem`.
Result<ArchiveListing> readArchiveListing(const std::filesystem::path& archive, PayloadRule rule);

struct ArchiveEntry {
  uint16_t archive = 0;  // which of the index's archive files holds the payload
  uint8_t flags = 0;
  uint32_t offset = 0;
  uint32_t storedSize = 0;
  uint32_t unpackedSize = 0;
};

// Name hash to entry, for a set of archives. A later entry for a hash replaces an earlier one,
// within one archive and across archives.
class ArchiveIndex {
 public:
  const ArchiveEntry* find(uint64_t nameHash) const {
    auto it = entries_.find(nameHash);
    return it == entries_.end() ? nullptr : &it->second;
  }
  size_t size() const { return entries_.size(); }
  const std::filesystem::path& archivePath(const ArchiveEntry& entry) const {
    return archives_[entry.archive].path;
  }
  uint64_t archiveSize(const ArchiveEntry& entry) const { return archives_[entry.archive].size; }

  // Adds one archive's listing; later calls win over earlier ones.
  void add(const std::filesystem::path& archive, const ArchiveListing& listing);
  void clear();

 private:
  struct ArchiveFile {
    std::filesystem::path path;
    uint64_t size = 0;
  };
  boost::unordered_flat_map<uint64_t, ArchiveEntry> entries_;
  std::vector<ArchiveFile> archives_;
};

// Indexes the archives of `paths` in order into `index`: a missing file is skipped silently, a
// damaged one is reported (naming the archive) and whatever of it is sound is used. Returns how
// many archives were opened.
int loadArchiveSet(std::span<const std::filesystem::path> paths, ArchiveIndex& index);

// "<folder>/arc<n>.dat".
std::filesystem::path numberedArchivePath(const std::filesystem::path& folder, int n);

// The game's index: start-up indexes arc0.dat .. arc8.dat of the program folder, in that order.
void indexArchives();
// Replaces the game's index by the given archives (the archive tool, tests).
void openArchives(std::span<const std::filesystem::path> paths);
const ArchiveIndex& archiveIndex();
// Set once at least one archive was opened; while clear, names resolve to loose files only.
bool archivesPresent();
void resetArchives();

// The loose file for an engine name: the name converted to UTF-8 with '\' read as '/', under the
// program folder unless it is absolute (starts with '/').
std::filesystem::path loosePath(std::string_view name);

// Lets engine text name a folder outside the game folder (the save base in the user's data
// folder) whose name on disk has characters the engine's code page lacks. loosePath asks the
// installed function first, with the name ('\' already read as '/'); it returns the path on
// disk for a name it owns, or nothing. Null removes it. The owner of that folder installs it.
using FolderRemap = std::optional<std::filesystem::path> (*)(std::string_view slashedName);
void setFolderRemap(FolderRemap remap);

// A resource opened for reading: a window of an archive (or a whole loose file) that starts at
// the resource's first byte and ends at its last, so a reader can never run into the next
// archive member. It keeps the ByteReader contract: positions count from the resource's start;
// a read, skip or seek past the end sets a sticky error, fills with zeros and moves nothing, so
// a parser can read a whole header and test `failed()` once; an I/O error from the system sets
// the same error (errno then says why). Streaming readers (movies, sound) use readSome, which
// stops at the end without an error. One reader per thread; it closes its file.
class ResourceFile {
 public:
  // Takes an open file positioned at `start`, the resource's first byte.
  ResourceFile(std::FILE* file, uint64_t start, uint64_t size)
      : file_(file), start_(start), filePosition_(start), size_(size) {}
  ResourceFile(ResourceFile&& other) noexcept;
  ResourceFile& operator=(ResourceFile&& other) noexcept;
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;
  ~ResourceFile();

  uint64_t size() const { return size_; }
  uint64_t position() const { return position_; }
  uint64_t remaining() const { return size_ - position_; }
  bool atEnd() const { return position_ == size_; }
  bool failed() const { return failed_; }
  bool ok() const { return !failed_; }
  void fail() { failed_ = true; }

  // Exactly `count` bytes into `into`; on a short read `into` is zero-filled, nothing moves and
  // false is returned.
  bool read(void* into, size_t count);
  // Up to `count` bytes, fewer at the end of the resource; returns how many were read (0 at the
  // end, or after an error).
  size_t readSome(void* into, size_t count);
  void seek(uint64_t offset);
  void skip(uint64_t count);

 private:
  // Reads `count` bytes (inside the resource) at the current position.
  bool readAt(void* into, size_t count);

  std::FILE* file_;
  uint64_t start_;         // the resource's first byte in the file
  uint64_t filePosition_;  // where the file's own position is, to seek only when it moved
  uint64_t size_;
  uint64_t position_ = 0;
  bool failed_ = false;
};

// Resolves `name` (engine text, exact bytes up to a NUL) to a reader bounded to the resource
// (for a packed entry: its stored bytes). nameHash receives the name's CRC-64 for an archived
// resource and 0 for a loose file. requestedSize 0 asks for the whole resource and receives its
// size; any other value is left as given. A failure is reported with the
// script position and gives no file (errno then says why).
std::optional<ResourceFile> openFile(std::string_view name, uint32_t& requestedSize,
                                     uint64_t& nameHash);

// Undoes the name scrambling of a plain scrambled archive entry in place; does nothing for a
// loose file (nameHash 0), an entry with flags 0 or a packed entry. resourceSize is the size
// openFile reported; `buffer` holds the resource's first bytesInBuffer bytes.
void descrambleByName(std::string_view name, uint32_t resourceSize, uint64_t nameHash,
                      uint8_t* buffer, uint32_t bytesInBuffer);

}  // namespace tsumugi
