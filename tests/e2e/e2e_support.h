// Helpers for end-to-end tests: a scratch folder per test and running the built programs
// (tsumugi, tsumugi-tool) with arguments and environment, capturing their output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

// A fresh, empty folder named after the running test; removed when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

}  // namespace tsumugi::e2e
