// Run with -close_fd_mask=3: the engine's reports are not what is fuzzed.
// The regular-expression operations, kana conversion, wildcard matching and the text buffer
// on arbitrary bytes. The first byte picks the operation and its flags; the rest is a pattern
// and a text separated by the first NUL byte (the text buffer takes the whole rest).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/file_list.h"
#include "script/kana.h"
#include "script/regular_expressions.h"
#include "script/text_buffer.h"

using namespace tsumugi::script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t op = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nul = rest.find('\0');
  std::string_view pattern = rest.substr(0, nul);
  std::string_view text = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  switch (op % 8) {
    case 0:
      (void)regexMatch(text, pattern);
      break;
    case 1:
      (void)regexSubstitute(text, pattern);
      break;
    case 2:
      (void)regexTranslate(text, pattern);
      break;
    case 3:
      (void)regexSplit(text, pattern);
      break;
    case 4:
      (void)convertKana(text, pattern);
      break;
    case 5:
      (void)wildcardMatch(pattern, text);
      break;
    default: {
      TextBuffer b;
      b.load(rest);
      const int n = b.count();
      (void)b.get(op % 5, (op & 8) != 0);
      (void)b.sort(op % (n + 2), (op >> 3) % (n + 2), op >> 5);
      b.insert(1 + op % (n + 1), pattern, (op & 16) != 0);
      b.add(text, (op & 32) != 0, (op & 64) != 0);
      (void)b.bytes(0, n);
      (void)foldForSort(rest);
      break;
    }
  }
  return 0;
}
