// Arbitrary bytes as the text of already.dat, applied to the read marks of two loaded scripts:
// whatever it holds, writing the marks out and reading them back gives the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/script_files.h"
#include "text/already_read.h"

using namespace tsumugi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool loaded = [] {
    static const script::ScriptText kScripts[] = {
        {"script/0.txt", "wait 0\n-one\n-two\n\n-three\n\ncode\n-four\n"},
        {"script/a.txt", "*a\n-five\n\n-six\n"},
    };
    return script::loadScriptTexts(kScripts);
  }();
  if (!loaded) __builtin_trap();
  static const int blocks = text::readCounts().total;
  script::forEachReadMarkTable([](script::ScriptKey, script::ReadMarkTable& marks) {
    for (auto& [line, mark] : marks) mark.read = false;
  });
  size_t unknown = 0;
  text::applyAlreadyReadText(std::string_view(reinterpret_cast<const char*>(data), size),
                             [&](std::string_view key) {
                               if (key.size() > size) __builtin_trap();
                               ++unknown;
                             });
  const std::string written = text::buildAlreadyReadText();
  text::applyAlreadyReadText(written, [](std::string_view) { __builtin_trap(); });
  if (text::buildAlreadyReadText() != written) __builtin_trap();
  const text::ReadCounts counts = text::readCounts();
  if (counts.total != blocks || counts.read < 0 || counts.read > counts.total) __builtin_trap();
  return 0;
}
