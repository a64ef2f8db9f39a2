// Helpers for end-to-end tests: a scratch folder per test and running the built programs
// (tsumugi, tsumugi-tool) with arguments and environment, capturing their output.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace tsumugi::e2e {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` (a path) with args; env entries "NAME=value" are added to the environment,
// replacing inherited variables of the same name.
RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {});

std::filesystem::path engineBinary();
std::filesystem::path toolBinary();

// A fresh, empty folder named after the running test and unique to this process; removed when
// the object goes.
class ScratchDir {
 public:
  ScratchDir() : folder_("e2e") {}
  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return folder_ / name; }

 private:
  test_support::ScratchFolder folder_;
};

// A program started in the background as runProgram starts it, for tests that act while it
// runs. One still running when the object goes is killed.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {});
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  int pid() const { return pid_; }
  // What it has written to stdout so far.
  std::string out() const;
  // Checks `ready` every few milliseconds until it holds (true) or `limitMs` have passed, or the
  // program ended (false).
  bool waitUntil(const std::function<bool()>& ready, int limitMs);
  // Waits for the end; past `limitMs` (negative: no limit) the program is killed and the
  // result's exit code is -1.
  RunResult finish(int limitMs = -1);

 private:
  ScratchDir capture_;
  int pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  // Collects the end without waiting; true once the program has ended.
  bool ended();
};

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

}  // namespace tsumugi::e2e
