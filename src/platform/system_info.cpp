/*
 * Gathers a snapshot of the machine into SystemInfo: program path and time, host name, root volume
 * id, DMI vendor and model, OS name and kernel, memory, CPU, sound cards and desktop display mode.
 * Most values come from files under /proc, /sys and /etc, with CPUID on x86 builds. A file or call
 * that fails leaves its fields at SystemInfo's defaults. availableMemoryBytes reuses the memory
 * reader alone.
 */
#include "platform/system_info.h"

#include <SDL.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tsumugi::platform {
namespace {

namespace fs = std::filesystem;

// Returns the first line without trailing spaces or newlines; a missing file gives an empty
// string.
std::string firstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  return line;
}

// Strips one matching pair of single or double quotes; a lone or mismatched quote leaves the text
// as it is.
std::string unquote(std::string s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    s = s.substr(1, s.size() - 2);
  }
  return s;
}

void readOsRelease(SystemInfo& info) {
  // The first file with a PRETTY_NAME line wins; the 12 in substr is that prefix's length.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) == 0) {
        info.osName = unquote(line.substr(12));
        return;
      }
    }
  }
}

void readMemory(SystemInfo& info) {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t value = 0;
  std::string unit;
  // Each line is read as a key, a number, and the rest (the unit), which is thrown away. Values
  // therefore stay in kilobytes.
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key == "MemTotal:") info.memoryTotalKb = value;
    if (key == "MemAvailable:") info.memoryAvailableKb = value;
  }
}

void readCpu(SystemInfo& info) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    char vendor[13] = {};
    // CPUID leaf 0 gives the vendor text in EBX, EDX, ECX order, hence the copy order; the 13th
    // byte stays zero as the terminator.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    std::string v = vendor;
    info.vendor = v == "GenuineIntel"   ? SystemInfo::Vendor::Intel
                  : v == "AuthenticAMD" ? SystemInfo::Vendor::Amd
                                        : SystemInfo::Vendor::Other;
  }
  // Leaves 0x80000002 to 0x80000004 hold 48 bytes of brand text; the zeroed 49th byte ends the
  // string, and leading spaces are cut.
  if (__get_cpuid(0x80000000, &a, &b, &c, &d) && (a & 0x80000000u) && a >= 0x80000004u) {
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002 + leaf, &a, &b, &c, &d);
      std::memcpy(brand + leaf * 16, &a, 4);
      std::memcpy(brand + leaf * 16 + 4, &b, 4);
      std::memcpy(brand + leaf * 16 + 8, &c, 4);
      std::memcpy(brand + leaf * 16 + 12, &d, 4);
    }
    std::string name = brand;
    info.cpuName = name.substr(std::min(name.size(), name.find_first_not_of(' ')));
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    // These are the leaf 1 feature bits: EDX bits 23, 25 and 26, and ECX bits 0, 9, 19 and 20.
    info.mmx = d & (1u << 23);
    info.sse = d & (1u << 25);
    info.sse2 = d & (1u << 26);
    info.sse3 = c & 1u;
    info.ssse3 = c & (1u << 9);
    info.sse41 = c & (1u << 19);
    info.sse42 = c & (1u << 20);
  }
#endif
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The key is trimmed of spaces and tabs before the colon; the value starts two characters
    // after it.
    std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    std::string value = line.substr(std::min(line.size(), colon + 2));
    // cpuinfo is used only where CPUID left a field unset; the first non-zero MHz line counts.
    if (key == "model name" && info.cpuName.empty()) info.cpuName = value;
    if (key == "cpu MHz" && info.cpuMhz == 0)
      info.cpuMhz = static_cast<int>(std::atof(value.c_str()));
  }
  // Cores: distinct (package, core) pairs of the online processors.
  std::set<std::pair<std::string, std::string>> cores;
  int logical = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/devices/system/cpu", ec)) {
    std::string name = entry.path().filename().string();
    // Only entries named cpu followed by a digit count, which skips cpufreq, cpuidle and similar
    // entries.
    if (name.size() < 4 || name.rfind("cpu", 0) != 0 ||
        !std::isdigit(static_cast<unsigned char>(name[3])))
      continue;
    fs::path topology = entry.path() / "topology";
    // A processor with no core_id file (for example offline) is not counted.
    if (!fs::exists(topology / "core_id", ec)) continue;
    ++logical;
    cores.emplace(firstLine(topology / "physical_package_id"), firstLine(topology / "core_id"));
  }
  info.cores = static_cast<int>(cores.size());
  info.logical = logical;
  // With no topology readable, both counts fall back to the number of online processors, and to 1
  // if that fails too.
  if (info.logical == 0) {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    info.logical = n > 0 ? static_cast<int>(n) : 1;
    info.cores = info.logical;
  }
}

void readSound(SystemInfo& info) {
  // Lines such as " 0 [PCH            ]: HDA-Intel - HDA Intel PCH", then an indented line.
  std::ifstream in("/proc/asound/cards");
  std::string line;
  while (std::getline(in, line)) {
    auto close = line.find("]: ");
    if (close == std::string::npos) continue;
    std::string rest = line.substr(close + 3);
    auto dash = rest.find(" - ");
    SoundCard card;
    // A line without " - " becomes a card whose driver is the whole rest and whose name is empty.
    card.driver = dash == std::string::npos ? rest : rest.substr(0, dash);
    card.name = dash == std::string::npos ? std::string() : rest.substr(dash + 3);
    info.soundCards.push_back(card);
  }
}

}  // namespace

SystemInfo readSystemInfo() {
  SystemInfo info;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // The folder keeps a trailing slash so that a name can be appended directly.
    info.programFolder = exe.parent_path().string() + "/";
    info.programName = exe.filename().string();
    struct stat st {};
    if (::stat(exe.c_str(), &st) == 0) {
      time_t t = st.st_mtime;
      info.programTimeKnown = localtime_r(&t, &info.programTime) != nullptr;
    }
  }
  char host[256] = {};
  // Passing one byte less than the buffer keeps a zero terminator even if the name is cut.
  if (gethostname(host, sizeof host - 1) == 0) info.hostName = host;
  struct statvfs vfs {};
  // Only the low 32 bits of the filesystem id are kept.
  if (statvfs("/", &vfs) == 0) info.volumeSerial = static_cast<uint32_t>(vfs.f_fsid);
  info.manufacturer = firstLine("/sys/class/dmi/id/sys_vendor");
  info.model = firstLine("/sys/class/dmi/id/product_name");
  readOsRelease(info);
  struct utsname uts {};
  if (uname(&uts) == 0) {
    info.osRelease = uts.release;
    info.osVersion = uts.version;
  }
  info.os64 = sizeof(void*) == 8;
  readMemory(info);
  readCpu(info);
  readSound(info);
  // The display mode is read only if SDL video is running; display 0 is the one reported.
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      info.displayWidth = mode.w;
      info.displayHeight = mode.h;
      info.displayBits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
      info.displayRefresh = mode.refresh_rate;
    }
  }
  return info;
}

uint64_t availableMemoryBytes() {
  SystemInfo info;
  readMemory(info);
  // Converts kilobytes to bytes; it gives 0 when /proc/meminfo has no MemAvailable line.
  return info.memoryAvailableKb * 1024;
}

}  // namespace tsumugi::platform
