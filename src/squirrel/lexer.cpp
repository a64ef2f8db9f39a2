/*
 * Turns Squirrel source text into tokens one at a time. Each call to Lexer::next skips whitespace
 * and comments, records where the token starts, and leaves the token kind in `token` with its
 * payload in `text`, `intValue` or `floatValue`. Keywords are found by scanning a fixed table,
 * which tokenName also uses to print them back. The string, verbatim and number readers move the
 * shared position and line counters themselves and report failure by setting `error`. next then
 * returns end of script, so callers must check `error` to tell a lexing failure from a real end of
 * input.
 */
#include "squirrel/lexer.h"

#include <cstdlib>
#include <cstring>

namespace tsumugi::squirrel {

namespace {

struct Keyword {
  const char* text;
  int tok;
};

// Each keyword maps to its token; next compares every identifier against these entries in order,
// so a plain identifier costs one string comparison per entry.
constexpr Keyword kKeywords[] = {
    {"base", kTokBase},
    {"break", kTokBreak},
    {"case", kTokCase},
    {"catch", kTokCatch},
    {"class", kTokClass},
    {"clone", kTokClone},
    {"continue", kTokContinue},
    {"const", kTokConst},
    {"default", kTokDefault},
    {"delete", kTokDelete},
    {"else", kTokElse},
    {"enum", kTokEnum},
    {"extends", kTokExtends},
    {"for", kTokFor},
    {"foreach", kTokForeach},
    {"function", kTokFunction},
    {"if", kTokIf},
    {"in", kTokIn},
    {"local", kTokLocal},
    {"null", kTokNull},
    {"resume", kTokResume},
    {"return", kTokReturn},
    {"switch", kTokSwitch},
    {"this", kTokThis},
    {"throw", kTokThrow},
    {"try", kTokTry},
    {"typeof", kTokTypeof},
    {"while", kTokWhile},
    {"yield", kTokYield},
    {"constructor", kTokConstructor},
    {"instanceof", kTokInstanceof},
    {"true", kTokTrue},
    {"false", kTokFalse},
    {"static", kTokStatic},
    {"do", kTokDo},
    {"__LINE__", kTokLine},
    {"__FILE__", kTokFile},
};

// ASCII letters and underscore only; digits are allowed after the first character through
// isIdentChar.
bool isIdentStart(int c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isIdentChar(int c) {
  return isIdentStart(c) || (c >= '0' && c <= '9');
}
// Returns 0 to 15 for a hex digit and -1 otherwise, so callers test `>= 0`.
int hexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Keywords are checked first, then named multi-character tokens; anything else is treated as a
// single-character token and spelled as that character, e.g. '{' gives "{". The thread_local
// buffer is rewritten by each such call, so the pointer is valid only until the next call on that
// thread.
const char* tokenName(int tok) {
  static thread_local char buf[8];
  for (const auto& k : kKeywords) {
    if (k.tok == tok) return k.text;
  }
  switch (tok) {
    case kTokEof:
      return "end of script";
    case kTokIdent:
      return "identifier";
    case kTokString:
      return "string literal";
    case kTokInteger:
      return "integer literal";
    case kTokFloat:
      return "float literal";
    case kTokEq:
      return "==";
    case kTokNe:
      return "!=";
    case kTokLe:
      return "<=";
    case kTokGe:
      return ">=";
    case kTokCmp3:
      return "<=>";
    case kTokAnd:
      return "&&";
    case kTokOr:
      return "||";
    case kTokShl:
      return "<<";
    case kTokShr:
      return ">>";
    case kTokUShr:
      return ">>>";
    case kTokInc:
      return "++";
    case kTokDec:
      return "--";
    case kTokPlusEq:
      return "+=";
    case kTokMinusEq:
      return "-=";
    case kTokMulEq:
      return "*=";
    case kTokDivEq:
      return "/=";
    case kTokModEq:
      return "%=";
    case kTokNewSlot:
      return "<-";
    case kTokDoubleColon:
      return "::";
    case kTokAttrOpen:
      return "</";
    case kTokAttrClose:
      return "/>";
    case kTokVarargs:
      return "...";
    default:
      break;
  }
  buf[0] = static_cast<char>(tok);
  buf[1] = 0;
  return buf;
}

int Lexer::next() {
  // Set when any newline, including one inside a block comment, lies between the previous token
  // and this one.
  newlineBefore = false;
  for (;;) {
    int c = peekChar();
    if (c == '\n') {
      ++line;
      ++pos_;
      // The line start moves past the newline so that column() measures from the first character
      // of the new line.
      lineStart_ = pos_;
      newlineBefore = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == '#' || (c == '/' && peekChar(1) == '/')) {
      while (peekChar() != -1 && peekChar() != '\n') ++pos_;
    } else if (c == '/' && peekChar(1) == '*') {
      pos_ += 2;
      for (;;) {
        int d = peekChar();
        if (d == -1) {
          error = "missing \"*/\" in comment";
          return token = kTokEof;
        }
        if (d == '*' && peekChar(1) == '/') {
          pos_ += 2;
          break;
        }
        if (d == '\n') {
          ++line;
          // pos_ still points at the newline here, so the next line starts one past it.
          lineStart_ = pos_ + 1;
          newlineBefore = true;
        }
        ++pos_;
      }
    } else {
      break;
    }
  }
  // Position is taken after skipping blanks and comments, so diagnostics point at the token's
  // first character.
  tokenLine = line;
  tokenColumn = column();
  int c = peekChar();
  if (c == -1) return token = kTokEof;
  if (isIdentStart(c)) {
    size_t start = pos_;
    while (isIdentChar(peekChar())) ++pos_;
    text.assign(src_.substr(start, pos_ - start));
    for (const auto& k : kKeywords) {
      if (text == k.text) return token = k.tok;
    }
    return token = kTokIdent;
  }
  if (c >= '0' && c <= '9') {
    // readNumber sets `token` itself to integer or float.
    if (!readNumber()) return token = kTokEof;
    return token;
  }
  if (c == '"') {
    ++pos_;
    if (!readString('"')) return token = kTokEof;
    return token = kTokString;
  }
  if (c == '\'') {
    ++pos_;
    if (!readString('\'')) return token = kTokEof;
    // A single-quoted literal must decode to exactly one byte, with an escape counting as one. The
    // byte goes through signed char, so 'A' gives 65 and '\xff' gives -1.
    if (text.size() != 1) {
      error = text.empty() ? "empty constant" : "constant too long";
      return token = kTokEof;
    }
    intValue = static_cast<signed char>(text[0]);
    return token = kTokInteger;
  }
  // @"..." is a verbatim string: no escapes, and it may span lines.
  if (c == '@' && peekChar(1) == '"') {
    pos_ += 2;
    if (!readVerbatim()) return token = kTokEof;
    return token = kTokString;
  }
  // peekChar gives -1 past the end, which never matches the comparisons below.
  int c1 = peekChar(1);
  int c2 = peekChar(2);
  auto two = [&](int t) {
    pos_ += 2;
    return token = t;
  };
  auto three = [&](int t) {
    pos_ += 3;
    return token = t;
  };
  switch (c) {
    case '=':
      if (c1 == '=') return two(kTokEq);
      break;
    case '!':
      if (c1 == '=') return two(kTokNe);
      break;
    case '<':
      // Longer operators are tested first so the longest match wins: "<=>" before "<=", and ">>>"
      // before ">>".
      if (c1 == '=' && c2 == '>') return three(kTokCmp3);
      if (c1 == '=') return two(kTokLe);
      if (c1 == '-') return two(kTokNewSlot);
      if (c1 == '<') return two(kTokShl);
      if (c1 == '/') return two(kTokAttrOpen);
      break;
    case '>':
      if (c1 == '=') return two(kTokGe);
      if (c1 == '>' && c2 == '>') return three(kTokUShr);
      if (c1 == '>') return two(kTokShr);
      break;
    case '&':
      if (c1 == '&') return two(kTokAnd);
      break;
    case '|':
      if (c1 == '|') return two(kTokOr);
      break;
    case '+':
      if (c1 == '+') return two(kTokInc);
      if (c1 == '=') return two(kTokPlusEq);
      break;
    case '-':
      if (c1 == '-') return two(kTokDec);
      if (c1 == '=') return two(kTokMinusEq);
      break;
    case '*':
      if (c1 == '=') return two(kTokMulEq);
      break;
    case '/':
      if (c1 == '=') return two(kTokDivEq);
      if (c1 == '>') return two(kTokAttrClose);
      break;
    case '%':
      if (c1 == '=') return two(kTokModEq);
      break;
    case ':':
      if (c1 == ':') return two(kTokDoubleColon);
      break;
    case '.':
      if (c1 == '.' && c2 == '.') return three(kTokVarargs);
      break;
    default:
      break;
  }
  // Any other listed character is returned as its own code; a lone '@' not followed by a quote
  // ends up here.
  if (std::strchr("{}[]().,;:?+-*/%<>=!~&|^@", c) == nullptr) {
    error = "unexpected character";
    return token = kTokEof;
  }
  ++pos_;
  return token = c;
}

// Called with pos_ just past the opening quote. It decodes escapes into `text` and consumes the
// closing quote. A raw newline is an error, so only verbatim strings can span lines.
bool Lexer::readString(char quote) {
  text.clear();
  for (;;) {
    int c = peekChar();
    if (c == -1) {
      error = "unfinished string";
      return false;
    }
    if (c == '\n') {
      error = "newline in a constant";
      return false;
    }
    ++pos_;
    if (c == quote) return true;
    if (c != '\\') {
      text.push_back(static_cast<char>(c));
      continue;
    }
    // A backslash at end of input reads -1 and falls to the unrecognised-escape error.
    int e = peekChar();
    ++pos_;
    switch (e) {
      case 't':
        text.push_back('\t');
        break;
      case 'a':
        text.push_back('\a');
        break;
      case 'b':
        text.push_back('\b');
        break;
      case 'n':
        text.push_back('\n');
        break;
      case 'r':
        text.push_back('\r');
        break;
      case 'v':
        text.push_back('\v');
        break;
      case 'f':
        text.push_back('\f');
        break;
      case '0':
        text.push_back('\0');
        break;
      case '\\':
        text.push_back('\\');
        break;
      case '"':
        text.push_back('"');
        break;
      case '\'':
        text.push_back('\'');
        break;
      case 'x': {
        int v = 0, n = 0;
        // Takes one or two hex digits: "\x41" gives 'A', and "\x414" gives 'A' followed by '4'.
        while (n < 2 && hexDigit(peekChar()) >= 0) {
          v = v * 16 + hexDigit(peekChar());
          ++pos_;
          ++n;
        }
        if (n == 0) {
          error = "hexadecimal number expected";
          return false;
        }
        text.push_back(static_cast<char>(v));
        break;
      }
      default:
        error = "unrecognised escaper char";
        return false;
    }
  }
}

// Embedded newlines are kept and counted in `line`, and a doubled quote yields one quote, so
// @"a""b" gives a"b.
bool Lexer::readVerbatim() {
  text.clear();
  for (;;) {
    int c = peekChar();
    if (c == -1) {
      error = "unfinished string";
      return false;
    }
    ++pos_;
    if (c == '"') {
      if (peekChar() == '"') {
        text.push_back('"');
        ++pos_;
        continue;
      }
      return true;
    }
    if (c == '\n') {
      ++line;
      lineStart_ = pos_;
    }
    text.push_back(static_cast<char>(c));
  }
}

bool Lexer::readNumber() {
  size_t start = pos_;
  if (peekChar() == '0' && (peekChar(1) == 'x' || peekChar(1) == 'X')) {
    pos_ += 2;
    uint32_t v = 0;
    int n = 0;
    while (hexDigit(peekChar()) >= 0) {
      v = v * 16 + static_cast<uint32_t>(hexDigit(peekChar()));
      ++pos_;
      ++n;
    }
    // At most 8 hex digits fit 32 bits; 0xFFFFFFFF is then reinterpreted as -1.
    if (n == 0 || n > 8) {
      error = n == 0 ? "expected hex number" : "too many digits for an Hex number";
      return false;
    }
    intValue = static_cast<int32_t>(v);
    token = kTokInteger;
    return true;
  }
  bool isFloat = false;
  while (peekChar() >= '0' && peekChar() <= '9') ++pos_;
  // The dot counts only when a digit follows it, so in "1.x" the dot is left as a separate token.
  if (peekChar() == '.' && peekChar(1) >= '0' && peekChar(1) <= '9') {
    isFloat = true;
    ++pos_;
    while (peekChar() >= '0' && peekChar() <= '9') ++pos_;
  }
  if (peekChar() == 'e' || peekChar() == 'E') {
    size_t save = pos_;
    ++pos_;
    if (peekChar() == '+' || peekChar() == '-') ++pos_;
    if (peekChar() >= '0' && peekChar() <= '9') {
      isFloat = true;
      while (peekChar() >= '0' && peekChar() <= '9') ++pos_;
    } else {
      // An 'e' without exponent digits is put back; the identifier check below then rejects inputs
      // such as "1e".
      pos_ = save;
    }
  }
  std::string digits(src_.substr(start, pos_ - start));
  // A number running straight into a letter or underscore, like "12ab", is an error rather than
  // two tokens.
  if (isIdentStart(peekChar())) {
    error = "invalid numeric format";
    return false;
  }
  if (isFloat) {
    // Parsed with strtof, so float literals have single precision.
    floatValue = std::strtof(digits.c_str(), nullptr);
    token = kTokFloat;
    return true;
  }
  // A leading zero followed by more digits means octal: "017" gives 15 and "08" is rejected. A
  // lone "0" stays decimal.
  bool octal = digits.size() > 1 && digits[0] == '0';
  uint32_t v = 0;
  for (char d : digits) {
    if (octal && d > '7') {
      error = "invalid octal number";
      return false;
    }
    v = v * (octal ? 8 : 10) + static_cast<uint32_t>(d - '0');
  }
  // Digits accumulate in 32 unsigned bits and are reinterpreted as signed, so 4294967295 gives -1.
  intValue = static_cast<int32_t>(v);
  token = kTokInteger;
  return true;
}

}  // namespace tsumugi::squirrel
