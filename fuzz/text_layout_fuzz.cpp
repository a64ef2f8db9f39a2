// Arbitrary bytes as message text: the first four bytes choose the geometry and the line rules,
// the rest is script lines (split at line feeds) laid out one after another as text statements,
// each until it has no stop left inside it, with in-text commands (`n`, `i`, and names that
// call, jump or quit) and ruby groups. Checks that every run ends, stays inside its text and
// keeps the page and its backlog text within their bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_layout.h"

using namespace tsumugi;
using namespace tsumugi::text;

namespace {

class FuzzHost final : public LayoutHost {
 public:
  explicit FuzzHost(TextLayout& layout) : layout_(layout) {}
  InTextOutcome runInTextCommand(std::string_view name, std::string_view arguments) override {
    if (name == "n") layout_.lineBreak();
    if (name == "i") layout_.setColumn(arguments.empty() ? 0 : (arguments[0] & 0x3F));
    if (name == "c") return InTextOutcome::Called;
    if (name == "j") return InTextOutcome::Jumped;
    if (name == "q") return InTextOutcome::Quit;
    return InTextOutcome::Continue;
  }
  void reportTextError(std::string_view) override {}
  void textStopped(int kind, int laidOut, int lineCount) override {
    if (kind < 0 || laidOut < 0 || lineCount < 0) __builtin_trap();
  }

 private:
  TextLayout& layout_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  TextLayout layout;
  layout.geometry().charsPerLine = data[0] % 40;  // 0 too: every character breaks
  layout.geometry().fontSize = 1 + data[1] % 64;
  layout.rules().continueValue = data[2] & 3;
  layout.rules().blankValue = (data[2] >> 2) & 7;
  layout.rules().bracketIndent = (data[3] >> 1) & 1;
  layout.rules().indentMode = (data[3] >> 2) % 3;
  layout.options().pointWait = data[3] >> 4;
  layout.options().fastForwardMode = data[3] & 1;
  std::string log;
  layout.setLog(&log);
  FuzzHost host(layout);

  std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::vector<std::string> lines;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    lines.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& text = lines[k];
    const int next1 = k + 1 < lines.size() ? static_cast<int>(lines[k + 1].size()) : 0;
    const int next2 = k + 2 < lines.size() ? static_cast<int>(lines[k + 2].size()) : 0;
    // Every run moves the read position on, so a line has at most as many runs as bytes.
    for (size_t runs = 0; runs <= text.size(); ++runs) {
      if (layout.process(text, next1, next2, host) == 0) return 0;
      const LayoutState& s = layout.state();
      if (s.readPos > text.size()) __builtin_trap();
      if (s.glyphs.size() > kMaxPageGlyphs || log.size() > kMaxEntryTextBytes) __builtin_trap();
      for (const RubyGlyph& r : s.ruby) {
        if (r.baseIndex < 0 || static_cast<size_t>(r.baseIndex) >= s.glyphs.size())
          __builtin_trap();
      }
      if (s.readPos == 0) break;
      if (runs == text.size()) __builtin_trap();
    }
    if (layout.state().lastStop == kPageStop) {
      layout.clearPage();
      log.clear();
    }
  }
  return 0;
}
