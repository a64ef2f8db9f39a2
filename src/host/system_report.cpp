/*
 * Collects the machine's details and the adapter's answers into report lines, appends them to the
 * log file as one block, and keeps the free and video memory figures in two globals. Whether the
 * file is emptied first is decided once per process through the emptied flag. resetSystemReport
 * puts the globals and the flag back, so the next report counts as the first again.
 */
#include "host/system_report.h"

#include <system_error>

#include "core/errors.h"
#include "core/text_format.h"
#include "platform/files.h"
#include "resources/hashes.h"

namespace tsumugi::host {

int freeMemoryMB = 0;
int videoMemoryMB = 0;

namespace {

namespace fs = std::filesystem;

// Set by the first report whether or not the file was emptied, so every later report only appends.
bool emptied = false;

}  // namespace

std::string machineId(const std::string& hostName, uint32_t volumeSerial) {
  // The serial is padded to eight digits before hashing: 0x1A2B appends "00001A2B" to the host
  // name.
  uint64_t hash = crc64_hash(hostName + core::formatText("%08X", volumeSerial));
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  if (hash == 0) return "0";
  std::string out;
  // Five bits per digit, lowest first, each inserted at the front: 65 gives "1" then "21". A
  // 64-bit hash gives at most 13 digits.
  while (hash != 0) {
    out.insert(out.begin(), kDigits[hash & 31]);
    hash >>= 5;
  }
  return out;
}

std::vector<std::string> systemReportLines(const platform::SystemInfo& info,
                                           const AdapterInfo& adapter) {
  std::vector<std::string> out;
  // Both program lines need a program name; the time line also needs a known time.
  if (!info.programName.empty()) {
    out.push_back(core::formatText("Cwd: %s\n", info.programFolder.c_str()));
    if (info.programTimeKnown) {
      const std::tm& t = info.programTime;
      out.push_back(core::formatText("\t%s: %04d/%02d/%02d %02d:%02d:%02d\n",
                                     info.programName.c_str(), t.tm_year + 1900, t.tm_mon + 1,
                                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec));
    }
  }
  out.push_back("UID : " + machineId(info.hostName, info.volumeSerial) + "\n");
  out.push_back(
      core::formatText("Model : %s / %s\n", info.manufacturer.c_str(), info.model.c_str()));
  out.push_back(core::formatText("OS : %s %s (%s) %s\n", info.osName.c_str(),
                                 info.os64 ? "64bit" : "32bit", info.osRelease.c_str(),
                                 info.osVersion.c_str()));
  std::string cpu = "CPU : " + info.cpuName;
  // The clock speed is added for any vendor but Intel, and only when it is positive.
  if (info.vendor != platform::SystemInfo::Vendor::Intel && info.cpuMhz > 0) {
    cpu += core::formatText(" ~%dMHz", info.cpuMhz);
  }
  out.push_back(cpu + "\n");
  std::string features = "\t";
  // Zero counts are left out and the flags follow in fixed order: 4 cores, 8 logical and only SSE2
  // give a tab then "PC4 LC8 SSE2".
  if (info.cores) features += core::formatText("PC%i", info.cores);
  if (info.logical) features += core::formatText(" LC%i", info.logical);
  const std::pair<bool, const char*> flags[] = {
      {info.mmx, " MMX"},      {info.sse, " SSE"},     {info.sse2, " SSE2"},
      {info.sse3, " SSE3"},    {info.ssse3, " SSSE3"}, {info.sse41, " SSE4.1"},
      {info.sse42, " SSE4.2"},
  };
  for (const auto& [on, name] : flags) {
    if (on) features += name;
  }
  out.push_back(features + "\n");
  // Truncating division: 8388608 KB gives 8192 MB.
  int total = static_cast<int>(info.memoryTotalKb / 1024);
  int available = static_cast<int>(info.memoryAvailableKb / 1024);
  out.push_back(core::formatText("RAM : %lluMB\n",
                                 static_cast<unsigned long long>(info.memoryTotalKb / 1024)));
  out.push_back(core::formatText("Memoy : %d/%dMB\n", available, total));
  for (const platform::SoundCard& card : info.soundCards) {
    out.push_back(core::formatText("Sound : %s / %s\n", card.driver.c_str(), card.name.c_str()));
  }
  out.push_back(core::formatText("GPU : %s\n", adapter.renderer.c_str()));
  int vram = adapter.videoMemoryMB;
  // A software rasteriser reporting no video memory is credited with the total system memory.
  if (vram == 0 && adapter.software) vram = total;
  out.push_back(core::formatText("VRAM : %luMB\n", static_cast<unsigned long>(vram)));
  out.push_back(
      core::formatText("Driver : %s %s\n", adapter.vendor.c_str(), adapter.version.c_str()));
  out.push_back(core::formatText("Mode : %d x %d %dbit %dHz\n", info.displayWidth,
                                 info.displayHeight, info.displayBits, info.displayRefresh));
  return out;
}

Result<void> writeSystemReport(const fs::path& logFile, const AdapterInfo& adapter) {
  platform::SystemInfo info = platform::readSystemInfo();
  std::error_code ec;
  // Directory errors land in ec and are ignored; a missing folder shows up as the append failing
  // below.
  if (!logFile.parent_path().empty()) fs::create_directories(logFile.parent_path(), ec);
  // The run's own log entries are known by the log itself, not by the file's time: the file
  // system stamps it with a coarser clock, so an entry written just after the start can look
  // older than the start.
  if (!emptied) {
    emptied = true;
    // The empty write's result is discarded; the append below still reports a file that cannot be
    // written.
    if (!core::loggedThisRun(logFile)) (void)platform::writeFileAtomic(logFile, std::string_view{});
  }
  std::string text;
  for (const std::string& line : systemReportLines(info, adapter)) text += line;
  if (auto written = platform::appendToFile(logFile, text); !written) {
    return Error{"PrintVideoController\nInformation.txt " + written.error()};
  }
  freeMemoryMB = static_cast<int>(info.memoryAvailableKb / 1024);
  int vram = adapter.videoMemoryMB;
  if (vram == 0 && adapter.software) vram = static_cast<int>(info.memoryTotalKb / 1024);
  // Only the first non-zero figure is kept; a zero leaves the next report free to set it.
  if (videoMemoryMB == 0) videoMemoryMB = vram;
  return success();
}

void resetSystemReport() {
  freeMemoryMB = 0;
  videoMemoryMB = 0;
  emptied = false;
}

}  // namespace tsumugi::host
