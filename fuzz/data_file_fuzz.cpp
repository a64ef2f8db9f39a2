// Arbitrary bytes as a data file, read raw and in the zlib data layout.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_game_folder.h"
#include "resources/file_loading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tsumugi::fuzz::writeFuzzFile("data.dat", data, size);
  for (int packed : {0, 1}) {
    tsumugi::Result<tsumugi::Bytes> bytes = tsumugi::loadDataZlib("data.dat", packed);
    if (bytes && packed == 0 &&
        (bytes->size() != size || std::memcmp(bytes->data(), data, size) != 0)) {
      __builtin_trap();
    }
  }
  return 0;
}
