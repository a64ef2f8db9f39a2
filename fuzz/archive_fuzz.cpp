// Arbitrary bytes as arc0.dat: the index reader, openFile, and the loaders of the names the seed
// archives hold: loadResource, and the exported loadFile through a caller buffer, the scratch
// buffer and prefix requests. Both loaders must agree on every resource.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_game_folder.h"
#include "resources/archive_index.h"
#include "resources/exported_loading.h"
#include "resources/file_loading.h"

namespace {

constexpr const char* kNames[] = {"a", "script/0.txt", "image/bg.png", "se/voice.ogg",
                                  "data/settings.dat"};

void loadEvery(uint32_t requested) {
  for (const char* name : kNames) {
    uint8_t* buffer = nullptr;
    uint32_t size = requested;
    uint32_t capacity = 0;
    const bool loaded = tsumugi::loadFile(name, &buffer, size, capacity);
    if (loaded) {
      if (requested != 0 && size != requested) __builtin_trap();
      if (size > capacity) __builtin_trap();
      // Touch every byte the loader promised.
      volatile uint8_t sum = 0;
      for (uint32_t i = 0; i < size; ++i) sum = sum + buffer[i];
    }
    if (requested == 0) {
      tsumugi::Result<tsumugi::Bytes> bytes = tsumugi::loadResource(name);
      if (bytes.ok() != loaded) __builtin_trap();
      if (loaded && (bytes->size() != size || std::memcmp(bytes->data(), buffer, size) != 0)) {
        __builtin_trap();
      }
    }
    tsumugi::freeMemory(buffer);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tsumugi::fuzz::writeFuzzFile("arc0.dat", data, size);
  tsumugi::indexArchives();
  loadEvery(0);
  loadEvery(7);
  uint32_t size0 = 0;
  tsumugi::loadFile(kNames[1], &tsumugi::scratchBuffer().data, size0,
                    tsumugi::scratchBuffer().capacity);
  tsumugi::resetArchives();
  return 0;
}
