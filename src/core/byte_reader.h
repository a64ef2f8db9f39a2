// ByteReader: the one way parsers walk bytes that came from outside (archives, data files,
// script archives, images, sound, saves, movies). Reads are bounds-checked once, here: a read
// past the end sets a sticky error, returns zeros and moves nothing, so a parser can read a
// whole header and test `failed()` once. Sub-readers cover a chunk without copying.
// A reader only borrows its bytes; header-only, any thread (one reader per thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace tsumugi {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}
  explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

  size_t size() const { return size_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool atEnd() const { return pos_ == size_; }
  // True once any read, skip or seek asked for bytes the reader does not have.
  bool failed() const { return failed_; }
  bool ok() const { return !failed_; }
  // Marks the data as malformed for a reason the caller found (a bad magic, a count too big).
  void fail() { failed_ = true; }

  // The bytes from the current position on.
  std::span<const uint8_t> rest() const { return {data_ + pos_, size_ - pos_}; }
  const uint8_t* current() const { return data_ + pos_; }

  bool has(size_t count) const { return !failed_ && count <= size_ - pos_; }

  void seek(size_t offset) {
    if (failed_ || offset > size_) return fail();
    pos_ = offset;
  }
  void skip(size_t count) {
    if (!has(count)) return fail();
    pos_ += count;
  }

  uint8_t readU8() { return static_cast<uint8_t>(readLe(1)); }
  uint16_t readU16Le() { return static_cast<uint16_t>(readLe(2)); }
  uint32_t readU32Le() { return static_cast<uint32_t>(readLe(4)); }
  uint64_t readU64Le() { return readLe(8); }
  uint16_t readU16Be() { return static_cast<uint16_t>(readBe(2)); }
  uint32_t readU32Be() { return static_cast<uint32_t>(readBe(4)); }
  uint64_t readU64Be() { return readBe(8); }
  int8_t readI8() { return static_cast<int8_t>(readU8()); }
  int16_t readI16Le() { return static_cast<int16_t>(readU16Le()); }
  int32_t readI32Le() { return static_cast<int32_t>(readU32Le()); }
  int16_t readI16Be() { return static_cast<int16_t>(readU16Be()); }
  int32_t readI32Be() { return static_cast<int32_t>(readU32Be()); }

  // Peeks without moving; zero when the byte is not there (no error is set).
  uint8_t peekU8(size_t ahead = 0) const {
    return !failed_ && ahead < size_ - pos_ ? data_[pos_ + ahead] : 0;
  }

  // Copies `count` bytes to `out`; on a short read `out` is zero-filled and false returned.
  bool read(void* out, size_t count) {
    if (!has(count)) {
      if (count) std::memset(out, 0, count);
      fail();
      return false;
    }
    if (count) std::memcpy(out, data_ + pos_, count);
    pos_ += count;
    return true;
  }

  // A view of the next `count` bytes; empty (and failed) on a short read.
  std::span<const uint8_t> bytes(size_t count) {
    if (!has(count)) {
      fail();
      return {};
    }
    std::span<const uint8_t> view{data_ + pos_, count};
    pos_ += count;
    return view;
  }
  std::string_view text(size_t count) {
    const auto view = bytes(count);
    return {reinterpret_cast<const char*>(view.data()), view.size()};
  }

  // A reader over the next `count` bytes (a chunk); this reader moves past them. A short chunk
  // fails this reader and returns an empty, failed one.
  ByteReader sub(size_t count) {
    if (!has(count)) {
      fail();
      return failedReader();
    }
    ByteReader chunk(data_ + pos_, count);
    pos_ += count;
    return chunk;
  }
  // A reader over `count` bytes at `offset` from the start, without moving this one. Offsets
  // and sizes are checked in 64-bit arithmetic so that a damaged header cannot wrap.
  ByteReader subAt(uint64_t offset, uint64_t count) const {
    if (offset > size_ || count > size_ - offset) return failedReader();
    return ByteReader(data_ + offset, static_cast<size_t>(count));
  }

 private:
  static ByteReader failedReader() {
    ByteReader r;
    r.failed_ = true;
    return r;
  }
  uint64_t readLe(size_t count) {
    if (!has(count)) {
      fail();
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value |= uint64_t{data_[pos_ + i]} << (8 * i);
    pos_ += count;
    return value;
  }
  uint64_t readBe(size_t count) {
    if (!has(count)) {
      fail();
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value = value << 8 | data_[pos_ + i];
    pos_ += count;
    return value;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace tsumugi
