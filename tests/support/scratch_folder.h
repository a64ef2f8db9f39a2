// A scratch folder for one test: made by mkdtemp under the system's temporary folder, so it is
// new and unique even when the same test runs at the same moment in another build or checkout,
// and named after the running test so that a leftover one says where it came from. It is
// removed with everything in it by remove() or when the object goes. Test thread only.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tsumugi::test_support {

class ScratchFolder {
 public:
  ScratchFolder() = default;
  explicit ScratchFolder(std::string_view prefix) { create(prefix); }
  ~ScratchFolder() { remove(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes a new empty folder "tsumugi_PREFIX_Suite.Test_XXXXXX", removing the one made before.
  const std::filesystem::path& create(std::string_view prefix) {
    remove();
    std::string name = "tsumugi_" + std::string(prefix);
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
      name += '_';
      name += info->test_suite_name();
      name += '.';
      name += info->name();
    }
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make the scratch folder " << pattern;
      return path_;
    }
    path_ = pattern;
    return path_;
  }

  void remove() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace tsumugi::test_support
