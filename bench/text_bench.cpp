// The message window's text processor: a 400-character page (two-byte text with pauses, a
// ruby group, an in-text command and word-wrapped ASCII) laid out from scratch, as the window
// does when a page is shown again (resetMess) or restored, against copying the same bytes.
#include <benchmark/benchmark.h>
#include "reference.h"

#include <cstring>
#include <string>

#include "text/text_layout.h"

namespace {

using namespace tsumugi::text;

class BenchHost final : public LayoutHost {
 public:
  explicit BenchHost(TextLayout& layout) : layout_(layout) {}
  InTextOutcome runInTextCommand(std::string_view name, std::string_view) override {
    if (name == "n") layout_.lineBreak();
    return InTextOutcome::Continue;
  }
  void reportTextError(std::string_view) override {}
  void textStopped(int, int, int) override {}

 private:
  TextLayout& layout_;
};

// 400 characters: 250 two-byte (あいう…、。) and 150 ASCII words.
std::string pageText() {
  std::string text;
  int characters = 0;
  while (characters < 250) {
    for (int k = 0; k < 9 && characters < 250; ++k, ++characters) {
      text += '\x82';
      text += static_cast<char>(0xA0 + k * 2);
    }
    text += characters % 45 == 0 ? "\x81\x42" : "\x81\x41";
    ++characters;
  }
  text += "{\x8A\xBF\x8E\x9A/kanji}[n]";
  while (characters < 400) {
    text += "word ";
    characters += 5;
  }
  return text;
}

void BM_LayOutPage400(benchmark::State& state) {
  const std::string text = pageText();
  TextLayout layout;
  std::string log;
  layout.setLog(&log);
  BenchHost host(layout);
  for (auto _ : state) {
    layout.clearPage();
    log.clear();
    layout.process(text, 0, 0, host);
    benchmark::DoNotOptimize(layout.state().glyphs.data());
  }
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_LayOutPage400);

void BM_CopyPageText(benchmark::State& state) {
  const std::string text = pageText();
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_CopyPageText);
TSUMUGI_BENCH_REFERENCE(BM_LayOutPage400, BM_CopyPageText);

}  // namespace
