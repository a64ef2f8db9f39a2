/*
 * Checks the system report. systemReportLines turns a SystemInfo and an AdapterInfo into labelled
 * lines, and machineId derives an identifier from the host name and volume serial.
 * writeSystemReport puts the report into the log. Its first call in a run empties what earlier
 * runs left, but keeps anything this run has logged; later calls only append.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "core/errors.h"
#include "host/system_report.h"
#include "resources/hashes.h"
#include "support/scratch_folder.h"

namespace tsumugi::host {
namespace {

TEST(SystemReport, LinesInTheirFormats) {
  platform::SystemInfo info;
  info.programFolder = "/opt/game/";
  info.programName = "tsumugi";
  info.programTimeKnown = true;
  // These follow struct tm: years since 1900 and months counted from 0, which the report line
  // converts back.
  info.programTime.tm_year = 126;
  info.programTime.tm_mon = 0;
  info.programTime.tm_mday = 2;
  info.programTime.tm_hour = 3;
  info.programTime.tm_min = 4;
  info.programTime.tm_sec = 5;
  info.hostName = "host";
  info.volumeSerial = 0xAB;
  info.manufacturer = "Maker";
  info.model = "Box";
  info.osName = "Debian GNU/Linux 12 (bookworm)";
  info.os64 = true;
  info.osRelease = "6.1.0";
  info.osVersion = "#1 SMP";
  // Sizes are in KB. 8192 * 1024 KB shows as 8192MB, and the extra 5 KB of available memory is
  // dropped, giving 2048.
  info.memoryTotalKb = 8192 * 1024;
  info.memoryAvailableKb = 2048 * 1024 + 5;
  info.vendor = platform::SystemInfo::Vendor::Amd;
  info.cpuName = "Some CPU";
  info.cpuMhz = 3200;
  info.cores = 4;
  info.logical = 8;
  info.mmx = info.sse = info.sse2 = info.sse42 = true;
  info.soundCards = {{"HDA-Intel", "HDA Intel PCH"}};
  info.displayWidth = 1920;
  info.displayHeight = 1080;
  info.displayBits = 24;
  info.displayRefresh = 60;
  AdapterInfo gl{"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", "4.5 (Core Profile) Mesa 22.3.6", 0,
                 true};
  std::vector<std::string> expected = {
      "Cwd: /opt/game/\n",
      "\ttsumugi: 2026/01/02 03:04:05\n",
      "UID : " + machineId("host", 0xAB) + "\n",
      "Model : Maker / Box\n",
      "OS : Debian GNU/Linux 12 (bookworm) 64bit (6.1.0) #1 SMP\n",
      "CPU : Some CPU ~3200MHz\n",
      "\tPC4 LC8 MMX SSE SSE2 SSE4.2\n",
      "RAM : 8192MB\n",
      "Memoy : 2048/8192MB\n",
      "Sound : HDA-Intel / HDA Intel PCH\n",
      "GPU : llvmpipe (LLVM 15.0.6, 256 bits)\n",
      "VRAM : 8192MB\n",
      "Driver : Mesa 4.5 (Core Profile) Mesa 22.3.6\n",
      "Mode : 1920 x 1080 24bit 60Hz\n",
  };
  EXPECT_EQ(systemReportLines(info, gl), expected);
  // An Intel processor's line has no clock part.
  info.vendor = platform::SystemInfo::Vendor::Intel;
  // Index 5 is the CPU line.
  EXPECT_EQ(systemReportLines(info, gl)[5], "CPU : Some CPU\n");
}

TEST(SystemReport, MachineIdIsTheHashInBase32) {
  // The expected hash is CRC64 of the host name followed by the serial as 8 uppercase hex digits.
  uint64_t hash = crc64_hash("host000000AB");
  std::string id = machineId("host", 0xAB);
  uint64_t back = 0;
  for (char c : id) {
    // Reads the id as a base-32 number: '0' to '9' give 0 to 9, and 'A' to 'V' give 10 to 31.
    back = back * 32 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  EXPECT_EQ(back, hash);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUV"), std::string::npos);
}

// The first report of a run empties what earlier runs logged, and never what this run logged
// before the window opened, whatever time the file system stamped on the file (its clock is
// coarser than the process's, and the system clock may have been set back since).
TEST(SystemReport, EmptiesTheLogOfEarlierRunsOnly) {
  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  test_support::ScratchFolder scratch("report");
  // Stamps are set relative to the file clock's now, an hour either side.
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    const char* what;
    bool loggedThisRun;
    fs::file_time_type stamp;
  };
  const Case cases[] = {
      {"an earlier run's log", false, now - 1h},
      {"an earlier run's log stamped after the clock went back", false, now + 1h},
      {"this run's entry in a file stamped before the run started", true, now - 1h},
  };
  auto read = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting errors and report state before each case makes the next writeSystemReport the
    // first report of a run.
    core::resetErrors();
    resetSystemReport();
    core::setLogFolder(scratch.path());
    const fs::path log = core::logPath();
    // The file starts with a line from an earlier run, written directly rather than through the
    // log.
    std::ofstream(log, std::ios::binary) << "earlier run\n";
    // appendLog is how this run marks the file as holding its own entry.
    if (c.loggedThisRun) core::appendLog("logged before the window");
    // The stamp is set after all writing, so it replaces the time the writes left.
    fs::last_write_time(log, c.stamp);

    ASSERT_TRUE(writeSystemReport(log, AdapterInfo{}).ok());
    const std::string first = read(log);
    const size_t entry = first.find("logged before the window");
    EXPECT_EQ(entry != std::string::npos, c.loggedThisRun) << first;
    // The earlier run's line survives only when this run has logged to the file, whatever its
    // stamp; otherwise the first report empties it.
    EXPECT_EQ(first.find("earlier run") != std::string::npos, c.loggedThisRun) << first;
    ASSERT_NE(first.find("UID : "), std::string::npos) << first;
    if (c.loggedThisRun) {
      EXPECT_GT(first.find("UID : "), entry) << "the report follows the entry";
    }
    // Later reports of the run only add.
    ASSERT_TRUE(writeSystemReport(log, AdapterInfo{}).ok());
    // The second report may only append, so the file must still start with the text read after the
    // first.
    EXPECT_TRUE(read(log).starts_with(first));
  }
  // Leaves global error and report state reset for the tests that run after this one.
  core::resetErrors();
  resetSystemReport();
}

}  // namespace
}  // namespace tsumugi::host
