// The benchmark program's main: runs every benchmark as Google Benchmark's own main would, but
// holds the results back until all have run, so that each benchmark paired with a reference
// (reference.h) can show its ratio to that reference's time as the counter "x_ref". A
// benchmark with arguments is compared with the reference run of the same arguments when the
// reference has one, else with the reference's first run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "reference.h"

namespace {

class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  // `shown` belongs to the benchmark library, which keeps it for the whole run.
  explicit RatioReporter(benchmark::BenchmarkReporter* shown) : shown_(shown) {}

  bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) runs_.push_back(run);
  }
  void Finalize() override {
    std::map<std::string, std::vector<const Run*>> byFunction;
    for (const Run& run : runs_) byFunction[run.run_name.function_name].push_back(&run);
    const auto& pairs = tsumugi::bench::referencePairs();
    for (Run& run : runs_) {
      auto pair = pairs.find(run.run_name.function_name);
      if (pair == pairs.end() || run.run_type != Run::RT_Iteration) continue;
      auto refs = byFunction.find(pair->second);
      if (refs == byFunction.end() || refs->second.empty()) continue;
      const Run* ref = refs->second.front();
      for (const Run* candidate : refs->second) {
        if (candidate->run_name.args == run.run_name.args) ref = candidate;
      }
      const double refTime = ref->GetAdjustedRealTime();
      if (refTime > 0) run.counters["x_ref"] = run.GetAdjustedRealTime() / refTime;
    }
    shown_->ReportRuns(runs_);
    shown_->Finalize();
  }

 private:
  benchmark::BenchmarkReporter* shown_;
  std::vector<Run> runs_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The display Google Benchmark would choose from its own flags (--benchmark_format, colour,
  // tabular counters), fed by the reporter that adds the ratios.
  RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
