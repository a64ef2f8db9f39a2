// Start-up's script loading: 1 000 scripts of 1 000 lines read from a script archive, inflated,
// cut into lines, parsed and scanned for labels and text blocks. The references are the zlib
// inflate of the same payloads (the floor of any loader) and the line parser alone.
#include <benchmark/benchmark.h>
#include <zlib.h>
#include "reference.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/process_state.h"
#include "resources/archive_writer.h"
#include "script/script_files.h"

namespace {

namespace fs = std::filesystem;
using namespace tsumugi;

constexpr int kScripts = 1000;
constexpr int kLinesPerScript = 1000;
constexpr std::string_view kTitle = "Benchmark";

// A script of kLinesPerScript lines in the shape games have: labels after empty lines, code
// lines with conditions, quotes and comments, and text blocks of two-byte text.
std::string makeScript(int n) {
  static const char* const kCode[] = {
      "if(%%a==1) goto *scene_%d_%d",
      "print \"hello; world\", %%1 ; a note",
      "sp 1, \"image/bg%d_%d.png\", 100, 200 : sp_x 1, 50",
      "cal %%a = %%a + %d * %d",
      "elseif(%%b > %d) gosub *scene_%d_0",
      "sd_play 3, \"voice/v%d_%d.ogg\" // voice",
      "if($name == \"a:b\") else print %d, %d",
      "wait %d%d",
  };
  std::string text;
  char line[160];
  // Blocks of 50 lines: an empty line and a label, then six times four code lines and a text
  // block of three lines with the empty line that ends it.
  for (int block = 0; block < kLinesPerScript / 50; ++block) {
    std::snprintf(line, sizeof line, "\n*scene_%d_%d\n", n, block);
    text += line;
    for (int group = 0; group < 6; ++group) {
      for (int c = 0; c < 4; ++c) {
        std::snprintf(line, sizeof line, kCode[(group * 4 + c) % 8], n, block);
        text += line;
        text += '\n';
      }
      text += "\x81\x75\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x90\xA2\x8A\x45\x81\x76\n";
      text += "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8 text of the block continues here\n";
      text += "\x81\x40\x82\xE0\x82\xA4\x88\xEA\x8D\x73\x81\x42\n\n";
    }
  }
  return text;
}

struct BenchGame {
  fs::path folder;
  std::vector<std::string> texts;
  std::vector<std::vector<uint8_t>> packed;  // the zlib streams, unscrambled
  size_t textBytes = 0;
};

const BenchGame& benchGame() {
  static const BenchGame game = [] {
    BenchGame g;
    g.folder = fs::temp_directory_path() / "tsumugi_bench_scripts";
    fs::create_directories(g.folder);
    std::vector<ArchiveMember> members;
    for (int n = 0; n < kScripts; ++n) {
      std::string text = makeScript(n);
      g.textBytes += text.size();
      ArchiveMember m{"script/" + std::to_string(n) + ".txt",
                      std::vector<uint8_t>(text.begin(), text.end()), EntryMode::Packed};
      m.extraWordKey = script::scriptTitleKeyFor(kTitle);
      members.push_back(std::move(m));
      uLongf size = compressBound(text.size());
      std::vector<uint8_t> z(size);
      compress2(z.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
      z.resize(size);
      g.packed.push_back(std::move(z));
      g.texts.push_back(std::move(text));
    }
    auto archive = buildArchive(members, ArchiveLayout::Legacy);
    std::ofstream out(g.folder / "scripC.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(archive->data()),
              static_cast<std::streamsize>(archive->size()));
    return g;
  }();
  return game;
}

void setCounters(benchmark::State& state, const BenchGame& g) {
  const double lines = double{kScripts} * kLinesPerScript;
  state.counters["lines/s"] =
      benchmark::Counter(lines * state.iterations(), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(g.textBytes) * state.iterations());
}

void BM_LoadScripts1000x1000(benchmark::State& state) {
  const BenchGame& g = benchGame();
  core::programFolder = g.folder;
  core::gameTitle = std::string(kTitle);
  for (auto _ : state) {
    if (!script::loadScripts(false)) state.SkipWithError("loading failed");
  }
  if (script::labelTable().size() != size_t{kScripts} * (kLinesPerScript / 50)) {
    state.SkipWithError("unexpected label count");
  }
  setCounters(state, g);
  script::resetScriptFiles();
}
BENCHMARK(BM_LoadScripts1000x1000)->Unit(benchmark::kMillisecond);

// The line cutting and parsing of the same text, without reading or inflating.
void BM_ParseScripts1000x1000(benchmark::State& state) {
  const BenchGame& g = benchGame();
  script::ScriptLines lines;
  for (auto _ : state) {
    for (const std::string& text : g.texts) {
      lines.clear();
      script::splitScriptText(text, lines);
      benchmark::DoNotOptimize(lines.data());
    }
  }
  setCounters(state, g);
}
BENCHMARK(BM_ParseScripts1000x1000)->Unit(benchmark::kMillisecond);

// Reference: inflating the same payloads, which any loader must do.
void BM_InflateScripts1000x1000_Reference(benchmark::State& state) {
  const BenchGame& g = benchGame();
  std::string out;
  for (auto _ : state) {
    for (size_t i = 0; i < g.packed.size(); ++i) {
      out.resize(g.texts[i].size());
      uLongf size = out.size();
      uncompress(reinterpret_cast<Bytef*>(out.data()), &size, g.packed[i].data(),
                 g.packed[i].size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  setCounters(state, g);
}
BENCHMARK(BM_InflateScripts1000x1000_Reference)->Unit(benchmark::kMillisecond);

TSUMUGI_BENCH_REFERENCE(BM_LoadScripts1000x1000, BM_InflateScripts1000x1000_Reference);
TSUMUGI_BENCH_REFERENCE(BM_ParseScripts1000x1000, BM_InflateScripts1000x1000_Reference);
}  // namespace
