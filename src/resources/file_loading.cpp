#include "resources/file_loading.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/byte_reader.h"
#include "core/inflate.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "resources/archive_format.h"
#include "resources/archive_index.h"
#include "resources/resource_errors.h"

namespace tsumugi {
namespace {

constexpr uint32_t kMaxDataFileSize = 0x100000;

ScratchBuffer scratch;

const std::string& memoryText() {
  static const std::string text = platform::engineText(u8" メモリを確保出来ませんでした");
  return text;
}
const std::string& invalidFileText() {
  static const std::string text = platform::engineText(u8" は不正なファイルです");
  return text;
}
const std::string& dataMemoryText() {
  static const std::string text = platform::engineText(u8" のメモリを確保出来ませんでした");
  return text;
}
const std::string& readFailedText() {
  static const std::string text = platform::engineText(u8" の読み込みに失敗しました");
  return text;
}
const std::string& saveFailedText() {
  static const std::string text = platform::engineText(u8" の保存に失敗しました");
  return text;
}

std::string nameOf(std::string_view name) {
  return std::string(name.substr(0, name.find('\0')));
}

void reportMemory(std::string_view name, const char* tag, uint32_t capacity) {
  reportResourceError(nameOf(name) + memoryText() + tag + std::to_string(capacity), true);
}

void reportReadFailure(std::string_view name, int errorNumber) {
  reportResourceError(nameOf(name) + " " + systemErrorText(errorNumber) + "(loadFile1)", true);
}

// The packed output needs room for the unpacked bytes and zlib's slack.
uint64_t packedNeed(uint32_t unpacked) {
  return uint64_t{unpacked} + unpacked / 8 + 12;
}

// A buffer of n bytes in the caller's variables: the scratch buffer when `buffer` is the scratch
// pointer, else the caller's own buffer, replaced when its capacity is below n.
uint8_t* obtainBuffer(uint8_t** buffer, uint32_t& capacity, uint32_t n) {
  if (buffer == &scratch.data) return takeScratch(n);
  if (*buffer != nullptr && capacity >= n) return *buffer;
  freeMemory(*buffer);
  capacity = n;
  *buffer = allocateAligned(n);
  return *buffer;
}

// Inflates a whole zlib stream into `out`, writing at most outSize bytes. Returns the inflated
// length, or nothing when the stream is damaged, truncated or longer than outSize.
std::optional<uint32_t> inflateInto(const uint8_t* in, uint32_t inSize, uint8_t* out,
                                    uint32_t outSize) {
  auto result = inflateZlib({in, inSize}, {out, outSize});
  if (!result) return std::nullopt;
  return static_cast<uint32_t>(result->written);
}

struct AlignedDeleter {
  void operator()(uint8_t* p) const { freeMemory(p); }
};
using AlignedBytes = std::unique_ptr<uint8_t, AlignedDeleter>;

bool loadPacked(std::string_view name, ResourceFile& file, const ArchiveEntry& entry,
                uint64_t nameHash, uint8_t** buffer, uint32_t& size, uint32_t& capacity) {
  AlignedBytes stored(allocateAligned(entry.storedSize));
  if (!stored) {
    reportMemory(name, "(loadFile3)", capacity);
    capacity = 0;
    return false;
  }
  errno = 0;
  if (!file.read(stored.get(), entry.storedSize)) {
    reportReadFailure(name, errno != 0 ? errno : EIO);
    return false;
  }
  const uint64_t need = std::max<uint64_t>(packedNeed(entry.unpackedSize), size);
  uint8_t* out = need <= std::numeric_limits<uint32_t>::max()
                     ? obtainBuffer(buffer, capacity, static_cast<uint32_t>(need))
                     : nullptr;
  if (out == nullptr) {
    reportMemory(name, "(loadFile4)", capacity);
    capacity = 0;
    return false;
  }
  scramblePackedWords(static_cast<uint32_t>(nameHash), stored.get(), entry.storedSize);
  std::optional<uint32_t> length =
      inflateInto(stored.get(), entry.storedSize, out, entry.unpackedSize);
  if (!length) {
    reportMemory(name, "(loadFile5)", capacity);
    capacity = 0;
    return false;
  }
  if (size == 0) {
    size = *length;
  } else if (size > *length) {
    std::memset(out + *length, 0, size - *length);
  }
  return true;
}

bool loadPlain(std::string_view name, ResourceFile& file, uint32_t resourceSize, uint64_t nameHash,
               uint8_t** buffer, uint32_t& size, uint32_t& capacity) {
  if (size == 0) size = resourceSize;
  uint8_t* out = obtainBuffer(buffer, capacity, size);
  if (out == nullptr) {
    reportMemory(name, "(loadFile2)", size);
    capacity = 0;
    return false;
  }
  const uint32_t available = std::min(size, resourceSize);
  errno = 0;
  if (!file.read(out, available)) {
    reportReadFailure(name, errno != 0 ? errno : EIO);
    return false;
  }
  std::memset(out + available, 0, size - available);
  descrambleByName(name, resourceSize, nameHash, out, size);
  return true;
}

// Reads a whole data file into memory; reports and returns nothing on failure.
std::optional<std::pair<AlignedBytes, uint32_t>> readDataFile(std::string_view name, int packed) {
  uint32_t fileSize = 0;
  uint64_t nameHash = 0;
  std::optional<ResourceFile> file = openFile(name, fileSize, nameHash);
  if (!file) {
    reportResourceError("loadDataZlib\n" + nameOf(name) + " " + systemErrorText(errno), false);
    return std::nullopt;
  }
  // A zlib data file holds at least its four-byte length.
  if (fileSize == 0 || fileSize > kMaxDataFileSize || (packed != 0 && fileSize < 4)) {
    reportResourceError(nameOf(name) + invalidFileText(), false);
    return std::nullopt;
  }
  AlignedBytes bytes(allocateAligned(uint64_t{fileSize} + 1));
  if (!bytes) {
    reportResourceError(nameOf(name) + dataMemoryText(), false);
    return std::nullopt;
  }
  if (!file->read(bytes.get(), fileSize)) {
    reportResourceError(nameOf(name) + readFailedText(), false);
    return std::nullopt;
  }
  if (packed == 0) descrambleByName(name, fileSize, nameHash, bytes.get(), fileSize);
  return std::make_pair(std::move(bytes), fileSize);
}

// The output buffer of loadDataZlib: the scratch buffer, or a fresh one stored into *buffer.
uint8_t* dataBuffer(uint8_t** buffer, uint64_t n) {
  if (n > std::numeric_limits<uint32_t>::max()) return nullptr;
  if (buffer == &scratch.data) return takeScratch(static_cast<uint32_t>(n));
  return allocateAligned(n);
}

std::filesystem::path savePath(std::string_view path) {
  return loosePath(nameOf(path));
}

}  // namespace

ScratchBuffer& scratchBuffer() {
  return scratch;
}

uint8_t* takeScratch(uint32_t n) {
  if (scratch.data != nullptr && scratch.capacity >= n) return scratch.data;
  freeMemory(scratch.data);
  scratch.data = allocateAligned(n);
  scratch.capacity = scratch.data != nullptr ? n : 0;
  return scratch.data;
}

void getFileMemory(uint8_t*** pointer, uint32_t** capacity) {
  if (pointer != nullptr) *pointer = &scratch.data;
  if (capacity != nullptr) *capacity = &scratch.capacity;
}

uint8_t* allocateAligned(size_t n) {
  // aligned_alloc wants a multiple of the alignment; an empty request still gets a buffer.
  if (n > std::numeric_limits<size_t>::max() - 16) return nullptr;
  const size_t rounded = (std::max<size_t>(n, 1) + 15) & ~size_t{15};
  return static_cast<uint8_t*>(std::aligned_alloc(16, rounded));
}

void freeMemory(void* buffer) {
  std::free(buffer);
}

bool loadFile(std::string_view name, uint8_t** buffer, uint32_t& size, uint32_t& capacity) {
  uint32_t resourceSize = 0;
  uint64_t nameHash = 0;
  std::optional<ResourceFile> file = openFile(name, resourceSize, nameHash);
  if (!file) {
    reportReadFailure(name, errno);
    return false;
  }
  const ArchiveEntry* entry = nameHash != 0 ? archiveIndex().find(nameHash) : nullptr;
  if (entry != nullptr && isPackedEntry(entry->flags)) {
    return loadPacked(name, *file, *entry, nameHash, buffer, size, capacity);
  }
  return loadPlain(name, *file, resourceSize, nameHash, buffer, size, capacity);
}

bool loadDataZlib(std::string_view name, int packed, uint8_t** buffer, uint32_t& size) {
  auto data = readDataFile(name, packed);
  if (!data) return false;
  auto& [bytes, fileSize] = *data;

  if (packed == 0) {
    bytes.get()[fileSize] = 0;
    if (buffer != &scratch.data) {
      *buffer = bytes.release();
    } else if (uint8_t* out = takeScratch(fileSize + 1)) {
      std::memcpy(out, bytes.get(), uint64_t{fileSize} + 1);
    } else {
      reportResourceError(nameOf(name) + dataMemoryText(), false);
      return false;
    }
    size = fileSize;
    return true;
  }

  ByteReader header(bytes.get(), fileSize);
  const uint32_t unpacked = header.readU32Le();
  const std::span<const uint8_t> stream = header.rest();
  // A length no stream of this size can reach marks a damaged file; it must not size a buffer.
  if (header.failed() || uint64_t{unpacked} > uint64_t{stream.size()} * kMaxInflateRatio) {
    reportResourceError(nameOf(name) + readFailedText(), false);
    return false;
  }
  uint8_t* out = dataBuffer(buffer, packedNeed(unpacked));
  if (out == nullptr) {
    reportResourceError(nameOf(name) + dataMemoryText(), false);
    return false;
  }
  std::optional<uint32_t> length =
      inflateInto(stream.data(), static_cast<uint32_t>(stream.size()), out, unpacked);
  if (!length || *length != unpacked) {
    reportResourceError(nameOf(name) + readFailedText(), false);
    if (buffer != &scratch.data) freeMemory(out);
    return false;
  }
  out[unpacked] = 0;
  if (buffer != &scratch.data) *buffer = out;
  size = unpacked;
  return true;
}

bool saveDataZlib(std::string_view path, int packed, const uint8_t* data, uint32_t size) {
  const std::string shownPath = nameOf(path);
  std::span<const uint8_t> bytes(data, size);
  AlignedBytes packedBytes;
  if (packed != 0) {
    const uLong bound = std::max<uLong>(compressBound(size), packedNeed(size));
    packedBytes.reset(allocateAligned(4 + bound));
    if (!packedBytes) {
      reportResourceError(shownPath + dataMemoryText(), false);
      return false;
    }
    uLongf packedSize = bound;
    if (compress2(packedBytes.get() + 4, &packedSize, data, size, 9) != Z_OK) {
      reportResourceError(shownPath + saveFailedText(), false);
      return false;
    }
    for (int i = 0; i < 4; ++i) packedBytes.get()[i] = static_cast<uint8_t>(size >> (8 * i));
    bytes = std::span<const uint8_t>(packedBytes.get(), 4 + packedSize);
  }
  if (auto written = platform::writeFileAtomic(savePath(path), bytes); !written) {
    const int saved = errno;
    reportResourceError("saveDataZlib\n" + shownPath + " " + systemErrorText(saved), false);
    return false;
  }
  return true;
}

void resetScratchBuffer() {
  freeMemory(scratch.data);
  scratch = {};
}

}  // namespace tsumugi
