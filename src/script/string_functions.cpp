/*
 * Byte-string helpers that step through text one character at a time, using the lead-byte rule.
 * forEachCharacter drives the counting, finding and splitting, and convertAscii skips the byte
 * after each lead byte so that it is never treated as a letter. splitPieceValue and midBytes work
 * on plain bytes.
 */
#include "script/string_functions.h"

#include "resources/double_byte.h"

namespace tsumugi::script {
namespace {

// Visits the start of every character; stops early when `visit` returns false.
template <typename Visit>
void forEachCharacter(std::string_view text, Visit visit) {
  for (size_t i = 0; i < text.size();) {
    // A lead byte in the last position counts as a one-byte character, so a cut-off pair never
    // reads past the end.
    size_t n = (isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    if (!visit(i, text.substr(i, n))) return;
    i += n;
  }
}

template <bool kUpper>
void convertAscii(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (isLeadByte(static_cast<unsigned char>(c))) {
      // The second byte of a pair is skipped, so it is never converted as if it were a letter.
      ++i;
    } else if (kUpper && c >= 'a' && c <= 'z') {
      text[i] = static_cast<char>(c - 'a' + 'A');
    } else if (!kUpper && c >= 'A' && c <= 'Z') {
      text[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
}

}  // namespace

bool isOneCharacter(std::string_view text) {
  return text.size() == 1 || (text.size() == 2 && isLeadByte(static_cast<unsigned char>(text[0])));
}

std::optional<int> countCharacter(std::string_view text, std::string_view ch) {
  if (!isOneCharacter(ch)) return std::nullopt;
  int count = 0;
  // Whole characters are compared, so a two-byte ch never matches across the boundary of two
  // characters.
  forEachCharacter(text, [&](size_t, std::string_view c) {
    if (c == ch) ++count;
    return true;
  });
  return count;
}

std::optional<int> findCharacter(std::string_view text, std::string_view ch) {
  if (!isOneCharacter(ch)) return std::nullopt;
  int found = -1;
  forEachCharacter(text, [&](size_t i, std::string_view c) {
    if (c != ch) return true;
    // The answer is a byte position, not a character index: in "a" followed by a two-byte
    // character and then "b", the "b" is at 3.
    found = static_cast<int>(i);
    return false;
  });
  return found;
}

std::optional<std::vector<std::string>> splitAtCharacter(std::string_view text,
                                                         std::string_view separator) {
  if (!isOneCharacter(separator)) return std::nullopt;
  std::vector<std::string> pieces;
  size_t start = 0;
  // For example, "a,b,,c" split at "," gives "a", "b", "" and "c", and empty text gives one empty
  // piece.
  forEachCharacter(text, [&](size_t i, std::string_view c) {
    if (c == separator) {
      pieces.emplace_back(text.substr(start, i - start));
      start = i + c.size();
    }
    return true;
  });
  pieces.emplace_back(text.substr(start));
  return pieces;
}

int32_t splitPieceValue(std::string_view piece) {
  // Read as the C library reads numbers: blanks, a sign, then digits up to the first byte that
  // is not one (so "12ab" is 12 and "abc" is 0), wrapping at 32 bits.
  const bool hex = piece.size() >= 2 && piece[1] == 'x';
  // Hex pieces get no blank skipping and no sign. For example, "0x1F" starts at byte 2 and gives
  // 31, and " -12ab" gives -12.
  size_t i = hex ? 2 : 0;
  while (!hex && i < piece.size() && (piece[i] == ' ' || piece[i] == '\t')) ++i;
  bool negative = false;
  if (!hex && i < piece.size() && (piece[i] == '-' || piece[i] == '+'))
    negative = piece[i++] == '-';
  uint32_t value = 0;
  for (; i < piece.size(); ++i) {
    char c = piece[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    value = value * (hex ? 16u : 10u) + digit;
  }
  // The negation is done unsigned, so "4294967295" and "-1" both come out as -1.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

std::string midBytes(std::string_view source, int64_t start, int64_t count) {
  // For example, start 2 and count 10 on "abcde" give "cde", because substr shortens count to the
  // bytes left. A start at or past the end gives empty text.
  if (start < 0 || start >= static_cast<int64_t>(source.size()) || count <= 0) return {};
  return std::string(source.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

void asciiUpper(std::string& text) {
  convertAscii<true>(text);
}

void asciiLower(std::string& text) {
  convertAscii<false>(text);
}

}  // namespace tsumugi::script
