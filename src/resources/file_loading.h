// Resource names into bytes in memory. loadResource reads whatever openFile resolves, undoing
// the archive's packing and scrambling; loadDataZlib and saveDataZlib read and write whole data
// files (settings, already-read data, saves, files named by scripts), raw or in the zlib data
// layout: u32 unpacked length, then a zlib stream.
//
// Failures are reported where they happen (resource_errors.h) and the Error carries the same
// text, so a caller never reports them again. loadResource runs on any thread; loadDataZlib and
// saveDataZlib are main-thread only. Plugins get the loader in its C shape instead, with caller
// buffer variables and the scratch buffer (exported_loading.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace tsumugi {

// Loads a whole resource. Failures are reported with the script position.
Result<Bytes> loadResource(std::string_view name);

// Loads a data file of at most 1 MiB, raw (packed 0) or in the zlib data layout. A zlib file
// that does not inflate to exactly its declared length is reported and fails. Failures are
// reported without the script position.
Result<Bytes> loadDataZlib(std::string_view name, int packed);

// Replaces the file at `path` (engine text; relative paths are under the program folder) with
// the data, raw or in the zlib data layout at level 9. The file is written through a temporary
// file and renamed, so a failed save leaves the previous file as it was. The folder must exist.
bool saveDataZlib(std::string_view path, int packed, const uint8_t* data, uint32_t size);

}  // namespace tsumugi
