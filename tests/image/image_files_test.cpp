/*
 * Tests saveImage in a scratch folder, with every image message collected in lines_. A saved PNG
 * must read back with the same pixels and no messages. A failed save must return 0, log one line,
 * and leave an existing file's contents alone.
 */
#include "image/image_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image_test_files.h"
#include "platform/files.h"
#include "support/scratch_folder.h"

namespace tsumugi {
namespace {

namespace fs = std::filesystem;

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.create("image_files");
    setImageMessageSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override {
    // Clears the sink before anything else, since it captures this fixture.
    setImageMessageSink(nullptr);
    scratch_.remove();
  }
  test_support::ScratchFolder scratch_;
  fs::path dir_;
  std::vector<std::string> lines_;
};

TEST_F(ImageFiles, SavedPngLoadsBack) {
  ImagePtr image = test::patternImage(9, 7, 32);
  const fs::path path = dir_ / "shot.png";
  ASSERT_EQ(saveImage(path, image.get(), kSavePng, 0, 9, 0), 1);
  auto bytes = platform::readWholeFile(path);
  ASSERT_TRUE(bytes.ok());
  auto back = decodeImage(*bytes);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(test::samePixels(**back, *image));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(ImageFiles, FailedSavesSayWhyAndLeaveTheOldFile) {
  const fs::path path = dir_ / "keep.png";
  ASSERT_TRUE(platform::writeFileAtomic(path, std::string_view("old")).ok());
  EXPECT_EQ(saveImage(path, nullptr, kSavePng, 0, 9, 0), 0);
  ImagePtr image = test::patternImage(2, 2, 24);
  // Forces the next atomic write to fail at its rename step, so the test sees whether "old"
  // survives a failure late in the write.
  platform::failNextAtomicWriteAt(platform::AtomicWriteStep::Rename);
  EXPECT_EQ(saveImage(path, image.get(), kSavePng, 0, 9, 0), 0);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0], "PNG: \"" + path.string() + "\" 画像データが空です");
  EXPECT_EQ(lines_[1], "PNG: \"" + path.string() + "\" 画像を保存出来ませんでした");
  auto bytes = platform::readWholeFile(path);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "old");
}

}  // namespace
}  // namespace tsumugi
