// Facts about the machine for the system report: the program file, the machine's name and
// root file-system id, the model from DMI, the operating system from os-release and uname,
// memory from /proc/meminfo, the processor from CPUID (or /proc/cpuinfo), core counts from
// sysfs, sound cards from /proc/asound and the desktop display mode from SDL. Missing sources
// leave their fields empty or zero; nothing here fails. Main thread (SDL display queries).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tsumugi::platform {

struct SoundCard {
  std::string driver;  // "HDA-Intel"
  std::string name;    // "HDA Intel PCH"
};

struct SystemInfo {
  std::string programFolder;  // with a trailing '/'
  std::string programName;
  bool programTimeKnown = false;
  std::tm programTime{};  // local time of the program file's last change
  std::string hostName;
  uint32_t volumeSerial = 0;  // low word of the root file system's id
  std::string manufacturer;
  std::string model;
  std::string osName;  // PRETTY_NAME
  bool os64 = false;
  std::string osRelease;  // kernel release
  std::string osVersion;  // kernel build text
  uint64_t memoryTotalKb = 0;
  uint64_t memoryAvailableKb = 0;
  enum class Vendor { Intel, Amd, Other } vendor = Vendor::Other;
  std::string cpuName;  // brand string, leading blanks removed
  int cpuMhz = 0;       // 0 when unknown
  int cores = 0;
  int logical = 0;
  bool mmx = false, sse = false, sse2 = false, sse3 = false, ssse3 = false, sse41 = false,
       sse42 = false;
  std::vector<SoundCard> soundCards;
  int displayWidth = 0;
  int displayHeight = 0;
  int displayBits = 0;
  int displayRefresh = 0;
};

SystemInfo readSystemInfo();

// Physical memory available for new allocations without swapping, in bytes (MemAvailable of
// /proc/meminfo); 0 when unknown. Any thread.
uint64_t availableMemoryBytes();

}  // namespace tsumugi::platform
