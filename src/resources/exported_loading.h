// The resource loader in the C shape that plugin libraries are handed (the exports loadFile,
// getFileMemory and freeMemory): the caller describes its buffer with a pointer variable, a
// size and a capacity, and may reuse a buffer across loads. The engine itself uses the
// loaders of file_loading.h; this shape shares their reading steps (file_loading.cpp).
//
// Buffers handed out here are 16-byte aligned and released with freeMemory. Passing the
// address of the ScratchBuffer's pointer as the pointer variable selects the one process-wide
// scratch buffer, whose contents last until the next load into it. loadFile runs on any thread
// with the caller's own buffer variables; the ScratchBuffer is main-thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace tsumugi {

struct ScratchBuffer {
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
};

// The process-wide scratch buffer: it grows on demand and is never shrunk.
ScratchBuffer& scratchBuffer();
// The addresses of the scratch pointer and its capacity; either out argument may be null.
void getFileMemory(uint8_t*** pointer, uint32_t** capacity);
// Releases a buffer a load handed out; accepts null.
void freeMemory(void* buffer);

// Loads a resource. size 0 asks for the whole resource and receives its length; a nonzero size
// asks for that many bytes, which stays the result size (bytes beyond the end of the resource
// read as 0). On success *buffer holds at least size bytes, not NUL-terminated; a buffer that
// is too small (capacity below the need) is released and replaced. Failures are reported with
// the script position; after a memory or inflate failure capacity is 0.
bool loadFile(std::string_view name, uint8_t** buffer, uint32_t& size, uint32_t& capacity);

// Returns the scratch buffer to its start state (lifecycle reset, tests).
void resetScratchBuffer();

}  // namespace tsumugi
