// The system report at the top of "Information.txt": the program, machine, processor, memory,
// sound and video lines that support reads first, and the free and video memory figures the
// launch dialog chooses a starting resolution by. Written by `screen` before the window is
// shown. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/system_info.h"

namespace tsumugi::host {

// Free physical memory in megabytes, set by every report; 0 until the first.
extern int freeMemoryMB;
// Video memory of the adapter in megabytes; once non-zero it is kept for the run.
extern int videoMemoryMB;

// What the GL context says about the adapter.
struct AdapterInfo {
  std::string renderer;
  std::string vendor;
  std::string version;
  int videoMemoryMB = 0;  // 0 when the driver does not say
  bool software = false;  // a software rasteriser (its "video memory" is system memory)
};

// The report's lines, each ending in '\n'.
std::vector<std::string> systemReportLines(const platform::SystemInfo& info,
                                           const AdapterInfo& adapter);

// The machine identifier: CRC-64 of the host name followed by the volume serial in eight
// upper-case hexadecimal digits, written in base 32.
std::string machineId(const std::string& hostName, uint32_t volumeSerial);

// Writes the report to the log file. The file is emptied by the first report of the process,
// unless this run has already written to it (errors logged before the window opened stay).
// A file that cannot be written gives the message for the error box.
Result<void> writeSystemReport(const std::filesystem::path& logFile, const AdapterInfo& adapter);

void resetSystemReport();

}  // namespace tsumugi::host
