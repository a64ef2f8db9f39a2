/*
 * Scans an expression text byte by byte into number, word and operator tokens, always ending with
 * an End token, and provides the locale-free number readers built on std::from_chars. A
 * double-byte lead byte stays paired with its next byte inside words and quoted texts, so a trail
 * byte never ends a word or closes a quote. decimalValue reads number tokens in fixed notation.
 * textAsDecimal and textAsHexadecimal first skip blanks and one sign, then read the longest number
 * they can, and give 0 or a saturated value where no ordinary result exists.
 */
#include "script/expression_tokenizer.h"

#include <charconv>
#include <limits>

#include "resources/double_byte.h"

namespace tsumugi::script {
namespace {

bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool isNameChar(unsigned char c) {
  return c == '.' || isDigit(c) || c == '@' || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= 'a' && c <= 'z');
}
// Quotes count as word characters, so a quote after the start of a word continues it: a"b is one
// word with the quote kept.
bool isWordChar(unsigned char c) {
  return isNameChar(c) || c == '"' || c == '\'';
}
bool isHexDigit(unsigned char c) {
  return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int hexValue(unsigned char c) {
  if (isDigit(c)) return c - '0';
  // OR-ing with 0x20 maps 'A'..'F' onto 'a'..'f'. Only called after isHexDigit has accepted c.
  return (c | 0x20) - 'a' + 10;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and one sign; returns whether the sign was '-'.
bool skipSpaceAndSign(std::string_view& text) {
  // The white space skipped here includes newlines and form feeds, unlike the tokenizer's own
  // blank skipping.
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  text.remove_prefix(i);
  return negative;
}

// Reads a decimal number at the start of text; a value beyond the double range becomes
// infinity or 0, whichever the digits come closest to.
double readDouble(std::string_view text, std::chars_format format) {
  double value = 0;
  const char* first = text.data();
  const auto [end, error] = std::from_chars(first, first + text.size(), value, format);
  // On result_out_of_range, from_chars has still set end past the whole match, so the loop only
  // sees the digits that were read. For example, "1e999" gives infinity, and "1e-999" gives 0.
  if (error == std::errc::result_out_of_range) {
    // With an exponent its sign says which way the value left the range; without one only a
    // nonzero integer part can overflow.
    bool huge = false;
    bool beforeDot = true;
    for (const char* p = first; p < end; ++p) {
      if (*p == 'e' || *p == 'E') {
        huge = !(p + 1 < end && p[1] == '-');
        break;
      }
      if (*p == '.') beforeDot = false;
      if (beforeDot && *p >= '1' && *p <= '9') huge = true;
    }
    return huge ? std::numeric_limits<double>::infinity() : 0.0;
  }
  // Text with no digits at all (invalid_argument) reads as 0.
  return error == std::errc{} ? value : 0.0;
}

}  // namespace

double decimalValue(std::string_view digits) {
  // Fixed notation reads no exponent, so "2e3" yields 2 and the 'e' is left for a later token.
  return readDouble(digits, std::chars_format::fixed);
}

double textAsDecimal(std::string_view text) {
  const bool negative = skipSpaceAndSign(text);
  // General notation also takes an exponent. For example, " -2.5e1x" skips the blank and the '-',
  // reads 25 and stops at 'x', giving -25.
  const double value = readDouble(text, std::chars_format::general);
  return negative ? -value : value;
}

double textAsHexadecimal(std::string_view text) {
  const bool negative = skipSpaceAndSign(text);
  // The prefix is only recognised after the sign and accepts 'x' or 'X'. "-0x10" therefore reads
  // as 16 negated.
  if (text.size() >= 2 && text[0] == '0' && (text[1] | 0x20) == 'x') text.remove_prefix(2);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // Too many digits saturate at the largest 64-bit value instead of being rejected.
  if (error == std::errc::result_out_of_range) value = std::numeric_limits<uint64_t>::max();
  // A '-' negates in unsigned arithmetic, as a C-library unsigned reader does.
  if (negative) value = 0 - value;
  return static_cast<double>(value);
}

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  size_t i = 0;
  const size_t n = s.size();
  // Bytes are compared as unsigned char so that lead bytes above 0x7F are classified correctly.
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (true) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    Token t;
    // Every token list ends with exactly one End token, which the parser's advance() never moves
    // past.
    if (i >= n) {
      tokens.push_back(std::move(t));
      return tokens;
    }
    unsigned char c = at(i);
    if (isDigit(c)) {
      t.type = Token::Number;
      size_t start = i;
      // Any leading digit followed by a lowercase 'x' starts a hexadecimal number, so "5x1F" reads
      // the digits 1F. With no digits after the 'x' the value is 0.
      if (i + 1 < n && s[i + 1] == 'x') {
        i += 2;
        uint64_t v = 0;
        while (i < n && isHexDigit(at(i))) {
          v = v * 16 + static_cast<uint64_t>(hexValue(at(i)));
          // For example, "0x1FFFFFFFF" gives 4294967295, though the token text keeps all the
          // digits.
          if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;  // saturates like a 32-bit unsigned read
          ++i;
        }
        t.number = static_cast<double>(v);
      } else {
        while (i < n && (isDigit(at(i)) || s[i] == '.')) ++i;
        t.number = decimalValue(s.substr(start, i - start));
      }
      t.text.assign(s.substr(start, i - start));
    } else if (isNameChar(c) || isLeadByte(c)) {
      t.type = Token::Word;
      size_t start = i;
      while (i < n) {
        unsigned char d = at(i);
        if (isLeadByte(d)) {
          // A lead byte that is the text's last byte is taken alone.
          i += (i + 1 < n) ? 2 : 1;
        } else if (isWordChar(d)) {
          ++i;
        } else {
          break;
        }
      }
      t.text.assign(s.substr(start, i - start));
    } else if (c == '"' || c == '\'') {
      t.type = Token::Word;
      size_t start = ++i;
      while (i < n && at(i) != c) i += (isLeadByte(at(i)) && i + 1 < n) ? 2 : 1;
      t.text.assign(s.substr(start, std::min(i, n) - start));
      if (i < n) ++i;  // the closing quote; a missing one ends the text
    } else {
      // Every other byte, including '(' and any byte that a word cannot start with, becomes a
      // one-character operator token.
      t.type = Token::Operator;
      t.op = static_cast<char>(c);
      t.text.assign(1, static_cast<char>(c));
      ++i;
    }
    tokens.push_back(std::move(t));
  }
}

}  // namespace tsumugi::script
