/*
 * Tests the two resource loaders, loadResource and the exported loadFile, against archive entries
 * of every mode and loose files, and the saveDataZlib/loadDataZlib pair for data files. Each test
 * writes its files into the fixture's scratch folder, then calls indexArchives, then loads.
 * Results are compared as strings, with "<failed>" marking a failed load, and the fixture's errors
 * vector holds every reported line. loadFile works on a caller-owned buffer, size and capacity. A
 * size of 0 asks for the whole resource, and a larger size is kept and zero-filled past the
 * resource's end.
 */
#include "resources/file_loading.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "platform/files.h"
#include "platform/text_edge.h"
#include "resources_fixture.h"

namespace tsumugi::testing {
namespace {

using FileLoadingTest = ResourcesTest;

// Byte i holds i*7/5 truncated to 8 bits, for example i=5 gives 7 and i=200 gives 280, which wraps
// to 24. The pattern does not repeat early, so a wrong offset or a short read shows up as a
// mismatch.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 / 5);
  return v;
}

// The length is clamped to v.size(), so the default npos means the whole vector and a longer n is
// harmless.
std::string text(const std::vector<uint8_t>& v, size_t n = std::string::npos) {
  return std::string(v.begin(), v.begin() + static_cast<long>(std::min(n, v.size())));
}

// The zlib data layout by hand: u32 declared length, then a zlib stream.
std::vector<uint8_t> zlibDataFile(std::string_view content, uint32_t declared) {
  // compressBound gives an upper bound; compress2 at level 9 overwrites size with the real stream
  // length, which the resize then keeps.
  uLongf size = compressBound(content.size());
  std::vector<uint8_t> out(4 + size);
  compress2(out.data() + 4, &size, reinterpret_cast<const Bytef*>(content.data()), content.size(),
            9);
  out.resize(4 + size);
  // The declared length is copied in host byte order and may differ from content.size(), so tests
  // can build files whose header disagrees with their stream.
  std::memcpy(out.data(), &declared, 4);
  return out;
}

TEST_F(FileLoadingTest, BothShapesLoadEveryKindOfResourceWhole) {
  const auto content = counting(5000);
  writeArchive(0, {{"p.bin", content, EntryMode::Packed},
                   {"s.bin", content, EntryMode::Scrambled},
                   {"r.bin", content, EntryMode::Plain},
                   {"empty.bin", {}, EntryMode::Packed}});
  writeFile("loose.bin", content);
  writeFile("none.bin", {});
  // Indexing comes after every write, as in each test here, so the index sees arc0.dat.
  indexArchives();
  for (const char* name : {"p.bin", "s.bin", "r.bin", "loose.bin"}) {
    EXPECT_EQ(load(name), text(content)) << name;
    EXPECT_EQ(loadExported(name), text(content)) << name;
  }
  // Zero-length resources load as empty strings, not as "<failed>", in both entry points.
  for (const char* name : {"empty.bin", "none.bin"}) {
    EXPECT_EQ(load(name), "") << name;
    EXPECT_EQ(loadExported(name), "") << name;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(FileLoadingTest, PackedEntriesInflateWholeWhateverSizeIsAsked) {
  const auto content = counting(5000);
  writeArchive(0, {{"p.bin", content, EntryMode::Packed}});
  indexArchives();
  // Even from a packed entry, a request of 100 bytes returns exactly the first 100.
  EXPECT_EQ(loadExported("p.bin", 100), text(content, 100));
  // Asking for more than the resource holds keeps the size; the rest reads as zeros.
  EXPECT_EQ(loadExported("p.bin", 5004), text(content) + std::string(4, '\0'));
}

TEST_F(FileLoadingTest, PlainPrefixesAreReadAndUnscrambledAlone) {
  const auto content = counting(1000);
  writeArchive(0, {{"s.bin", content, EntryMode::Scrambled}, {"p.bin", content, EntryMode::Plain}});
  writeFile("loose.bin", content);
  indexArchives();
  for (const char* name : {"s.bin", "p.bin", "loose.bin"}) {
    EXPECT_EQ(loadExported(name, 700), text(content, 700)) << name;
    // The same 1000-byte content, asked for 1002, comes back whole with two zero bytes after it,
    // in each of the three storage forms.
    EXPECT_EQ(loadExported(name, 1002), text(content) + std::string(2, '\0')) << name;
  }
}

TEST_F(FileLoadingTest, CallerBuffersAreReusedOrReplaced) {
  writeArchive(
      0, {{"small", counting(10), EntryMode::Plain}, {"big", counting(5000), EntryMode::Packed}});
  indexArchives();
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  ASSERT_TRUE(loadFile("big", &buffer, size, capacity));
  EXPECT_EQ(size, 5000u);
  // 5000 + 5000/8 + 12 = 5637: the allocation adds an eighth plus 12 bytes to the resource size.
  EXPECT_EQ(capacity, 5000u + 5000 / 8 + 12);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 16, 0u);
  uint8_t* first = buffer;
  // Size is reset to 0 so that the next call asks for the whole resource instead of 5000 bytes.
  size = 0;
  ASSERT_TRUE(loadFile("small", &buffer, size, capacity));
  EXPECT_EQ(buffer, first);  // room enough: no new allocation
  // The 10-byte load fits in 5637, so both the pointer and the capacity stay as they were.
  EXPECT_EQ(capacity, 5637u);
  freeMemory(buffer);
}

TEST_F(FileLoadingTest, TheScratchBufferGrowsAndIsShared) {
  writeArchive(0,
               {{"a", counting(100), EntryMode::Plain}, {"b", counting(3000), EntryMode::Packed}});
  indexArchives();
  uint8_t** scratchPointer = nullptr;
  uint32_t* scratchCapacity = nullptr;
  // Each out-parameter may be null on its own; the addresses returned point into scratchBuffer(),
  // so the loadFile calls below grow that shared buffer.
  getFileMemory(&scratchPointer, nullptr);
  getFileMemory(nullptr, &scratchCapacity);
  ASSERT_EQ(scratchPointer, &scratchBuffer().data);
  ASSERT_EQ(scratchCapacity, &scratchBuffer().capacity);

  uint32_t size = 0;
  ASSERT_TRUE(loadFile("b", scratchPointer, size, *scratchCapacity));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*scratchPointer), size), text(counting(3000)));
  const uint32_t grown = scratchBuffer().capacity;
  // 3000 + 375 + 12 = 3387.
  EXPECT_EQ(grown, 3000u + 3000 / 8 + 12);
  size = 0;
  ASSERT_TRUE(loadFile("a", scratchPointer, size, *scratchCapacity));
  EXPECT_EQ(scratchBuffer().capacity, grown);  // never shrinks
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*scratchPointer), size), text(counting(100)));
}

TEST_F(FileLoadingTest, ADamagedPackedEntryFailsAndDropsTheCapacity) {
  auto archive = buildArchive(std::vector<ArchiveMember>{{"z", counting(4000), EntryMode::Packed}},
                              ArchiveLayout::Legacy);
  ASSERT_TRUE(archive);
  (*archive)[4 + 21 + 40] ^= 0x55;  // inside the deflate data
  writeFile("arc0.dat", *archive);
  indexArchives();
  // The reported line is the name, the engine text, "(loadFile5)" and 4512, which equals 4000 +
  // 4000/8 + 12, the growth formula for this 4000-byte entry.
  const std::string reported =
      "z" + platform::engineText(u8" メモリを確保出来ませんでした") + "(loadFile5)4512";
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  EXPECT_FALSE(loadFile("z", &buffer, size, capacity));
  // On failure the capacity is set back to 0, and the buffer is still handed to freeMemory.
  EXPECT_EQ(capacity, 0u);
  freeMemory(buffer);
  // The engine's loader reports the same line, and its error is that line.
  Result<Bytes> bytes = loadResource("z");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), reported);
  // One line comes from each failed load, so the same text appears twice.
  EXPECT_EQ(errors, (std::vector<std::string>{reported, reported}));
}

TEST_F(FileLoadingTest, DataFilesRoundTripRawAndPacked) {
  const std::string content = "key=value\nname=\x82\xA0\n";
  // Mode 0 stores the bytes raw and mode 1 in the zlib layout; both return the content unchanged,
  // including the Shift JIS pair 0x82 0xA0.
  for (int packed : {0, 1}) {
    ASSERT_TRUE(saveDataZlib("data.dat", packed, reinterpret_cast<const uint8_t*>(content.data()),
                             static_cast<uint32_t>(content.size())));
    Result<Bytes> bytes = loadDataZlib("data.dat", packed);
    ASSERT_TRUE(bytes) << packed;
    EXPECT_EQ(text(*bytes), content);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(FileLoadingTest, DataFileSizeLimits) {
  const std::string invalid = platform::engineText(u8" は不正なファイルです");
  writeFile("empty.dat", {});
  // 0x100000 bytes (1 MiB) is accepted raw, one byte more is not, an empty file is not, and two
  // bytes in packed mode cannot hold even the u32 length.
  writeFile("over.dat", std::vector<uint8_t>(0x100001, 'a'));
  writeFile("limit.dat", std::vector<uint8_t>(0x100000, 'a'));
  writeFile("short.dat", bytesOf("ab"));
  struct Case {
    const char* name;
    int packed;
    bool ok;
  };
  for (const Case& c : {Case{"empty.dat", 0, false}, Case{"over.dat", 0, false},
                        Case{"limit.dat", 0, true}, Case{"short.dat", 1, false}}) {
    errors.clear();
    Result<Bytes> bytes = loadDataZlib(c.name, c.packed);
    EXPECT_EQ(bytes.ok(), c.ok) << c.name;
    if (!c.ok) {
      ASSERT_EQ(errors.size(), 1u) << c.name;
      // Every rejection here reports the file name followed by the same text, and the Result
      // carries that same line as its error.
      EXPECT_EQ(errors[0], c.name + invalid);
      EXPECT_EQ(bytes.error(), errors[0]);
    } else {
      EXPECT_EQ(bytes->size(), 0x100000u);
    }
  }
}

TEST_F(FileLoadingTest, DamagedDataFilesFail) {
  const std::string failed = platform::engineText(u8" の読み込みに失敗しました");
  // 46 is the content's exact length, so only the flipped byte at offset 10, six bytes into the
  // stream, makes this file fail.
  auto broken = zlibDataFile("some settings text, long enough to have a body", 46);
  broken[10] ^= 0xFF;
  writeFile("broken.dat", broken);
  // "twelve bytes" is 12 bytes long, so it is declared as 20 here and as 5 in the next file.
  writeFile("longer.dat", zlibDataFile("twelve bytes", 20));  // declares more than it holds
  writeFile("shorter.dat", zlibDataFile("twelve bytes", 5));  // declares less
  writeFile("absurd.dat", zlibDataFile("x", 0xFFFFFFF0u));    // no stream this small holds it
  for (const char* name : {"broken.dat", "longer.dat", "shorter.dat", "absurd.dat"}) {
    errors.clear();
    EXPECT_FALSE(loadDataZlib(name, 1)) << name;
    ASSERT_EQ(errors.size(), 1u) << name;
    // Damaged, mismatched and absurd lengths all give the read-failure text, not the invalid-file
    // text from the size checks.
    EXPECT_EQ(errors[0], name + failed);
  }
}

TEST_F(FileLoadingTest, AFailedSaveKeepsThePreviousFile) {
  const std::string before = "previous";
  ASSERT_TRUE(saveDataZlib("save.dat", 1, reinterpret_cast<const uint8_t*>(before.data()),
                           static_cast<uint32_t>(before.size())));
  // Each round fails a different step of the atomic write; the reload below shows that "previous"
  // survives both.
  for (auto step : {platform::AtomicWriteStep::Write, platform::AtomicWriteStep::Rename}) {
    platform::failNextAtomicWriteAt(step);
    const std::string after = "replacement";
    EXPECT_FALSE(saveDataZlib("save.dat", 1, reinterpret_cast<const uint8_t*>(after.data()),
                              static_cast<uint32_t>(after.size())));
    ASSERT_FALSE(errors.empty());
    // The line starts with the function name, a newline, then the file name and a space.
    EXPECT_TRUE(errors.back().starts_with("saveDataZlib\nsave.dat "));
  }
  Result<Bytes> bytes = loadDataZlib("save.dat", 1);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(text(*bytes), before);
  // No folder is created on the way.
  EXPECT_FALSE(saveDataZlib("nofolder/x.dat", 0, nullptr, 0));
}

}  // namespace
}  // namespace tsumugi::testing
