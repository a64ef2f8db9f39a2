// A private game folder for the resource fuzz targets: the program folder points at it and
// resource errors are dropped, since reporting them is not what is being fuzzed.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/process_state.h"
#include "resources/resource_errors.h"

namespace tsumugi::fuzz {

inline const std::filesystem::path& fuzzGameFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::filesystem::path made = base / ("tsumugi_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    core::programFolder = made;
    setResourceReporter([](std::string_view, bool) {});
    return made;
  }();
  return folder;
}

inline void writeFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen((fuzzGameFolder() / name).c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace tsumugi::fuzz
