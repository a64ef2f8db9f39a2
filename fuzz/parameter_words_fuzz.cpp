// Arbitrary parameter text through the word splitting of shellExecute. Properties: no word holds
// a double quote, and no word holds a space or tab unless the text quoted one; joining the words
// again with each one quoted splits back into the same words.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/shell_open.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = tsumugi::platform::splitParameterWords(text);
  const bool anyQuote = text.find('"') != std::string_view::npos;
  std::string joined;
  for (const std::string& w : words) {
    if (w.find('"') != std::string::npos) __builtin_trap();
    if (!anyQuote && (w.empty() || w.find_first_of(" \t") != std::string::npos)) __builtin_trap();
    joined += " \"" + w + "\"";
  }
  if (tsumugi::platform::splitParameterWords(joined) != words) __builtin_trap();
  return 0;
}
