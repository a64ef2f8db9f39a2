/*
 * Exercises the file helpers in a fresh scratch folder for each test. writeFileAtomic must create,
 * replace and empty a file and leave no temporary behind, and it must keep the old content when a
 * step fails. It must also sweep temporaries left by writers whose process is gone.
 * failNextAtomicWriteAt arms one fault, which the next write uses up. readWholeFile is checked
 * against its size cap, a missing path and a folder, and appendToFile against appends made in
 * order.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/scratch_folder.h"

namespace tsumugi::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, so entries() counts only what that test and the code under test
  // put there.
  void SetUp() override { dir_ = scratch_.create("files"); }
  void TearDown() override { scratch_.remove(); }

  // Binary mode makes the comparison see the exact bytes written, with no newline translation.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts every entry in the folder, hidden temporaries included; a count of 1 shows that only
  // the target remains.
  size_t entries() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  test_support::ScratchFolder scratch_;
  fs::path dir_;
};

TEST_F(FilesTest, AtomicWriteCreatesAndReplaces) {
  fs::path target = dir_ / "settings.dat";
  ASSERT_TRUE(writeFileAtomic(target, std::string_view("first")).ok());
  EXPECT_EQ(slurp(target), "first");
  ASSERT_TRUE(writeFileAtomic(target, std::string_view("second, longer")).ok());
  EXPECT_EQ(slurp(target), "second, longer");
  // An empty payload must still replace the file, leaving it zero bytes long.
  ASSERT_TRUE(writeFileAtomic(target, std::string_view("")).ok());
  EXPECT_EQ(slurp(target), "");
  EXPECT_EQ(entries(), 1u) << "no temporary file may be left behind";
}

TEST_F(FilesTest, FailedWriteKeepsTheOldFile) {
  fs::path target = dir_ / "save001.dat";
  ASSERT_TRUE(writeFileAtomic(target, std::string_view("good old data")).ok());
  // One armed fault per step; after each one, the target must hold its earlier content, the error
  // must name it, and the folder must hold no temporary.
  for (AtomicWriteStep step :
       {AtomicWriteStep::Write, AtomicWriteStep::Sync, AtomicWriteStep::Rename}) {
    failNextAtomicWriteAt(step);
    Result<void> r = writeFileAtomic(target, std::string_view("new data that must not land"));
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error().find("save001.dat"), std::string::npos) << r.error();
    EXPECT_EQ(slurp(target), "good old data");
    EXPECT_EQ(entries(), 1u);
  }
  // The fault is used up: the next write goes through.
  EXPECT_TRUE(writeFileAtomic(target, std::string_view("next")).ok());
  EXPECT_EQ(slurp(target), "next");
}

TEST_F(FilesTest, AtomicWriteSweepsTheTemporariesOfKilledWriters) {
  // A child that has exited stands for a writer killed between its write and its rename.
  const pid_t child = ::fork();
  // The child leaves at once through _exit, which skips the test framework's exit handlers; once
  // waitpid has reaped it, its pid names no live process.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string alive = std::to_string(::getpid());
  // Stale names are a dot, a target's name, .tmp, the dead pid and two dot-separated numbers; a
  // temporary of another target is swept too. Each kept name breaks one part: a living pid, no
  // pid, no leading dot, or an extra suffix.
  const std::vector<std::string> stale = {".settinC.dat.tmp" + dead + ".0.4711",
                                          ".save001.dat.tmp" + dead + ".12.9"};
  const std::vector<std::string> kept = {".settinC.dat.tmp" + alive + ".3.5", ".notes.tmp",
                                         "settinC.dat.tmp" + dead + ".0.1",
                                         ".x.tmp" + dead + ".1.2.extra"};
  for (const auto& name : stale) std::ofstream(dir_ / name) << "half";
  for (const auto& name : kept) std::ofstream(dir_ / name) << "other";
  ASSERT_TRUE(writeFileAtomic(dir_ / "settinC.dat", std::string_view("new")).ok());
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_EQ(slurp(dir_ / "settinC.dat"), "new");
}

TEST_F(FilesTest, AtomicWriteIntoMissingFolderFails) {
  Result<void> r = writeFileAtomic(dir_ / "missing" / "x.dat", std::string_view("x"));
  EXPECT_FALSE(r.ok());
}

TEST_F(FilesTest, ReadWholeFileHonoursTheCap) {
  fs::path p = dir_ / "data.bin";
  ASSERT_TRUE(writeFileAtomic(p, std::string_view("0123456789")).ok());
  auto all = readWholeFile(p);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 10u);
  // A cap of 9 is one byte below the 10-byte file, so the read fails.
  EXPECT_FALSE(readWholeFile(p, 9).ok());
  EXPECT_FALSE(readWholeFile(dir_ / "absent").ok());
  EXPECT_FALSE(readWholeFile(dir_).ok()) << "a folder is not a file";
}

TEST_F(FilesTest, AppendAddsToTheEnd) {
  fs::path p = dir_ / "Information.txt";
  ASSERT_TRUE(appendToFile(p, "one\n").ok());
  ASSERT_TRUE(appendToFile(p, "two\n").ok());
  EXPECT_EQ(slurp(p), "one\ntwo\n");
}

}  // namespace
}  // namespace tsumugi::platform
