#include "resources/archive_index.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>

#include "resources/archive_format.h"
#include "resources/hashes.h"
#include "resources_fixture.h"

namespace tsumugi::testing {
namespace {

using ArchiveIndexTest = ResourcesTest;

std::vector<uint8_t> noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::vector<uint8_t> prose(size_t n) {
  std::string s;
  while (s.size() < n) s += "The quick brown fox jumps over the lazy dog. ";
  s.resize(n);
  return std::vector<uint8_t>(s.begin(), s.end());
}

bool contains(const std::vector<std::string>& errors, std::string_view part) {
  for (const auto& e : errors) {
    if (e.find(part) != std::string::npos) return true;
  }
  return false;
}

// Every entry kind, in both layouts, comes back byte for byte through loadFile.
TEST_F(ArchiveIndexTest, EveryEntryKindRoundTripsInBothLayouts) {
  const std::vector<ArchiveMember> members = {
      {"script/0.txt", prose(5000), EntryMode::Packed},
      {"image/bg.png", noise(3000, 1), EntryMode::Plain},
      {"se/door.ogg", noise(777, 2), EntryMode::Scrambled},
      {"text/long.txt", prose(20000), EntryMode::Auto},
      {"movie/op.mpg", noise(4096, 3), EntryMode::Auto},
      {"x", noise(300, 4), EntryMode::Plain},  // one-byte name: offset and size use name[0]
      {"y", noise(300, 5), EntryMode::Scrambled},
      {"empty.txt", {}, EntryMode::Packed},
      {"\x95\x5C/\x82\xA0.txt", prose(100), EntryMode::Scrambled},  // double-byte name
  };
  for (ArchiveLayout layout : {ArchiveLayout::Legacy, ArchiveLayout::Acv1}) {
    writeArchive(0, members, layout);
    indexArchives();
    ASSERT_TRUE(archivesPresent());
    for (const ArchiveMember& m : members) {
      EXPECT_EQ(load(m.name), std::string(m.bytes.begin(), m.bytes.end())) << m.name;
    }
    auto listing = readArchiveListing(folder() / "arc0.dat", PayloadRule::ByFlags);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->layout, layout);
    EXPECT_TRUE(listing->problem.empty());
    ASSERT_EQ(listing->entries.size(), members.size());
    EXPECT_EQ(listing->entries[0].flags, kFlagPacked);
    EXPECT_EQ(listing->entries[1].flags, 0);
    EXPECT_EQ(listing->entries[2].flags, kFlagScrambled);
    EXPECT_EQ(listing->entries[3].flags, kFlagPacked);  // prose compresses
    EXPECT_EQ(listing->entries[4].flags, 0);            // noise does not
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ArchiveIndexTest, LaterArchivesAndLaterEntriesWin) {
  writeArchive(0, {{"a.txt", bytesOf("from 0"), EntryMode::Plain},
                   {"b.txt", bytesOf("b first"), EntryMode::Packed},
                   {"b.txt", bytesOf("b second"), EntryMode::Scrambled}});
  // Archive 3 in the other layout: the numbered set may mix them.
  writeArchive(3, {{"a.txt", bytesOf("from 3"), EntryMode::Packed}}, ArchiveLayout::Acv1);
  writeFile("a.txt", bytesOf("loose a"));
  writeFile("c.txt", bytesOf("loose c"));
  indexArchives();
  EXPECT_EQ(archiveIndex().size(), 2u);
  EXPECT_EQ(load("a.txt"), "from 3");
  EXPECT_EQ(load("b.txt"), "b second");
  EXPECT_EQ(load("c.txt"), "loose c");  // not archived: the loose file
  EXPECT_TRUE(errors.empty());
}

TEST_F(ArchiveIndexTest, WithoutArchivesNamesAreLooseFiles) {
  writeFile("image/a.png", bytesOf("loose"));
  indexArchives();
  EXPECT_FALSE(archivesPresent());
  EXPECT_EQ(load("image/a.png"), "loose");
  EXPECT_EQ(load("image\\a.png"), "loose");  // a Windows separator still finds the file
  EXPECT_EQ(load((folder() / "image/a.png").string()), "loose");  // absolute path as given
  // The name's exact bytes select the file: no case folding.
  EXPECT_EQ(load("Image/a.png"), "<failed>");
}

TEST_F(ArchiveIndexTest, OpenFileReportsSizeAndHash) {
  writeArchive(0, {{"in.txt", prose(1000), EntryMode::Scrambled}});
  writeFile("out.txt", prose(10));
  indexArchives();
  uint32_t size = 0;
  uint64_t hash = 1;
  ASSERT_TRUE(openFile("in.txt", size, hash));
  EXPECT_EQ(size, 1000u);
  EXPECT_EQ(hash, crc64_hash("in.txt"));
  size = 0;
  ASSERT_TRUE(openFile("out.txt", size, hash));
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(hash, 0u);
  // A requested size is left as the caller gave it, archived or loose.
  size = 7;
  ASSERT_TRUE(openFile("in.txt", size, hash));
  EXPECT_EQ(size, 7u);
  size = 3000;
  ASSERT_TRUE(openFile("out.txt", size, hash));
  EXPECT_EQ(size, 3000u);
}

// A reader opened on an archive member ends where the member ends: the next member's bytes are
// never read, a read past the end fails without moving, and the failure sticks.
TEST_F(ArchiveIndexTest, ResourceReaderStaysInsideItsMember) {
  const std::vector<uint8_t> middle = noise(50, 7);
  writeArchive(0, {{"a.bin", std::vector<uint8_t>(10, 'A'), EntryMode::Plain},
                   {"b.bin", middle, EntryMode::Plain},
                   {"c.bin", std::vector<uint8_t>(10, 'C'), EntryMode::Plain}});
  writeFile("loose.bin", middle);
  indexArchives();
  auto slice = [&](size_t from, size_t count) {
    return std::vector<uint8_t>(middle.begin() + from, middle.begin() + from + count);
  };
  for (const char* name : {"b.bin", "loose.bin"}) {
    SCOPED_TRACE(name);
    uint32_t size = 0;
    uint64_t hash = 0;
    std::optional<ResourceFile> file = openFile(name, size, hash);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 50u);
    std::vector<uint8_t> buffer(100, 0xEE);

    // Streaming reads stop at the end, without an error.
    EXPECT_EQ(file->readSome(buffer.data(), 100), 50u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 50), middle);
    EXPECT_TRUE(file->atEnd());
    EXPECT_EQ(file->readSome(buffer.data(), 100), 0u);
    file->seek(45);
    EXPECT_EQ(file->readSome(buffer.data(), 100), 5u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5), slice(45, 5));
    // Back to the start: the file is sought again.
    file->seek(0);
    ASSERT_TRUE(file->read(buffer.data(), 4));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4), slice(0, 4));
    EXPECT_TRUE(file->ok());

    // An exact read over the end: zeros, no move, and every later read fails.
    file->seek(40);
    EXPECT_FALSE(file->read(buffer.data(), 11));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 11),
              std::vector<uint8_t>(11, 0));
    EXPECT_EQ(file->position(), 40u);
    EXPECT_TRUE(file->failed());
    EXPECT_FALSE(file->read(buffer.data(), 1));
    EXPECT_EQ(file->readSome(buffer.data(), 1), 0u);
  }

  struct Move {
    bool seek;  // else skip
    uint64_t by;
    bool ok;
    uint64_t position;
  };
  const Move moves[] = {
      {true, 50, true, 50},   // seeking to the end is allowed
      {true, 51, false, 0},   // one past it is not
      {false, 50, true, 50},  // skipping the whole resource
      {false, 51, false, 0}, {true, ~uint64_t{0}, false, 0},
  };
  for (const Move& m : moves) {
    uint32_t size = 0;
    uint64_t hash = 0;
    std::optional<ResourceFile> file = openFile("b.bin", size, hash);
    ASSERT_TRUE(file);
    m.seek ? file->seek(m.by) : file->skip(m.by);
    EXPECT_EQ(file->ok(), m.ok) << (m.seek ? "seek " : "skip ") << m.by;
    EXPECT_EQ(file->position(), m.position) << (m.seek ? "seek " : "skip ") << m.by;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ArchiveIndexTest, DescrambleByNameLeavesTheLastShareAndOneByteNames) {
  // "abc": chunk = 9 / 3; 'a' covers bytes 0-2, 'b' bytes 3-5, the last share stays.
  std::vector<uint8_t> bytes(9, 0);
  scrambleByName("abc", 9, bytes.data(), 9);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'a', 'a', 'b', 'b', 'b', 0, 0, 0}));
  // A prefix is unscrambled as part of the whole resource.
  std::vector<uint8_t> prefix(4, 0);
  scrambleByName("abc", 9, prefix.data(), 4);
  EXPECT_EQ(prefix, (std::vector<uint8_t>{'a', 'a', 'a', 'b'}));
  // A one-byte name, or a resource shorter than its name, is never scrambled.
  std::vector<uint8_t> one(5, 0);
  scrambleByName("z", 5, one.data(), 5);
  scrambleByName("longname", 5, one.data(), 5);
  EXPECT_EQ(one, std::vector<uint8_t>(5, 0));
}

TEST_F(ArchiveIndexTest, MissingResourcesAreReportedTwice) {
  indexArchives();
  EXPECT_EQ(load("nothing.png"), "<failed>");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("nothing.png No such file or directory(openFile3)"), std::string::npos);
  EXPECT_EQ(errors[1], "nothing.png No such file or directory(loadFile1)");
  errors.clear();
  std::filesystem::create_directories(folder() / "dir");
  EXPECT_EQ(load("dir"), "<failed>");
  EXPECT_TRUE(contains(errors, "(openFile3)"));
}

TEST_F(ArchiveIndexTest, AnIndexRunningPastTheFileKeepsItsSoundEntries) {
  writeArchive(
      2, {{"a.txt", bytesOf("alpha"), EntryMode::Plain}, {"b.txt", prose(400), EntryMode::Packed}});
  // Claim a thousand entries: the file has room for far fewer.
  std::fstream f(folder() / "arc2.dat", std::ios::in | std::ios::out | std::ios::binary);
  const uint32_t count = 1000 ^ LegacyIndexKey;
  f.write(reinterpret_cast<const char*>(&count), 4);
  f.close();
  indexArchives();
  EXPECT_EQ(load("a.txt"), "alpha");
  const auto b = prose(400);
  EXPECT_EQ(load("b.txt"), std::string(b.begin(), b.end()));
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("arc2.dat"), std::string::npos);
  EXPECT_NE(errors[0].find("index of 1000 entries runs past the end"), std::string::npos);
}

TEST_F(ArchiveIndexTest, EntriesPastTheEndAreSkippedWithAMessage) {
  writeArchive(0, {{"keep.txt", bytesOf("kept"), EntryMode::Plain},
                   {"cut.bin", noise(2000, 7), EntryMode::Plain}});
  std::filesystem::resize_file(folder() / "arc0.dat",
                               std::filesystem::file_size(folder() / "arc0.dat") - 1000);
  indexArchives();
  EXPECT_EQ(load("keep.txt"), "kept");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("arc0.dat is damaged: 1 entry points outside the file"),
            std::string::npos);
  errors.clear();
  // cut.bin is no longer archived, so the name falls through to a (missing) loose file.
  EXPECT_EQ(load("cut.bin"), "<failed>");
  EXPECT_TRUE(contains(errors, "(openFile3)"));
}

TEST_F(ArchiveIndexTest, AnImplausibleUnpackedSizeIsNamedAsSuch) {
  writeArchive(0, {{"big.txt", prose(400), EntryMode::Packed}});
  // The first entry's unpacked size (stored XORed with the hash) becomes 2 GiB.
  std::fstream f(folder() / "arc0.dat", std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(4 + 17);
  uint32_t stored = 0;
  f.read(reinterpret_cast<char*>(&stored), 4);
  stored ^= 400u ^ 0x80000000u;
  f.seekp(4 + 17);
  f.write(reinterpret_cast<const char*>(&stored), 4);
  f.close();
  indexArchives();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("arc0.dat is damaged: 1 entry declares an unpacked size its stored "
                           "bytes cannot inflate to and was skipped"),
            std::string::npos)
      << errors[0];
}

TEST_F(ArchiveIndexTest, APlainEntryJustPastTheEndFailsWhenOpened) {
  // Cutting 10 bytes leaves the entry within the index check's name-byte allowance; the true
  // extent is checked once the name is known.
  writeArchive(0, {{"tail.bin", noise(600, 8), EntryMode::Plain}});
  std::filesystem::resize_file(folder() / "arc0.dat",
                               std::filesystem::file_size(folder() / "arc0.dat") - 10);
  indexArchives();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(load("tail.bin"), "<failed>");
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("tail.bin"), std::string::npos);
  EXPECT_NE(errors[0].find("arc0.dat"), std::string::npos);
}

TEST_F(ArchiveIndexTest, UnreadableArchivesAreReportedAndSkipped) {
  writeFile("arc0.dat", bytesOf("AB"));
  writeArchive(1, {{"ok.txt", bytesOf("ok"), EntryMode::Plain}});
  indexArchives();
  EXPECT_EQ(load("ok.txt"), "ok");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("arc0.dat: the file is too short"), std::string::npos);
}

// The reusable part for other archive sets: an index of its own, untouched game index.
TEST_F(ArchiveIndexTest, AnArchiveSetFillsItsOwnIndex) {
  writeArchive(5, {{"s.txt", bytesOf("s"), EntryMode::Packed}});
  ArchiveIndex own;
  const std::vector<std::filesystem::path> paths = {folder() / "missing.dat",
                                                    folder() / "arc5.dat"};
  EXPECT_EQ(loadArchiveSet(paths, own), 1);
  const ArchiveEntry* entry = own.find(crc64_hash("s.txt"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(own.archivePath(*entry), folder() / "arc5.dat");
  EXPECT_EQ(entry->unpackedSize, 1u);
  EXPECT_EQ(archiveIndex().size(), 0u);
}

}  // namespace
}  // namespace tsumugi::testing
