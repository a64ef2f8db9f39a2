// Atomic replacement of a file against a plain overwrite of the same bytes.
#include <benchmark/benchmark.h>
#include "reference.h"

#include <fstream>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

fs::path benchDir() {
  fs::path dir = fs::temp_directory_path() / "tsumugi_bench_files";
  fs::create_directories(dir);
  return dir;
}

void BM_AtomicWrite64K(benchmark::State& state) {
  std::string data(64 * 1024, 'x');
  fs::path target = benchDir() / "atomic.dat";
  for (auto _ : state) {
    auto r = tsumugi::platform::writeFileAtomic(target, std::string_view(data));
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_AtomicWrite64K)->Unit(benchmark::kMicrosecond);

// Reference: overwrite in place, no sync (what an unsafe writer would do).
void BM_PlainOverwrite64K_Reference(benchmark::State& state) {
  std::string data(64 * 1024, 'x');
  fs::path target = benchDir() / "plain.dat";
  for (auto _ : state) {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_PlainOverwrite64K_Reference)->Unit(benchmark::kMicrosecond);

TSUMUGI_BENCH_REFERENCE(BM_AtomicWrite64K, BM_PlainOverwrite64K_Reference);
}  // namespace
