// The double-byte rule every text scan in the engine follows (the lead-byte test itself is in
// platform/lead_byte.h, shared with the text edge): a byte 0x81..0xFE starts a
// two-byte character and the byte after it belongs to that character, whatever its value, so a
// second byte is never taken for ASCII punctuation. Used by the resolver, the script parser,
// the settings reader, the text commands and every message that quotes outside text. Pure
// functions: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/lead_byte.h"

namespace tsumugi {

// Messages that repeat outside text (a command name, a script line, a settings item) quote at
// most this many bytes of it.
inline constexpr size_t kMaxQuotedBytes = 256;

// `text` for a message: whole when it has at most `limit` bytes, else its first characters up
// to `limit` bytes (a two-byte character is never split) followed by the ellipsis "…".
inline std::string boundedQuote(std::string_view text, size_t limit = kMaxQuotedBytes) {
  if (text.size() <= limit) return std::string(text);
  size_t end = 0;
  while (end < limit) {
    const size_t next = end + (isLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1);
    if (next > limit) break;
    end = next;
  }
  return std::string(text.substr(0, end)) + "\x81\x63";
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
