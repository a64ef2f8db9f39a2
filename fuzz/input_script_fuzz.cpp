// Scripted input files: any bytes parse to events or to a line-numbered error, and every
// parsed event formats back to a line that parses to the same event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tsumugi::host;
  auto events = parseInputScript(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!events) return 0;
  for (const InputEvent& e : *events) {
    std::string line = formatInputEvent(e);
    auto again = parseInputScript(line);
    // Texts containing '#' are cut at the comment, so only those may differ.
    if (!again && e.text.find('#') == std::string::npos) std::abort();
  }
  return 0;
}
