/*
 * Reads archive indexes and resolves resource names to bounded readers. readArchiveListing decodes
 * the header and entries in fixed-size batches, drops entries that cannot fit the file and
 * describes what it dropped; loadArchiveSet adds each listing to an ArchiveIndex, where later
 * archives override earlier ones. openFile hashes the name, looks it up in the process-wide index
 * held by game(), removes the name XOR from a plain entry's offset and size, and returns a
 * ResourceFile window on the archive, or on a loose file under the program folder.
 * descrambleByName then undoes payload scrambling by the same hash.
 */
#include "resources/archive_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "core/byte_reader.h"
#include "core/process_state.h"
#include "platform/text_edge.h"
#include "resources/archive_format.h"
#include "resources/double_byte.h"
#include "resources/hashes.h"
#include "resources/resource_errors.h"

namespace tsumugi {
namespace {

// Index entries are read this many at a time, so a damaged count cannot make us allocate more
// than the file holds.
constexpr size_t kEntriesPerRead = 4096;

struct GameArchives {
  ArchiveIndex index;
  bool present = false;
};

// A function-local static, so the index exists on first use; openArchives and resetArchives change
// it, while openFile and descrambleByName only read it.
GameArchives& game() {
  static GameArchives archives;
  return archives;
}

// One 21-byte index entry with the index scrambling removed.
IndexRecord decodeEntry(ByteReader& in, uint32_t offsetKey) {
  IndexRecord r;
  r.nameHash = in.readU64Le();
  const auto hashLow = static_cast<uint32_t>(r.nameHash);
  r.flags = static_cast<uint8_t>(in.readU8() ^ (hashLow & 0xFF));
  r.offset = in.readU32Le() ^ hashLow ^ offsetKey;
  r.storedSize = in.readU32Le() ^ hashLow;
  r.unpackedSize = in.readU32Le() ^ hashLow;
  return r;
}

enum class EntryCheck { Fits, Outside, Implausible };

// Plain entries are checked with the name bytes' share cleared, the smallest extent any name
// could give them; openFile checks the true extent once the name is known. A packed payload
// must also be able to inflate to its declared size.
EntryCheck checkEntry(const IndexRecord& r, uint64_t fileSize, PayloadRule rule) {
  if (rule == PayloadRule::AlwaysPacked || isPackedEntry(r.flags)) {
    if (uint64_t{r.offset} + r.storedSize > fileSize) return EntryCheck::Outside;
    // Example: storedSize 10 allows unpackedSize up to 10320 and 10321 is Implausible; the product
    // is taken in 64 bits, so it cannot overflow.
    if (uint64_t{r.unpackedSize} > uint64_t{r.storedSize} * kMaxInflateRatio) {
      return EntryCheck::Implausible;
    }
    return EntryCheck::Fits;
  }
  // XOR with a name byte changes only the low 8 bits, so clearing them gives a lower bound any
  // name satisfies. Example: offset 1000 and size 300 become 768 and 256, so the entry fits any
  // file of at least 1024 bytes.
  return uint64_t{r.offset & ~0xFFu} + (r.storedSize & ~0xFFu) <= fileSize ? EntryCheck::Fits
                                                                           : EntryCheck::Outside;
}

// "1 entry points outside the file and was skipped", "3 entries ...".
std::string skippedEntries(uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + (count == 1 ? " entry " : " entries ") +
         std::string(count == 1 ? one : many) + " and " + (count == 1 ? "was" : "were") +
         " skipped";
}

std::string engineTextOfPath(const std::filesystem::path& path) {
  return platform::utf8ToEngine(path.string());
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for binary reading; on failure errno says why.
FilePointer openRegularFile(const std::filesystem::path& path, uint64_t* size) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    errno = ec ? ec.value() : ENOENT;
    return nullptr;
  }
  if (!std::filesystem::is_regular_file(status)) {
    errno = std::filesystem::is_directory(status) ? EISDIR : EINVAL;
    return nullptr;
  }
  FilePointer file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  const uintmax_t length = std::filesystem::file_size(path, ec);
  if (ec) {
    errno = ec.value();
    return nullptr;
  }
  if (size != nullptr) *size = length;
  return file;
}

std::string upToNul(std::string_view name) {
  return std::string(name.substr(0, name.find('\0')));
}

}  // namespace

Result<ArchiveListing> readArchiveListing(const std::filesystem::path& archive, PayloadRule rule) {
  ArchiveListing listing;
  FilePointer file = openRegularFile(archive, &listing.fileSize);
  if (!file) return Error{"cannot open: " + systemErrorText(errno)};
  uint8_t headerBytes[8];
  // The reader covers only the bytes fread returned, so a file shorter than the header makes the
  // reads below fail instead of seeing uninitialised bytes.
  ByteReader header(headerBytes, std::fread(headerBytes, 1, sizeof headerBytes, file.get()));
  uint32_t offsetKey = 0;
  const uint32_t first = header.readU32Le();
  // Without the ACV1 magic, the first word is taken as the legacy count XORed with its key.
  if (first == kAcv1Magic) {
    listing.layout = ArchiveLayout::Acv1;
    listing.declaredCount = header.readU32Le() ^ Acv1IndexKey;
    offsetKey = Acv1IndexKey;
  } else {
    listing.declaredCount = first ^ LegacyIndexKey;
  }
  if (header.failed()) return Error{"the file is too short to be an archive"};
  const uint64_t indexStart = listing.layout == ArchiveLayout::Acv1 ? 8 : 4;

  // Caps the walk at what the file can hold. Example: a 219-byte legacy file has room for (219 -
  // 4) / 21 = 10 entries, so a declared count of 1000 reads 10 and is reported below.
  const uint64_t room = (listing.fileSize - indexStart) / kIndexEntrySize;
  const uint64_t count = std::min<uint64_t>(listing.declaredCount, room);
  if (std::fseek(file.get(), static_cast<long>(indexStart), SEEK_SET) != 0) {
    return Error{"cannot read: " + systemErrorText(errno)};
  }
  uint64_t outside = 0;
  uint64_t implausible = 0;
  // One buffer of 4096 * 21 = 86016 bytes is reused for every batch, so a huge declared count
  // costs no more memory than one batch.
  std::vector<uint8_t> chunk(kEntriesPerRead * kIndexEntrySize);
  for (uint64_t done = 0; done < count;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kEntriesPerRead, count - done));
    if (std::fread(chunk.data(), kIndexEntrySize, n, file.get()) != n) {
      return Error{"cannot read the index: " + systemErrorText(errno)};
    }
    ByteReader entries(chunk.data(), n * kIndexEntrySize);
    for (size_t i = 0; i < n; ++i) {
      IndexRecord r = decodeEntry(entries, offsetKey);
      // Hash 0 is the empty name, which never names an archived resource.
      if (r.nameHash == 0) continue;
      switch (checkEntry(r, listing.fileSize, rule)) {
        case EntryCheck::Fits:
          listing.entries.push_back(r);
          break;
        case EntryCheck::Outside:
          ++outside;
          break;
        case EntryCheck::Implausible:
          ++implausible;
          break;
      }
    }
    done += n;
  }

  std::vector<std::string> problems;
  if (listing.declaredCount > room) {
    problems.push_back("its index of " + std::to_string(listing.declaredCount) +
                       " entries runs past the end of the file, which has room for " +
                       std::to_string(room));
  }
  if (outside > 0) {
    problems.push_back(
        skippedEntries(outside, "points outside the file", "point outside the file"));
  }
  if (implausible > 0) {
    problems.push_back(
        skippedEntries(implausible, "declares an unpacked size its stored bytes cannot inflate to",
                       "declare an unpacked size their stored bytes cannot inflate to"));
  }
  for (const std::string& problem : problems) {
    if (!listing.problem.empty()) listing.problem += "; ";
    listing.problem += problem;
  }
  return listing;
}

void ArchiveIndex::add(const std::filesystem::path& archive, const ArchiveListing& listing) {
  // The archive's slot in archives_ is stored in every entry, so archivePath and archiveSize can
  // find the file that holds its payload.
  const auto number = static_cast<uint16_t>(archives_.size());
  archives_.push_back({archive, listing.fileSize});
  entries_.reserve(entries_.size() + listing.entries.size());
  for (const IndexRecord& r : listing.entries) {
    entries_.insert_or_assign(
        r.nameHash, ArchiveEntry{number, r.flags, r.offset, r.storedSize, r.unpackedSize});
  }
}

void ArchiveIndex::clear() {
  entries_.clear();
  archives_.clear();
}

int loadArchiveSet(std::span<const std::filesystem::path> paths, ArchiveIndex& index) {
  int opened = 0;
  for (const std::filesystem::path& path : paths) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    Result<ArchiveListing> listing = readArchiveListing(path, PayloadRule::ByFlags);
    if (!listing) {
      reportResourceError(engineTextOfPath(path) + ": " + listing.error(), false);
      continue;
    }
    if (!listing->problem.empty()) {
      reportResourceError(engineTextOfPath(path) + " is damaged: " + listing->problem, false);
    }
    index.add(path, *listing);
    ++opened;
  }
  return opened;
}

std::filesystem::path numberedArchivePath(const std::filesystem::path& folder, int n) {
  return folder / ("arc" + std::to_string(n) + ".dat");
}

void indexArchives() {
  std::vector<std::filesystem::path> paths;
  // Nine candidates, arc0.dat to arc8.dat, added in that order, so a name listed in arc8.dat
  // overrides the same name in arc0.dat.
  for (int n = 0; n <= 8; ++n) paths.push_back(numberedArchivePath(core::programFolder, n));
  openArchives(paths);
}

void openArchives(std::span<const std::filesystem::path> paths) {
  // The old index is cleared first, so a set in which no archive opens leaves present false and
  // every name resolving to loose files.
  resetArchives();
  game().present = loadArchiveSet(paths, game().index) > 0;
}

const ArchiveIndex& archiveIndex() {
  return game().index;
}

bool archivesPresent() {
  return game().present;
}

void resetArchives() {
  game().index.clear();
  game().present = false;
}

namespace {
FolderRemap folderRemap = nullptr;
}  // namespace

void setFolderRemap(FolderRemap remap) {
  folderRemap = remap;
}

std::filesystem::path loosePath(std::string_view name) {
  std::string slashed(name);
  for (size_t i = 0; i < slashed.size(); ++i) {
    if (slashed[i] == '\\') slashed[i] = '/';
    // The byte after a lead byte is skipped, so a second byte of a double-byte character that
    // equals '\' is not turned into '/'.
    if (isLeadByte(static_cast<unsigned char>(slashed[i]))) ++i;
  }
  if (folderRemap != nullptr) {
    if (std::optional<std::filesystem::path> remapped = folderRemap(slashed)) return *remapped;
  }
  std::filesystem::path relative(platform::engineToUtf8(slashed));
  if (relative.is_absolute()) return relative;
  return core::programFolder / relative;
}

ResourceFile::ResourceFile(ResourceFile&& other) noexcept
    : file_(other.file_),
      start_(other.start_),
      filePosition_(other.filePosition_),
      size_(other.size_),
      position_(other.position_),
      failed_(other.failed_) {
  // The moved-from reader loses its file, so its destructor closes nothing, and is marked failed,
  // so any read on it returns zeros and false.
  other.file_ = nullptr;
  other.fail();
}

ResourceFile& ResourceFile::operator=(ResourceFile&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = other.file_;
    start_ = other.start_;
    filePosition_ = other.filePosition_;
    size_ = other.size_;
    position_ = other.position_;
    failed_ = other.failed_;
    other.file_ = nullptr;
    other.fail();
  }
  return *this;
}

ResourceFile::~ResourceFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ResourceFile::readAt(void* into, size_t count) {
  const uint64_t at = start_ + position_;
  // filePosition_ mirrors the stream position, so consecutive reads skip the seek; an offset off_t
  // cannot hold is refused before fseeko.
  if (at != filePosition_) {
    if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
        fseeko(file_, static_cast<off_t>(at), SEEK_SET) != 0) {
      return false;
    }
    filePosition_ = at;
  }
  const size_t got = std::fread(into, 1, count, file_);
  // filePosition_ advances by the bytes actually read even on a short read, so the next call
  // compares against the true stream position; position_ moves only on a full read.
  filePosition_ += got;
  if (got != count) {
    // Without a read error the file ends inside the resource: it was cut short after it was
    // indexed.
    if (!std::ferror(file_)) errno = EIO;
    return false;
  }
  position_ += count;
  return true;
}

bool ResourceFile::read(void* into, size_t count) {
  if (failed_ || file_ == nullptr || count > remaining() || !readAt(into, count)) {
    if (count) std::memset(into, 0, count);
    fail();
    return false;
  }
  return true;
}

size_t ResourceFile::readSome(void* into, size_t count) {
  if (failed_ || file_ == nullptr) return 0;
  // Example: 10 bytes left and count 4096 give n 10; the next call gets n 0 and returns 0 without
  // setting the sticky error.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, remaining()));
  if (n == 0) return 0;
  if (!readAt(into, n)) {
    fail();
    return 0;
  }
  return n;
}

void ResourceFile::seek(uint64_t offset) {
  if (failed_ || offset > size_) return fail();
  position_ = offset;
}

void ResourceFile::skip(uint64_t count) {
  if (failed_ || count > remaining()) return fail();
  position_ += count;
}

std::optional<ResourceFile> openFile(std::string_view nameView, uint32_t& requestedSize,
                                     uint64_t& nameHash) {
  // Everything from the first NUL on is dropped before hashing, so a name with bytes after a NUL
  // finds the same entry as the part before it.
  const std::string name = upToNul(nameView);
  nameHash = crc64_hash(name);
  auto fail = [&](const std::string& shownName, const char* tag) -> std::optional<ResourceFile> {
    const int saved = errno;
    reportResourceError(shownName + " " + systemErrorText(saved) + tag, true);
    errno = saved;
    return std::nullopt;
  };

  const ArchiveIndex& index = game().index;
  // While no archive is present the index is not consulted. A name the index lists is never looked
  // for as a loose file, even when its archive cannot be opened.
  if (const ArchiveEntry* entry = game().present ? index.find(nameHash) : nullptr) {
    // The archive was checked to be a regular file when it was indexed.
    FilePointer file(std::fopen(index.archivePath(*entry).c_str(), "rb"));
    if (!file) return fail(name, "(openFile1)");
    uint32_t offset = entry->offset;
    uint32_t size = entry->storedSize;
    // Example: the name "abcd" has length 4, so offset is XORed with name[2] 'c' and size with
    // name[1] 'b'; packed entries keep their offset and size as indexed.
    if (!isPackedEntry(entry->flags)) {
      offset ^= nameOffsetByte(name);
      size ^= nameSizeByte(name);
    }
    // checkEntry could only bound this extent from below; with the name bytes applied it is
    // checked exactly against the archive's size.
    if (uint64_t{offset} + size > index.archiveSize(*entry)) {
      errno = EIO;
      return fail(name + " (" + engineTextOfPath(index.archivePath(*entry)) + ")", "(openFile1)");
    }
    if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) {
      return fail(name, "(openFile1)");
    }
    if (requestedSize == 0) requestedSize = size;
    return ResourceFile(file.release(), offset, size);
  }

  const std::filesystem::path path = loosePath(name);
  uint64_t fileSize = 0;
  FilePointer file = openRegularFile(path, &fileSize);
  if (file && fileSize > std::numeric_limits<uint32_t>::max()) {
    file.reset();
    errno = EFBIG;
  }
  if (!file) return fail(engineTextOfPath(path), "(openFile3)");
  if (requestedSize == 0) requestedSize = static_cast<uint32_t>(fileSize);
  // The hash is set to 0 for a loose file, which tells descrambleByName to leave its bytes alone.
  nameHash = 0;
  return ResourceFile(file.release(), 0, fileSize);
}

void descrambleByName(std::string_view name, uint32_t resourceSize, uint64_t nameHash,
                      uint8_t* buffer, uint32_t bytesInBuffer) {
  // The entry is found again by hash, so only an archived plain entry with nonzero flags is
  // descrambled, with the name cut at the NUL just as openFile cut it.
  if (nameHash == 0 || !game().present) return;
  const ArchiveEntry* entry = game().index.find(nameHash);
  if (entry == nullptr || entry->flags == 0 || isPackedEntry(entry->flags)) return;
  scrambleByName(name.substr(0, name.find('\0')), resourceSize, buffer, bytesInBuffer);
}

}  // namespace tsumugi
