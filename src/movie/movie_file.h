// Movie files: the three containers a frame sequence plays (AVI Motion-JPEG, the engine's "MJPG"
// container of JPEG or PNG frames, and its "THOR" container of a Theora stream), their headers,
// and the walk over the frame chunks that follow them. Where the bytes come from is a
// MovieSource: the whole file in memory, or an open resource read as frames are due.
//
// Everything here is checked against the file's real size: a header whose frame count, rate,
// duration or size is impossible is refused before anything is allocated, and a chunk whose size
// runs past the end stops the walk with the chunk message instead of reading beyond it.
//
// Pure functions and per-thread objects: a decode thread owns its source and walker.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "resources/archive_index.h"

namespace tsumugi::movie {

enum class Container { Avi, Mjpg, Thor };

// The limits a header is held to.
inline constexpr int kMaxMovieSide = 4096;
inline constexpr uint32_t kMaxFrameCount = 1u << 20;
// The engine's containers keep their header in the first 44 bytes; the sound follows.
inline constexpr uint32_t kContainerHeaderBytes = 44;
// How much of a file the header reader looks at (an AVI's header lists sit in its first 2 KiB;
// a generous window lets files with longer lists play too).
inline constexpr size_t kHeaderWindow = 64 * 1024;

struct MovieHeader {
  Container container = Container::Mjpg;
  uint32_t magic = 0;  // the first four bytes, little-endian
  uint64_t fileSize = 0;
  uint32_t frameCount = 0;
  uint32_t durationMs = 0;
  uint32_t fps = 0;  // frames per second as the file or the caller gives them (0: unknown)
  int width = 0;
  int height = 0;
  uint32_t soundSize = 0;     // the embedded sound, right after the header (0 for AVI)
  uint32_t dataOffset = 0;    // where the sound, then the frames, start
  uint64_t framesEnd = 0;     // where the frame chunks end (the movi list's end for AVI)
  bool paddedChunks = false;  // AVI: a chunk of odd size is followed by a pad byte

  uint64_t framesStart() const { return uint64_t{dataOffset} + soundSize; }
};

// Why a header was refused: the message the player sees after the sprite number (engine text)
// and a plain reason for authors (the tool prints it).
struct HeaderFault {
  std::string message;
  std::string reason;
};

// Reads the header from the first bytes of a file of `fileSize` bytes. `fps` non-zero overrides
// the file's rate; the duration is then frame count x 1000 / fps.
struct HeaderRead {
  std::optional<MovieHeader> header;
  HeaderFault fault;
};
HeaderRead readMovieHeader(std::span<const uint8_t> head, uint64_t fileSize, uint32_t fps = 0);

// The magic or codec as the messages print it: the four bytes as a little-endian word in
// upper-case hexadecimal ("XVID" is 44495658).
std::string fourccHex(uint32_t fourcc);
uint32_t fourcc(const char (&text)[5]);

// The bytes of a movie.
class MovieSource {
 public:
  virtual ~MovieSource() = default;
  virtual uint64_t size() const = 0;
  // `count` bytes at `offset`: a view into memory, or read into `scratch`. Empty when they are
  // not all there (or the read failed).
  virtual std::span<const uint8_t> bytesAt(uint64_t offset, size_t count,
                                           std::vector<uint8_t>& scratch) = 0;
};

// A movie kept in memory; several readers may share the bytes.
class MemorySource : public MovieSource {
 public:
  explicit MemorySource(std::shared_ptr<const Bytes> bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_->size(); }
  std::span<const uint8_t> bytesAt(uint64_t offset, size_t count,
                                   std::vector<uint8_t>& scratch) override;

 private:
  std::shared_ptr<const Bytes> bytes_;
};

// A movie read from its resource as frames are due.
class FileSource : public MovieSource {
 public:
  explicit FileSource(ResourceFile file) : file_(std::move(file)) {}
  uint64_t size() const override { return file_.size(); }
  std::span<const uint8_t> bytesAt(uint64_t offset, size_t count,
                                   std::vector<uint8_t>& scratch) override;

 private:
  ResourceFile file_;
};

// The largest frame chunk a walker reads.
inline constexpr uint32_t kMaxFrameBytes = 64u << 20;

// One step of the chunk walk.
struct Chunk {
  enum Kind { kFrame, kEnd, kFault } kind = kEnd;
  uint32_t id = 0;
  uint64_t offset = 0;      // where the chunk starts in the file
  uint64_t dataOffset = 0;  // where its data starts
  uint32_t size = 0;        // 0: the previous frame again
  std::string message;      // kFault: the message after the sprite number (engine text)
};

// Walks the frame chunks of a Motion-JPEG movie (AVI or "MJPG"): "00dc" frames until "EOF ",
// "idx1" or the end of the frames. The first chunk tells the layout: the data at byte 8 of a
// chunk (a JPEG or PNG starts there) or at byte 12 (a JPEG starts there; bytes 4-7 are skipped).
class ChunkWalker {
 public:
  ChunkWalker(const MovieHeader& header, MovieSource& source);
  // The next chunk. After a fault or the end, every further call gives the same.
  Chunk next();
  // Back to the first chunk.
  void rewind();
  // The data of a frame chunk (empty for size 0, or when it cannot be read).
  std::span<const uint8_t> data(const Chunk& chunk, std::vector<uint8_t>& scratch);

 private:
  Chunk fault(std::string message);
  bool findLayout();

  const MovieHeader& header_;
  MovieSource& source_;
  uint64_t position_ = 0;
  int headerBytes_ = 0;  // 8 or 12 once known
  std::optional<Chunk> finished_;
  std::vector<uint8_t> scratch_;
};

}  // namespace tsumugi::movie
