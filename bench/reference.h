// Pairs each benchmark with the reference measured in the same run (memcpy, libpng, Lua 5.2,
// a plain read...), so that the table prints their ratio as the counter "x_ref" (the
// benchmark's time over the reference's: below 1 is faster than the reference). A bench file
// names its pairs beside its benchmarks with TSUMUGI_BENCH_REFERENCE; bench_main.cpp reads
// them after every benchmark has run. Single-threaded (static registration, then main).
#pragma once

#include <map>
#include <string>

namespace tsumugi::bench {

// Benchmark function name (without arguments) to its reference's function name.
inline std::map<std::string, std::string>& referencePairs() {
  static std::map<std::string, std::string> pairs;
  return pairs;
}

struct ReferencePair {
  ReferencePair(const char* benchmark, const char* reference) {
    referencePairs()[benchmark] = reference;
  }
};

}  // namespace tsumugi::bench

#define TSUMUGI_BENCH_REFERENCE_CAT(a, b) a##b
#define TSUMUGI_BENCH_REFERENCE_NAME(line) TSUMUGI_BENCH_REFERENCE_CAT(kReferencePair, line)
#define TSUMUGI_BENCH_REFERENCE(benchmark, reference)                                   \
  static const ::tsumugi::bench::ReferencePair TSUMUGI_BENCH_REFERENCE_NAME(__LINE__) { \
#benchmark, #reference                                                              \
  }
