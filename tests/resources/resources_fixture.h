// A scratch game folder for resource tests: the program folder points at it, archives are
// built into it with the archive writer, and every reported resource error is collected instead
// of reaching an error box.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/process_state.h"
#include "resources/archive_index.h"
#include "resources/archive_writer.h"
#include "resources/exported_loading.h"
#include "resources/file_loading.h"
#include "resources/resource_errors.h"

namespace tsumugi::testing {

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("tsumugi_res_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
               std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    core::programFolder = folder_;
    setResourceReporter([this](std::string_view text, bool) { errors.emplace_back(text); });
    resetArchives();
    resetScratchBuffer();
  }
  void TearDown() override {
    resetArchives();
    resetScratchBuffer();
    setResourceReporter(nullptr);
    core::programFolder.clear();
    std::filesystem::remove_all(folder_);
  }

  const std::filesystem::path& folder() const { return folder_; }

  static std::vector<uint8_t> bytesOf(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  void writeFile(const std::filesystem::path& relative, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = folder_ / relative;
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  void writeArchive(int number, const std::vector<ArchiveMember>& members,
                    ArchiveLayout layout = ArchiveLayout::Legacy) {
    auto bytes = buildArchive(members, layout);
    ASSERT_TRUE(bytes) << bytes.error();
    writeFile("arc" + std::to_string(number) + ".dat", *bytes);
  }

  // The resource's bytes as the engine loads them; "<failed>" on failure.
  static std::string load(std::string_view name) {
    Result<Bytes> bytes = loadResource(name);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<failed>";
  }

  // The same through the exported loadFile into a fresh caller buffer, which may ask for a
  // prefix or more (size).
  static std::string loadExported(std::string_view name, uint32_t size = 0) {
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    if (!loadFile(name, &buffer, size, capacity)) {
      freeMemory(buffer);
      return "<failed>";
    }
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    freeMemory(buffer);
    return bytes;
  }

  std::vector<std::string> errors;

 private:
  std::filesystem::path folder_;
};

}  // namespace tsumugi::testing
