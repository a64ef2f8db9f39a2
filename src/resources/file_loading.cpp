#include "resources/file_loading.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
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
#include "resources/exported_loading.h"
#include "resources/resource_errors.h"

namespace tsumugi {
namespace {

constexpr uint32_t kMaxDataFileSize = 0x100000;

// The image code runs SIMD over loaded bytes, which holds for Bytes as for the aligned buffers.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);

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

// Reports a failure and gives it as the loader's error.
Error reported(std::string text, bool withScriptPosition) {
  reportResourceError(text, withScriptPosition);
  return Error{std::move(text)};
}

Error memoryFailure(std::string_view name, const char* tag, uint32_t figure) {
  return reported(nameOf(name) + memoryText() + tag + std::to_string(figure), true);
}

Error readFailure(std::string_view name, int errorNumber) {
  return reported(nameOf(name) + " " + systemErrorText(errorNumber) + "(loadFile1)", true);
}

// The packed output of a caller buffer has room for the unpacked bytes and zlib's slack.
uint64_t packedNeed(uint32_t unpacked) {
  return uint64_t{unpacked} + unpacked / 8 + 12;
}

// 16-byte-aligned allocation of at least n bytes (null on failure), released with freeMemory.
uint8_t* allocateAligned(size_t n) {
  // aligned_alloc wants a multiple of the alignment; an empty request still gets a buffer.
  if (n > std::numeric_limits<size_t>::max() - 16) return nullptr;
  const size_t rounded = (std::max<size_t>(n, 1) + 15) & ~size_t{15};
  return static_cast<uint8_t*>(std::aligned_alloc(16, rounded));
}

struct AlignedDeleter {
  void operator()(uint8_t* p) const { freeMemory(p); }
};
using AlignedBytes = std::unique_ptr<uint8_t, AlignedDeleter>;

// Gives `bytes` exactly n bytes and a buffer even for none; false when memory runs out.
bool resizeBytes(Bytes& bytes, size_t n) {
  try {
    bytes.reserve(std::max<size_t>(n, 1));
    bytes.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The scratch buffer with room for n bytes, or null (capacity 0) when that fails.
uint8_t* takeScratch(uint32_t n) {
  if (scratch.data != nullptr && scratch.capacity >= n) return scratch.data;
  freeMemory(scratch.data);
  scratch.data = allocateAligned(n);
  scratch.capacity = scratch.data != nullptr ? n : 0;
  return scratch.data;
}

// Where a resource load puts its bytes. room(need, used) gives a buffer the load writes `used`
// bytes into (a caller buffer gets `need`, which adds the inflate slack), or null when memory
// runs out; figure() is the number the memory messages end with; keep(size) ends a load that
// holds size bytes; lost() follows a memory or inflate failure.

// The caller's buffer variables of the exported shape: the scratch buffer when `buffer` is the
// scratch pointer, else the caller's own buffer, replaced when its capacity is below the need.
class CallerBuffer {
 public:
  CallerBuffer(uint8_t** buffer, uint32_t& capacity) : buffer_(buffer), capacity_(capacity) {}
  uint8_t* room(uint32_t need, uint32_t) {
    if (buffer_ == &scratch.data) return takeScratch(need);
    if (*buffer_ != nullptr && capacity_ >= need) return *buffer_;
    freeMemory(*buffer_);
    capacity_ = need;
    *buffer_ = allocateAligned(need);
    return *buffer_;
  }
  uint32_t figure() const { return capacity_; }
  void keep(uint32_t) {}
  void lost() { capacity_ = 0; }

 private:
  uint8_t** buffer_;
  uint32_t& capacity_;
};

// A Bytes of exactly the resource's length, loaded in place. Its memory messages show the
// figures a fresh caller buffer would.
class OwnedBytes {
 public:
  explicit OwnedBytes(Bytes& bytes) : bytes_(bytes) {}
  uint8_t* room(uint32_t need, uint32_t used) {
    figure_ = need;
    return resizeBytes(bytes_, used) ? bytes_.data() : nullptr;
  }
  uint32_t figure() const { return figure_; }
  void keep(uint32_t size) { bytes_.resize(size); }
  void lost() { bytes_ = {}; }

 private:
  Bytes& bytes_;
  uint32_t figure_ = 0;
};

// Inflates a whole zlib stream into `out`, writing at most outSize bytes. Returns the inflated
// length, or nothing when the stream is damaged, truncated or longer than outSize.
std::optional<uint32_t> inflateInto(const uint8_t* in, uint32_t inSize, uint8_t* out,
                                    uint32_t outSize) {
  auto result = inflateZlib({in, inSize}, {out, outSize});
  if (!result) return std::nullopt;
  return static_cast<uint32_t>(result->written);
}

// The loads give the result size: `size` when nonzero (bytes past the resource read as 0), else
// the resource's length.
template <typename Buffer>
Result<uint32_t> loadPacked(std::string_view name, ResourceFile& file, const ArchiveEntry& entry,
                            uint64_t nameHash, Buffer& out, uint32_t size) {
  AlignedBytes stored(allocateAligned(entry.storedSize));
  if (!stored) {
    Error failure = memoryFailure(name, "(loadFile3)", out.figure());
    out.lost();
    return failure;
  }
  errno = 0;
  if (!file.read(stored.get(), entry.storedSize)) {
    return readFailure(name, errno != 0 ? errno : EIO);
  }
  const uint64_t need = std::max<uint64_t>(packedNeed(entry.unpackedSize), size);
  uint8_t* bytes = need <= std::numeric_limits<uint32_t>::max()
                       ? out.room(static_cast<uint32_t>(need), std::max(entry.unpackedSize, size))
                       : nullptr;
  if (bytes == nullptr) {
    Error failure = memoryFailure(name, "(loadFile4)", out.figure());
    out.lost();
    return failure;
  }
  scramblePackedWords(static_cast<uint32_t>(nameHash), stored.get(), entry.storedSize);
  std::optional<uint32_t> length =
      inflateInto(stored.get(), entry.storedSize, bytes, entry.unpackedSize);
  if (!length) {
    Error failure = memoryFailure(name, "(loadFile5)", out.figure());
    out.lost();
    return failure;
  }
  if (size == 0) {
    size = *length;
  } else if (size > *length) {
    std::memset(bytes + *length, 0, size - *length);
  }
  out.keep(size);
  return size;
}

template <typename Buffer>
Result<uint32_t> loadPlain(std::string_view name, ResourceFile& file, uint32_t resourceSize,
                           uint64_t nameHash, Buffer& out, uint32_t size) {
  if (size == 0) size = resourceSize;
  uint8_t* bytes = out.room(size, size);
  if (bytes == nullptr) {
    Error failure = memoryFailure(name, "(loadFile2)", size);
    out.lost();
    return failure;
  }
  const uint32_t available = std::min(size, resourceSize);
  errno = 0;
  if (!file.read(bytes, available)) {
    return readFailure(name, errno != 0 ? errno : EIO);
  }
  std::memset(bytes + available, 0, size - available);
  descrambleByName(name, resourceSize, nameHash, bytes, size);
  out.keep(size);
  return size;
}

template <typename Buffer>
Result<uint32_t> load(std::string_view name, Buffer& out, uint32_t size) {
  uint32_t resourceSize = 0;
  uint64_t nameHash = 0;
  std::optional<ResourceFile> file = openFile(name, resourceSize, nameHash);
  if (!file) return readFailure(name, errno);
  const ArchiveEntry* entry = nameHash != 0 ? archiveIndex().find(nameHash) : nullptr;
  if (entry != nullptr && isPackedEntry(entry->flags)) {
    return loadPacked(name, *file, *entry, nameHash, out, size);
  }
  return loadPlain(name, *file, resourceSize, nameHash, out, size);
}

// Reads a whole data file into memory, descrambled when raw.
Result<Bytes> readDataFile(std::string_view name, int packed) {
  uint32_t fileSize = 0;
  uint64_t nameHash = 0;
  std::optional<ResourceFile> file = openFile(name, fileSize, nameHash);
  if (!file) {
    const int saved = errno;
    return reported("loadDataZlib\n" + nameOf(name) + " " + systemErrorText(saved), false);
  }
  // A zlib data file holds at least its four-byte length.
  if (fileSize == 0 || fileSize > kMaxDataFileSize || (packed != 0 && fileSize < 4)) {
    return reported(nameOf(name) + invalidFileText(), false);
  }
  Bytes bytes;
  if (!resizeBytes(bytes, fileSize)) return reported(nameOf(name) + dataMemoryText(), false);
  if (!file->read(bytes.data(), fileSize)) {
    return reported(nameOf(name) + readFailedText(), false);
  }
  if (packed == 0) descrambleByName(name, fileSize, nameHash, bytes.data(), fileSize);
  return bytes;
}

std::filesystem::path savePath(std::string_view path) {
  return loosePath(nameOf(path));
}

}  // namespace

Result<Bytes> loadResource(std::string_view name) {
  Bytes bytes;
  OwnedBytes out(bytes);
  Result<uint32_t> loaded = load(name, out, 0);
  if (!loaded) return Error{loaded.error()};
  return bytes;
}

Result<Bytes> loadDataZlib(std::string_view name, int packed) {
  Result<Bytes> file = readDataFile(name, packed);
  if (!file || packed == 0) return file;

  ByteReader header(file->data(), file->size());
  const uint32_t unpacked = header.readU32Le();
  const std::span<const uint8_t> stream = header.rest();
  // A length no stream of this size can reach marks a damaged file; it must not size a buffer.
  if (header.failed() || uint64_t{unpacked} > uint64_t{stream.size()} * kMaxInflateRatio) {
    return reported(nameOf(name) + readFailedText(), false);
  }
  Bytes out;
  if (!resizeBytes(out, unpacked)) return reported(nameOf(name) + dataMemoryText(), false);
  std::optional<uint32_t> length =
      inflateInto(stream.data(), static_cast<uint32_t>(stream.size()), out.data(), unpacked);
  if (!length || *length != unpacked) return reported(nameOf(name) + readFailedText(), false);
  return out;
}

bool saveDataZlib(std::string_view path, int packed, const uint8_t* data, uint32_t size) {
  const std::string shownPath = nameOf(path);
  std::span<const uint8_t> bytes(data, size);
  Bytes packedBytes;
  if (packed != 0) {
    const uLong bound = std::max<uLong>(compressBound(size), packedNeed(size));
    if (!resizeBytes(packedBytes, 4 + bound)) {
      reportResourceError(shownPath + dataMemoryText(), false);
      return false;
    }
    uLongf packedSize = bound;
    if (compress2(packedBytes.data() + 4, &packedSize, data, size, 9) != Z_OK) {
      reportResourceError(shownPath + saveFailedText(), false);
      return false;
    }
    for (int i = 0; i < 4; ++i) packedBytes[i] = static_cast<uint8_t>(size >> (8 * i));
    bytes = std::span<const uint8_t>(packedBytes.data(), 4 + packedSize);
  }
  if (auto written = platform::writeFileAtomic(savePath(path), bytes); !written) {
    const int saved = errno;
    reportResourceError("saveDataZlib\n" + shownPath + " " + systemErrorText(saved), false);
    return false;
  }
  return true;
}

// The exported shape.

ScratchBuffer& scratchBuffer() {
  return scratch;
}

void getFileMemory(uint8_t*** pointer, uint32_t** capacity) {
  if (pointer != nullptr) *pointer = &scratch.data;
  if (capacity != nullptr) *capacity = &scratch.capacity;
}

void freeMemory(void* buffer) {
  std::free(buffer);
}

bool loadFile(std::string_view name, uint8_t** buffer, uint32_t& size, uint32_t& capacity) {
  CallerBuffer out(buffer, capacity);
  Result<uint32_t> loaded = load(name, out, size);
  if (!loaded) return false;
  size = *loaded;
  return true;
}

void resetScratchBuffer() {
  freeMemory(scratch.data);
  scratch = {};
}

}  // namespace tsumugi
