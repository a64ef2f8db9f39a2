// Resource loading against its floor, measured in the same run: index loading against reading
// the archive's bytes, openFile against a bare open-seek-close, packed loadResource against the
// same bytes stored plain and against libdeflate inflating them in one shot, and crc64_hash against
// memcpy.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>
#include "reference.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/process_state.h"
#include "platform/files.h"
#include "resources/archive_index.h"
#include "resources/archive_writer.h"
#include "resources/file_loading.h"
#include "resources/hashes.h"
#include "resources/resource_errors.h"

namespace {

namespace fs = std::filesystem;
using namespace tsumugi;

constexpr int kIndexEntries = 100000;
constexpr size_t kBigEntry = 1 << 20;

// A scratch folder, removed when the program ends.
struct BenchFolder {
  BenchFolder()
      : path(fs::temp_directory_path() / ("tsumugi_bench_res_" + std::to_string(::getpid()))) {
    fs::create_directories(path);
    core::programFolder = path;
  }
  ~BenchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

const fs::path& benchFolder() {
  static const BenchFolder folder;
  return folder.path;
}

std::string indexedName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "image/ev%06d.png", i);
  return name;
}

// arc0.dat: 100 000 small entries, as a large game's image archive might list.
const fs::path& bigIndexArchive() {
  static const fs::path path = [] {
    std::vector<ArchiveMember> members;
    members.reserve(kIndexEntries);
    for (int i = 0; i < kIndexEntries; ++i) {
      members.push_back(
          {indexedName(i), std::vector<uint8_t>(16, static_cast<uint8_t>(i)), EntryMode::Plain});
    }
    fs::path p = benchFolder() / "arc0.dat";
    auto bytes = buildArchive(members, ArchiveLayout::Acv1);
    if (!bytes || !platform::writeFileAtomic(p, *bytes)) std::abort();
    return p;
  }();
  return path;
}

// Text-like bytes that zlib shrinks about threefold, like scripts and uncompressed images do.
std::vector<uint8_t> compressibleMegabyte() {
  static const char* kWords[] = {"the ",   "sprite ", "fades ", "in ",    "slowly ", "while ",
                                 "music ", "plays ",  "\r\n",   "voice ", "0123 ",   "bg "};
  std::mt19937 rng(7);
  std::vector<uint8_t> out;
  while (out.size() < kBigEntry) {
    const char* w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(kBigEntry);
  return out;
}

// arc1.dat: the same megabyte packed and plain.
const fs::path& megabyteArchive() {
  static const fs::path path = [] {
    std::vector<uint8_t> bytes = compressibleMegabyte();
    std::vector<ArchiveMember> members = {{"big/packed.txt", bytes, EntryMode::Packed},
                                          {"big/plain.txt", bytes, EntryMode::Plain}};
    fs::path p = benchFolder() / "arc1.dat";
    auto archive = buildArchive(members, ArchiveLayout::Legacy);
    if (!archive || !platform::writeFileAtomic(p, *archive)) std::abort();
    return p;
  }();
  return path;
}

void useArchive(const fs::path& path) {
  setResourceReporter([](std::string_view, bool) {});
  const std::vector<fs::path> paths = {path};
  openArchives(paths);
}

void BM_IndexLoad100k(benchmark::State& state) {
  const std::vector<fs::path> paths = {bigIndexArchive()};
  for (auto _ : state) {
    ArchiveIndex index;
    benchmark::DoNotOptimize(loadArchiveSet(paths, index));
    if (index.size() != kIndexEntries) state.SkipWithError("index incomplete");
  }
  state.counters["entries/s"] =
      benchmark::Counter(double(kIndexEntries) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexLoad100k)->Unit(benchmark::kMillisecond);

// Reference: reading the same archive's bytes into memory.
void BM_IndexLoad100k_ReadFileReference(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = platform::readWholeFile(bigIndexArchive());
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["entries/s"] =
      benchmark::Counter(double(kIndexEntries) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexLoad100k_ReadFileReference)->Unit(benchmark::kMillisecond);

void BM_OpenFileArchived(benchmark::State& state) {
  useArchive(bigIndexArchive());
  std::vector<std::string> names;
  for (int i = 0; i < 1024; ++i) names.push_back(indexedName(i * 97));
  size_t i = 0;
  for (auto _ : state) {
    uint32_t size = 0;
    uint64_t hash = 0;
    auto file = openFile(names[i++ & 1023], size, hash);
    if (!file) state.SkipWithError("openFile failed");
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(BM_OpenFileArchived);

// Reference: the system's part of the same work, an open, a seek and a close of the archive.
// Entry offsets are not block-aligned, and stdio fills its buffer up to an unaligned target.
void BM_OpenFileArchived_FopenReference(benchmark::State& state) {
  const fs::path& path = bigIndexArchive();
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 123457, SEEK_SET);
    std::fclose(f);
  }
}
BENCHMARK(BM_OpenFileArchived_FopenReference);

// Each load gets a fresh Bytes, as the image cache, the look-ahead workers and the sound
// device take theirs.
void loadRepeatedly(benchmark::State& state, const char* name) {
  useArchive(megabyteArchive());
  for (auto _ : state) {
    Result<Bytes> bytes = loadResource(name);
    if (!bytes) state.SkipWithError("loadResource failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(int64_t(kBigEntry) * state.iterations());
}

void BM_LoadResourcePacked1MiB(benchmark::State& state) {
  loadRepeatedly(state, "big/packed.txt");
}
BENCHMARK(BM_LoadResourcePacked1MiB)->Unit(benchmark::kMicrosecond);

// Reference: the same bytes stored plain in the same archive.
void BM_LoadResourcePlain1MiB_Reference(benchmark::State& state) {
  loadRepeatedly(state, "big/plain.txt");
}
BENCHMARK(BM_LoadResourcePlain1MiB_Reference)->Unit(benchmark::kMicrosecond);

// Reference: libdeflate inflating the same megabyte's zlib stream (level 9, as the archive
// writer packs it) in one shot from memory, with no file or scrambling around it.
void BM_LoadResourcePacked1MiB_LibdeflateReference(benchmark::State& state) {
  const std::vector<uint8_t> bytes = compressibleMegabyte();
  std::vector<uint8_t> packed(compressBound(uLong(bytes.size())));
  uLongf packedSize = uLongf(packed.size());
  if (compress2(packed.data(), &packedSize, bytes.data(), uLong(bytes.size()), 9) != Z_OK) {
    std::abort();
  }
  std::vector<uint8_t> out(bytes.size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t written = 0;
    if (libdeflate_zlib_decompress(d, packed.data(), packedSize, out.data(), out.size(),
                                   &written) != LIBDEFLATE_SUCCESS) {
      state.SkipWithError("inflate failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(int64_t(kBigEntry) * state.iterations());
}
BENCHMARK(BM_LoadResourcePacked1MiB_LibdeflateReference)->Unit(benchmark::kMicrosecond);

void BM_Crc64Hash(benchmark::State& state) {
  std::vector<char> bytes(state.range(0));
  std::mt19937 rng(1);
  for (char& c : bytes) c = static_cast<char>(rng());
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc64_hash(std::string_view(bytes.data(), bytes.size())));
  }
  state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
}
BENCHMARK(BM_Crc64Hash)->Arg(24)->Arg(64 << 10);

void BM_Crc32Hash(benchmark::State& state) {
  std::vector<char> bytes(state.range(0), 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32_hash(std::string_view(bytes.data(), bytes.size())));
  }
  state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
}
BENCHMARK(BM_Crc32Hash)->Arg(24)->Arg(64 << 10);

// Reference: copying the same number of bytes.
void BM_Crc64Hash_MemcpyReference(benchmark::State& state) {
  std::vector<char> from(state.range(0), 'a');
  std::vector<char> to(state.range(0));
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(from.size()) * state.iterations());
}
BENCHMARK(BM_Crc64Hash_MemcpyReference)->Arg(24)->Arg(64 << 10);

TSUMUGI_BENCH_REFERENCE(BM_IndexLoad100k, BM_IndexLoad100k_ReadFileReference);
TSUMUGI_BENCH_REFERENCE(BM_OpenFileArchived, BM_OpenFileArchived_FopenReference);
TSUMUGI_BENCH_REFERENCE(BM_LoadResourcePacked1MiB, BM_LoadResourcePacked1MiB_LibdeflateReference);
TSUMUGI_BENCH_REFERENCE(BM_Crc64Hash, BM_Crc64Hash_MemcpyReference);
TSUMUGI_BENCH_REFERENCE(BM_Crc32Hash, BM_Crc64Hash_MemcpyReference);
}  // namespace
