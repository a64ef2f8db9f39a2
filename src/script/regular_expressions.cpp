/*
 * Runs Perl-style match, substitute, translate and split over Shift_JIS engine text. Each public
 * call splits the pattern on its delimiter and compiles the expression into fresh PCRE2 objects.
 * It maps the subject to UTF-8 with a table from every UTF-8 byte back to engine offsets, and
 * walks matches through forEachMatch. Every result is cut from the original bytes through that
 * table. Translation does not use PCRE2: it compares characters as one- or two-byte codes.
 */
#include "script/regular_expressions.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>

#include "platform/text_edge.h"
#include "resources/code_pages.h"

namespace tsumugi::script {
namespace {

// Characters that have no code point of their own (bytes outside the code page, lone lead
// bytes, the second of two codes with the same code point) are kept in plane 15's private use
// area, keyed by their bytes. Results are cut from the original bytes through the offset map.
constexpr char32_t kRawBase = 0xF0000;

// Backtracking and memory bounds for one match, so a hostile pattern fails instead of hanging.
constexpr uint32_t kMatchLimit = 5'000'000;
// pcre2_set_heap_limit counts kibibytes, so one match may use up to 32 MiB of heap.
constexpr uint32_t kHeapLimitKiB = 32 * 1024;

// ---------------------------------------------------------------------------------------------
// Shift_JIS text <-> code points

size_t charLength(std::string_view text, size_t i) {
  // A lead byte that is the text's last byte has no partner and counts as one byte.
  return (isShiftJisLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
}

// Maps one character to the code point PCRE2 sees. A Unicode mapping is used only if it maps back
// to the very same bytes, so two byte sequences never share a code point and a pattern character
// matches exactly the bytes it was written as. Surrogate values are refused because UTF-8 cannot
// hold them.
char32_t codePointOf(std::string_view text, size_t i, size_t length) {
  const CodePageTables& t = cp932Tables();
  auto lead = static_cast<unsigned char>(text[i]);
  if (length == 1) {
    if (lead < 0x80) return lead;
    uint16_t u = t.singleToUnicode[lead];
    if (u != 0 && t.unicodeToCodePage[u] == lead) return u;
    return kRawBase + lead;
  }
  uint16_t code = static_cast<uint16_t>(lead << 8 | static_cast<unsigned char>(text[i + 1]));
  uint16_t u = t.doubleToUnicode[code];
  if (u != 0 && (u < 0xD800 || u > 0xDFFF) && t.unicodeToCodePage[u] == code) return u;
  return kRawBase + code;
}

// The largest input here is kRawBase + 0xFFFF, so the four-byte branch is the longest needed.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Engine text as UTF-8, with the engine offset of every UTF-8 byte (and of the end).
struct MappedText {
  std::string utf8;
  std::vector<uint32_t> engineOffset;
};

// One offset is pushed per UTF-8 byte, each holding the start of the engine character it came
// from. Example: "a" followed by a double-byte character whose code point takes three UTF-8 bytes
// gives 4 UTF-8 bytes and engineOffset [0, 1, 1, 1, 3], the last entry being the end.
MappedText mapText(std::string_view text) {
  MappedText m;
  m.utf8.reserve(text.size() * 3 / 2);
  m.engineOffset.reserve(text.size() * 3 / 2 + 1);
  for (size_t i = 0; i < text.size();) {
    size_t n = charLength(text, i);
    size_t before = m.utf8.size();
    appendUtf8(m.utf8, codePointOf(text, i, n));
    m.engineOffset.insert(m.engineOffset.end(), m.utf8.size() - before, static_cast<uint32_t>(i));
    i += n;
  }
  m.engineOffset.push_back(static_cast<uint32_t>(text.size()));
  return m;
}

// The same conversion without the offset table, used for the expression so that pattern and
// subject map characters identically.
std::string toUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 2);
  for (size_t i = 0; i < text.size();) {
    size_t n = charLength(text, i);
    appendUtf8(out, codePointOf(text, i, n));
    i += n;
  }
  return out;
}

// Called only at character starts of the subject built by appendUtf8, so the byte always begins a
// sequence.
size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// ---------------------------------------------------------------------------------------------
// Pattern text: m/re/flags, s/re/replacement/flags, tr/from/to/flags

Error patternError(std::string_view pattern, std::string_view why) {
  return Error{platform::engineText(u8"正規表現が不正です: ") + std::string(pattern) + " (" +
               std::string(why) + ")"};
}

struct PatternParts {
  std::vector<std::string> parts;  // raw text of each part, escapes kept
  std::string flags;
};

// Printable ASCII other than space, backslash, digits and letters can delimit a pattern.
bool isDelimiter(char c) {
  auto b = static_cast<unsigned char>(c);
  return b > 0x20 && b < 0x7F && c != '\\' && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') &&
         !(c >= 'A' && c <= 'Z');
}

// Reads partCount parts after the prefix, each ended by the same delimiter; everything after the
// last one is the flags. A backslash is copied together with the character after it, and
// double-byte characters are copied whole. Neither an escaped delimiter nor a second byte equal to
// the delimiter ends a part. Example: s/a\/b/c/g gives parts a\/b and c with flags g.
Result<PatternParts> splitPattern(std::string_view pattern, std::string_view prefix,
                                  size_t partCount) {
  size_t i = prefix.size();
  if (i >= pattern.size() || !isDelimiter(pattern[i])) {
    return patternError(pattern, "no delimiter");
  }
  char delimiter = pattern[i++];
  PatternParts out;
  for (size_t k = 0; k < partCount; ++k) {
    std::string part;
    bool closed = false;
    while (i < pattern.size()) {
      char c = pattern[i];
      if (c == delimiter) {
        ++i;
        closed = true;
        break;
      }
      size_t n = charLength(pattern, i);
      if (c == '\\' && i + 1 < pattern.size()) n = 1 + charLength(pattern, i + 1);
      part.append(pattern.substr(i, n));
      i += n;
    }
    if (!closed) return patternError(pattern, "unterminated");
    out.parts.push_back(std::move(part));
  }
  out.flags = std::string(pattern.substr(i));
  return out;
}

// The kind of pattern and its parts; a match may be written m/re/ or /re/.
Result<PatternParts> parseMatchPattern(std::string_view pattern) {
  // Without a leading 'm' the first character must itself be the delimiter.
  if (!pattern.empty() && pattern[0] == 'm') return splitPattern(pattern, "m", 1);
  return splitPattern(pattern, "", 1);
}

// Owns the PCRE2 objects of one compiled pattern. The destructor frees them even when compilation
// stopped halfway; global records the g flag.
struct Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  bool global = false;
  ~Compiled() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

Result<std::unique_ptr<Compiled>> compileRegex(std::string_view pattern, const std::string& re,
                                               const std::string& flags) {
  // PCRE2_NO_UTF_CHECK relies on toUtf8 and mapText producing valid UTF-8: no surrogates, and no
  // code point above kRawBase + 0xFFFF.
  uint32_t options = PCRE2_UTF | PCRE2_NO_UTF_CHECK;
  auto compiled = std::make_unique<Compiled>();
  for (char f : flags) {
    switch (f) {
      case 'i':
        options |= PCRE2_CASELESS;
        break;
      case 'm':
        options |= PCRE2_MULTILINE;
        break;
      case 's':
        options |= PCRE2_DOTALL;
        break;
      case 'x':
        options |= PCRE2_EXTENDED;
        break;
      case 'g':
        compiled->global = true;
        break;
      case 'k':  // Shift_JIS text: always the case here
      case 'o':  // compile once: every call compiles anyway
        break;
      default:
        return patternError(pattern, std::string("unknown flag ") + f);
    }
  }
  std::string utf8 = toUtf8(re);
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(), options,
                                 &errorCode, &errorOffset, nullptr);
  if (compiled->code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(errorCode, buffer, sizeof buffer);
    return patternError(pattern, reinterpret_cast<const char*>(buffer));
  }
  // Match data sized from the pattern holds one pair for the whole match and one for each capture
  // group, which is the pair count the callbacks receive.
  compiled->data = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
  compiled->context = pcre2_match_context_create(nullptr);
  if (compiled->data == nullptr || compiled->context == nullptr) {
    return patternError(pattern, "out of memory");
  }
  pcre2_set_match_limit(compiled->context, kMatchLimit);
  pcre2_set_heap_limit(compiled->context, kHeapLimitKiB);
  return compiled;
}

// One match at or after `from`; 1 found, 0 none, an error otherwise.
// A match pattern (m/re/flags or /re/flags) compiled.
Result<std::unique_ptr<Compiled>> compileMatchPattern(std::string_view pattern) {
  Result<PatternParts> parts = parseMatchPattern(pattern);
  if (!parts) return Error{parts.error()};
  return compileRegex(pattern, parts->parts[0], parts->flags);
}

// Hitting a match limit and other PCRE2 failures become pattern errors carrying PCRE2's message.
Result<bool> matchAt(const Compiled& c, std::string_view pattern, const std::string& subject,
                     size_t from, uint32_t options) {
  int rc = pcre2_match(c.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                       options | PCRE2_NO_UTF_CHECK, c.data, c.context);
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(rc, buffer, sizeof buffer);
  return patternError(pattern, reinterpret_cast<const char*>(buffer));
}

// Walks the successive non-overlapping matches of the pattern, Perl style: after an empty
// match the next one may not be empty at the same place, so the search moves on one character.
template <typename Visit>
Result<void> forEachMatch(const Compiled& c, std::string_view pattern, const std::string& subject,
                          bool all, Visit visit) {
  size_t from = 0;
  uint32_t options = 0;
  while (from <= subject.size()) {
    Result<bool> found = matchAt(c, pattern, subject, from, options);
    if (!found) return Error{found.error()};
    if (!*found) {
      // A normal search that finds nothing means there are no further matches.
      if (options == 0) break;
      // No non-empty match here: step over one character and search normally.
      options = 0;
      if (from >= subject.size()) break;
      from += utf8Length(static_cast<unsigned char>(subject[from]));
      continue;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.data);
    if (ov[0] > ov[1]) break;  // \K games; stop rather than loop
    visit(ov, pcre2_get_ovector_count(c.data));
    // Without all, only the first match is visited.
    if (!all) break;
    from = ov[1];
    // After an empty match the next search is anchored at the same offset and must be non-empty.
    // After a non-empty match it starts normally at the match's end.
    options = ov[0] == ov[1] ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
  }
  return success();
}

// A replacement template: literal UTF-8 pieces and group references.
struct TemplatePiece {
  std::string literal;
  int group = -1;
};

// Parses the replacement once into pieces, copying literal text from the pattern's bytes. \0 to
// \9, $& and $n name groups. An escape of any other character keeps its backslash unless that
// character is the delimiter, a backslash or '$'.
std::vector<TemplatePiece> parseTemplate(std::string_view replacement, char delimiter) {
  std::vector<TemplatePiece> pieces;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) pieces.push_back({std::move(literal), -1});
    literal.clear();
  };
  auto group = [&](int g) {
    flush();
    pieces.push_back({{}, g});
  };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; i < replacement.size();) {
    char c = replacement[i];
    if (c == '\\' && i + 1 < replacement.size()) {
      char e = replacement[i + 1];
      if (isDigit(e)) {
        group(e - '0');
        i += 2;
        continue;
      }
      switch (e) {
        case 'n':
          literal.push_back('\n');
          break;
        case 't':
          literal.push_back('\t');
          break;
        case 'r':
          literal.push_back('\r');
          break;
        default:
          if (e != delimiter && e != '\\' && e != '$') literal.push_back('\\');
          // A double-byte character after the backslash is copied whole, and i then also moves
          // past its extra byte.
          literal.append(replacement.substr(i + 1, charLength(replacement, i + 1)));
          i += charLength(replacement, i + 1) - 1;
      }
      i += 2;
      continue;
    }
    // A '$' followed by anything else, or at the end, stays literal.
    if (c == '$' && i + 1 < replacement.size()) {
      char e = replacement[i + 1];
      if (e == '&') {
        group(0);
        i += 2;
        continue;
      }
      // At most two digits are read, so $123 is group 12 followed by a literal 3.
      if (isDigit(e)) {
        int g = e - '0';
        i += 2;
        if (i < replacement.size() && isDigit(replacement[i]))
          g = g * 10 + (replacement[i++] - '0');
        group(g);
        continue;
      }
      // ${n} takes one to three digits: close - i counts '$', '{' and the digits, so at most 5
      // leaves three digits. Example: ${12} is group 12.
      if (e == '{') {
        size_t close = replacement.find('}', i + 2);
        if (close != std::string_view::npos && close > i + 2 && close - i <= 5 &&
            std::all_of(replacement.begin() + static_cast<ptrdiff_t>(i + 2),
                        replacement.begin() + static_cast<ptrdiff_t>(close), isDigit)) {
          int g = 0;
          for (size_t k = i + 2; k < close; ++k) g = g * 10 + (replacement[k] - '0');
          group(g);
          i = close + 1;
          continue;
        }
      }
    }
    size_t n = charLength(replacement, i);
    literal.append(replacement.substr(i, n));
    i += n;
  }
  flush();
  return pieces;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Result<RegexMatch> regexMatch(std::string_view text, std::string_view pattern) {
  // Position and matched text come from the first match only; with the g flag, count still grows
  // for every later match.
  auto compiled = compileMatchPattern(pattern);
  if (!compiled) return Error{compiled.error()};
  const Compiled& c = **compiled;
  MappedText subject = mapText(text);
  RegexMatch result;
  Result<void> walked =
      forEachMatch(c, pattern, subject.utf8, c.global, [&](const PCRE2_SIZE* ov, uint32_t) {
        if (result.count++ == 0) {
          result.found = true;
          uint32_t start = subject.engineOffset[ov[0]];
          uint32_t end = subject.engineOffset[ov[1]];
          result.position = static_cast<int>(start);
          result.matched = std::string(text.substr(start, end - start));
        }
      });
  if (!walked) return Error{walked.error()};
  return result;
}

// The byte after 's' is the delimiter, already checked by splitPattern. It is passed on so that
// escaped delimiters in the replacement lose their backslash.
Result<RegexOutput> regexSubstitute(std::string_view text, std::string_view pattern) {
  if (pattern.empty() || pattern[0] != 's') return patternError(pattern, "not s///");
  Result<PatternParts> parts = splitPattern(pattern, "s", 2);
  if (!parts) return Error{parts.error()};
  auto compiled = compileRegex(pattern, parts->parts[0], parts->flags);
  if (!compiled) return Error{compiled.error()};
  const Compiled& c = **compiled;
  std::vector<TemplatePiece> pieces = parseTemplate(parts->parts[1], pattern[1]);
  MappedText subject = mapText(text);
  RegexOutput out;
  auto slice = [&](size_t a, size_t b) {
    uint32_t ea = subject.engineOffset[a];
    return text.substr(ea, subject.engineOffset[b] - ea);
  };
  size_t copied = 0;  // UTF-8 offset up to which the subject is in the output
  Result<void> walked =
      forEachMatch(c, pattern, subject.utf8, c.global, [&](const PCRE2_SIZE* ov, uint32_t pairs) {
        ++out.count;
        // Each match first appends the unmatched stretch before it, then the template. A group
        // past the pattern's groups, or one that took no part, adds nothing. Example: s/(a)/[$1]/
        // on cab gives c[a]b with count 1.
        out.text.append(slice(copied, ov[0]));
        for (const TemplatePiece& p : pieces) {
          if (p.group < 0) {
            out.text.append(p.literal);
          } else if (static_cast<uint32_t>(p.group) < pairs && ov[2 * p.group] != PCRE2_UNSET) {
            out.text.append(slice(ov[2 * p.group], ov[2 * p.group + 1]));
          }
        }
        copied = ov[1];
      });
  if (!walked) return Error{walked.error()};
  // The text after the last match, or all of it when nothing matched.
  out.text.append(slice(copied, subject.utf8.size()));
  return out;
}

namespace {

// A transliteration list: its characters as codes (one byte, or lead << 8 | trail).
Result<std::vector<uint32_t>> expandList(std::string_view pattern, std::string_view list) {
  // \n, \t and \r name control characters, an escaped double-byte character is taken whole, and \-
  // is a literal dash. literalDash marks the entries that are not range operators.
  std::vector<uint32_t> codes;
  std::vector<bool> literalDash;
  for (size_t i = 0; i < list.size();) {
    uint32_t code;
    bool escapedDash = false;
    if (list[i] == '\\' && i + 1 < list.size()) {
      char e = list[i + 1];
      size_t n = charLength(list, i + 1);
      if (e == 'n') {
        code = '\n';
      } else if (e == 't') {
        code = '\t';
      } else if (e == 'r') {
        code = '\r';
      } else if (n == 2) {
        code = static_cast<uint32_t>(static_cast<unsigned char>(e) << 8 |
                                     static_cast<unsigned char>(list[i + 2]));
      } else {
        code = static_cast<unsigned char>(e);
        escapedDash = e == '-';
      }
      i += 1 + n;
    } else if (charLength(list, i) == 2) {
      code = static_cast<uint32_t>(static_cast<unsigned char>(list[i]) << 8 |
                                   static_cast<unsigned char>(list[i + 1]));
      i += 2;
    } else {
      code = static_cast<unsigned char>(list[i]);
      i += 1;
    }
    codes.push_back(code);
    literalDash.push_back(escapedDash || code != '-');
  }
  // Ranges: a '-' between two characters.
  std::vector<uint32_t> out;
  // An unescaped '-' with entries on both sides makes a range starting from the entry emitted just
  // before it, which may be the end of an earlier range. Example: a-c gives a, b, c; a leading or
  // trailing '-' stays literal. Codes are compared numerically, so a range may run from one-byte
  // into two-byte codes.
  for (size_t k = 0; k < codes.size(); ++k) {
    if (!literalDash[k] && k > 0 && k + 1 < codes.size() && !out.empty()) {
      uint32_t first = out.back();
      uint32_t last = codes[k + 1];
      if (last < first) return patternError(pattern, "reversed range");
      if (last - first > 0xFFFF) return patternError(pattern, "range too large");
      for (uint32_t c = first + 1; c <= last; ++c) out.push_back(c);
      ++k;
      continue;
    }
    out.push_back(codes[k]);
  }
  return out;
}

// Writes a code back as engine bytes: two bytes, lead first, when it is 0x100 or more.
void appendCode(std::string& out, uint32_t code) {
  if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

}  // namespace

// Accepts tr or y, with flags c (complement), d (delete), s (squeeze) and k (ignored).
Result<RegexOutput> regexTranslate(std::string_view text, std::string_view pattern) {
  Result<PatternParts> parts = pattern.starts_with("tr")  ? splitPattern(pattern, "tr", 2)
                               : pattern.starts_with("y") ? splitPattern(pattern, "y", 2)
                                                          : patternError(pattern, "not tr///");
  if (!parts) return Error{parts.error()};
  bool complement = false;
  bool remove = false;
  bool squeeze = false;
  for (char f : parts->flags) {
    if (f == 'c') {
      complement = true;
    } else if (f == 'd') {
      remove = true;
    } else if (f == 's') {
      squeeze = true;
    } else if (f != 'k') {
      return patternError(pattern, std::string("unknown flag ") + f);
    }
  }
  auto from = expandList(pattern, parts->parts[0]);
  if (!from) return Error{from.error()};
  auto to = expandList(pattern, parts->parts[1]);
  if (!to) return Error{to.error()};
  // An empty replacement list without d counts characters and leaves them unchanged. It becomes
  // the search list, or stays empty with c, in which case each complemented character is kept.
  if (to->empty() && !remove) *to = complement ? std::vector<uint32_t>{} : *from;

  RegexOutput out;
  out.text.reserve(text.size());
  bool lastTranslated = false;
  uint32_t lastCode = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = charLength(text, i);
    uint32_t code = n == 2 ? static_cast<uint32_t>(static_cast<unsigned char>(text[i]) << 8 |
                                                   static_cast<unsigned char>(text[i + 1]))
                           : static_cast<unsigned char>(text[i]);
    i += n;
    auto at = std::find(from->begin(), from->end(), code);
    bool hit = complement ? at == from->end() : at != from->end();
    if (!hit) {
      appendCode(out.text, code);
      lastTranslated = false;
      continue;
    }
    // The count includes characters that squeezing or deleting then drops.
    ++out.count;
    uint32_t result = code;
    // Complemented characters all take the last replacement entry, or are deleted with d when
    // there is none.
    if (complement) {
      if (!to->empty()) {
        result = to->back();
      } else if (remove) {
        continue;
      }
    } else {
      // Search entries past the end of the replacement list are deleted with d and otherwise take
      // its last entry. Example: tr/a-c/x/ on abcd gives xxxd with count 3.
      auto index = static_cast<size_t>(at - from->begin());
      if (index < to->size()) {
        result = (*to)[index];
      } else if (remove) {
        continue;
      } else {
        result = to->back();
      }
    }
    // Squeezing drops a translated result equal to the one just written; with s the example above
    // gives xd.
    if (squeeze && lastTranslated && lastCode == result) continue;
    appendCode(out.text, result);
    lastTranslated = true;
    lastCode = result;
  }
  return out;
}

// Splits on every match, with or without the g flag. Each capture group of a separating match
// becomes a piece of its own, empty when the group took no part.
Result<std::vector<std::string>> regexSplit(std::string_view text, std::string_view pattern) {
  auto compiled = compileMatchPattern(pattern);
  if (!compiled) return Error{compiled.error()};
  const Compiled& c = **compiled;
  MappedText subject = mapText(text);
  std::vector<std::string> pieces;
  size_t start = 0;  // UTF-8 offset where the current piece begins
  auto engineSlice = [&](size_t a, size_t b) {
    uint32_t ea = subject.engineOffset[a];
    return std::string(text.substr(ea, subject.engineOffset[b] - ea));
  };
  Result<void> walked =
      forEachMatch(c, pattern, subject.utf8, true, [&](const PCRE2_SIZE* ov, uint32_t pairs) {
        // An empty match never splits off an empty piece at the start or the end.
        if (ov[0] == ov[1] && (ov[0] == 0 || ov[0] >= subject.utf8.size() || ov[0] == start)) {
          return;
        }
        pieces.push_back(engineSlice(start, ov[0]));
        for (uint32_t g = 1; g < pairs; ++g) {
          pieces.push_back(ov[2 * g] == PCRE2_UNSET ? std::string()
                                                    : engineSlice(ov[2 * g], ov[2 * g + 1]));
        }
        start = ov[1];
      });
  if (!walked) return Error{walked.error()};
  // The tail is added and then trailing empty pieces are removed. Example: /,/ over a,b,, gives a
  // and b.
  pieces.push_back(engineSlice(start, subject.utf8.size()));
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

}  // namespace tsumugi::script
