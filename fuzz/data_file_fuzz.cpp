// Arbitrary bytes as a data file, read raw and in the zlib data layout, into a fresh buffer and
// into the scratch buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_game_folder.h"
#include "resources/file_loading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tsumugi::fuzz::writeFuzzFile("data.dat", data, size);
  for (int packed : {0, 1}) {
    uint8_t* fresh = nullptr;
    uint32_t length = 0;
    if (tsumugi::loadDataZlib("data.dat", packed, &fresh, length)) {
      if (fresh == nullptr || fresh[length] != 0) __builtin_trap();
      if (packed == 0 && (length != size || std::memcmp(fresh, data, size) != 0)) {
        __builtin_trap();
      }
    }
    tsumugi::freeMemory(fresh);
    length = 0;
    if (tsumugi::loadDataZlib("data.dat", packed, &tsumugi::scratchBuffer().data, length)) {
      if (tsumugi::scratchBuffer().data[length] != 0) __builtin_trap();
    }
  }
  return 0;
}
