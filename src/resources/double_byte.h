// The double-byte rule every text scan in the engine follows: a byte 0x81..0xFE starts a
// two-byte character and the byte after it belongs to that character, whatever its value, so a
// second byte is never taken for ASCII punctuation. Used by the resolver, the script parser and
// the text commands. Pure functions: any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tsumugi {

constexpr bool isLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

// Position of the first single-byte character `ch` in `text` at or after `from`, skipping the
// second bytes of two-byte characters; npos when there is none.
constexpr size_t findSingleByte(std::string_view text, char ch, size_t from = 0) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == ch) return i;
    if (isLeadByte(static_cast<unsigned char>(text[i]))) ++i;
  }
  return std::string_view::npos;
}

}  // namespace tsumugi
