#include "script/line_parser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "resources/double_byte.h"
#include "resources/hashes.h"

namespace tsumugi::script {
namespace {

constexpr size_t npos = std::string_view::npos;

inline unsigned char byteAt(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]);
}

inline bool isWhite(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
inline bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t';
}

constexpr std::array<bool, 256> kNameCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  table['.'] = table['@'] = table['_'] = true;
  return table;
}();

inline bool isNameCharacter(unsigned char c) {
  return kNameCharacters[c];
}

// The position after the character at i: two bytes for a lead byte (when the text has the
// second one), else one.
inline size_t nextCharacter(std::string_view s, size_t i) {
  return isLeadByte(byteAt(s, i)) && i + 1 < s.size() ? i + 2 : i + 1;
}

// Finds closing quotes. A quote opens a quoted part only when the same quote character occurs
// again later in the text; once a search has run to the end without finding one, no later quote
// of that kind can match either, which keeps a line full of stray quotes linear.
class QuoteFinder {
 public:
  explicit QuoteFinder(std::string_view text) : text_(text) {}

  size_t closingQuote(size_t open) {
    char quote = text_[open];
    bool& exhausted = quote == '"' ? noMoreDouble_ : noMoreSingle_;
    if (exhausted) return npos;
    for (size_t i = open + 1; i < text_.size(); i = nextCharacter(text_, i)) {
      if (text_[i] == quote) return i;
    }
    exhausted = true;
    return npos;
  }

 private:
  std::string_view text_;
  bool noMoreDouble_ = false;
  bool noMoreSingle_ = false;
};

// Cuts `text` at `separator` outside quoted parts and hands each piece, trimmed of white space,
// to emit(piece), which returns false to stop. With comments, ';' and "//" end the text. The
// trimming is tracked during the scan, so a two-byte character is never cut by it.
template <bool kComments, typename Emit>
void scanPieces(std::string_view text, char separator, Emit&& emit) {
  size_t first = npos;  // start of the piece's first non-white character
  size_t end = 0;       // end of its last non-white character
  auto flush = [&] {
    std::string_view piece = first == npos ? std::string_view() : text.substr(first, end - first);
    first = npos;
    return emit(piece);
  };
  QuoteFinder quotes(text);
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      size_t close = quotes.closingQuote(i);
      if (close != npos) {
        if (first == npos) first = i;
        end = close + 1;
        i = close + 1;
        continue;
      }
    } else if (c == separator) {
      if (!flush()) return;
      ++i;
      continue;
    } else if (kComments && (c == ';' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/'))) {
      break;
    }
    size_t next = nextCharacter(text, i);
    if (!isWhite(static_cast<unsigned char>(c))) {
      if (first == npos) first = i;
      end = next;
    }
    i = next;
  }
  flush();
}

// The position of the ')' that closes the first '(' at or after `from`, or npos.
size_t matchingParenthesis(std::string_view s, size_t from) {
  int depth = 0;
  for (size_t i = from; i < s.size(); i = nextCharacter(s, i)) {
    char c = s[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      if (--depth == 0) return i;
    }
  }
  return npos;
}

void noteDeclaredName(std::string_view name, std::string_view argument, DeclaredNames& found) {
  if (name == "defsub") {
    found.userCommands.push_back(crc32_hash(trimWhiteSpace(argument)));
  } else if ((name == "funcLua" || name == "funcSqu") && !argument.empty()) {
    scanPieces<false>(argument, ',', [&found](std::string_view first) {
      found.scriptFunctions.push_back(crc32_hash(first));
      return false;
    });
  }
}

// Appends the statements of one segment (non-empty, trimmed) to out.
void parseSegment(std::string_view seg, TokenList& out, DeclaredNames* found) {
  size_t p = 0;
  bool firstStatement = true;
  for (;;) {
    size_t nameStart = p;
    if (firstStatement && p < seg.size()) p = nextCharacter(seg, p);
    firstStatement = false;
    while (p < seg.size() && isNameCharacter(byteAt(seg, p))) ++p;
    std::string_view name = seg.substr(nameStart, p - nameStart);
    out.emplace_back(name);

    if (name == "if" || name == "elseif") {
      size_t close = matchingParenthesis(seg, p);
      if (close == npos) {
        out.emplace_back();
        if (p < seg.size()) p = nextCharacter(seg, p);
      } else {
        out.emplace_back(seg.substr(p, close + 1 - p));
        // The byte after ')' is swallowed whatever it is: scripts put a blank there.
        p = close + 1;
        if (p < seg.size()) p = nextCharacter(seg, p);
      }
    } else if (name == "else") {
      out.emplace_back();
      if (p < seg.size()) p = nextCharacter(seg, p);
    } else {
      std::string_view argument = seg.substr(p);
      if (found != nullptr) noteDeclaredName(name, argument, *found);
      out.emplace_back(argument);
      return;
    }
    while (p < seg.size() && isBlank(byteAt(seg, p))) ++p;
    if (p >= seg.size()) return;
  }
}

}  // namespace

void parseLine(std::string_view line, TokenList& out, DeclaredNames* found) {
  if (classifyLine(line) != LineClass::Code) {
    out.emplace_back(line);
    return;
  }
  // Most code lines hold one to two statements: one allocation for the pairs.
  out.reserve(out.size() + 4);
  scanPieces<true>(line, ':', [&out, found](std::string_view segment) {
    if (!segment.empty()) parseSegment(segment, out, found);
    return true;
  });
}

std::vector<std::string> splitArguments(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  scanPieces<false>(text, separator, [&pieces](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  });
  return pieces;
}

std::string_view trimWhiteSpace(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && isWhite(byteAt(s, b))) ++b;
  while (e > b && isWhite(byteAt(s, e - 1))) --e;
  return s.substr(b, e - b);
}

}  // namespace tsumugi::script
