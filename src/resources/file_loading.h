// Resource names into bytes in memory. loadFile reads whatever openFile resolves, undoing the
// archive's packing and scrambling; loadDataZlib and saveDataZlib read and write whole data
// files (settings, already-read data, saves, files named by scripts), raw or in the zlib data
// layout: u32 unpacked length, then a zlib stream.
//
// Buffers handed out here are 16-byte aligned and released with freeMemory. A caller describes
// its buffer with a pointer variable, a size and a capacity; passing the address of the
// ScratchBuffer's pointer as the pointer variable selects the one process-wide scratch buffer,
// whose contents last until the next loader call that uses it. loadFile runs on any thread with
// the caller's own buffer variables; the ScratchBuffer, loadDataZlib and saveDataZlib are
// main-thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsumugi {

struct ScratchBuffer {
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
};

// The process-wide scratch buffer: it grows on demand and is never shrunk.
ScratchBuffer& scratchBuffer();
// Returns the scratch buffer with room for n bytes, or null (capacity 0) when that fails.
uint8_t* takeScratch(uint32_t n);
// The addresses of the scratch pointer and its capacity; either out argument may be null.
void getFileMemory(uint8_t*** pointer, uint32_t** capacity);

// 16-byte-aligned allocation of at least n bytes (null on failure); freeMemory releases it and
// accepts null.
uint8_t* allocateAligned(size_t n);
void freeMemory(void* buffer);

// Loads a resource. size 0 asks for the whole resource and receives its length; a nonzero size
// asks for that many bytes, which stays the result size (bytes beyond the end of the resource
// read as 0). On success *buffer holds at least size bytes, not NUL-terminated; a buffer that
// is too small (capacity below the need) is released and replaced. Failures are reported with
// the script position; after a memory or inflate failure capacity is 0.
bool loadFile(std::string_view name, uint8_t** buffer, uint32_t& size, uint32_t& capacity);

// Loads a data file of at most 1 MiB, raw (packed 0) or in the zlib data layout. *buffer must be
// the scratch pointer or null (a fresh buffer is then stored into it). On success the data is
// followed by one NUL not counted in size. A zlib file that does not inflate to exactly its
// declared length is reported and fails.
bool loadDataZlib(std::string_view name, int packed, uint8_t** buffer, uint32_t& size);

// Replaces the file at `path` (engine text; relative paths are under the program folder) with
// the data, raw or in the zlib data layout at level 9. The file is written through a temporary
// file and renamed, so a failed save leaves the previous file as it was. The folder must exist.
bool saveDataZlib(std::string_view path, int packed, const uint8_t* data, uint32_t size);

// Returns the scratch buffer to its start state (tests).
void resetScratchBuffer();

}  // namespace tsumugi
