// The regular-expression operations behind the "regexp_" commands: match (m/re/flags),
// substitute (s/re/replacement/flags), translate (tr/from/to/flags) and split (m/re/); each
// call compiles its pattern and releases it before returning. Patterns use the Perl syntax
// scripts write; the delimiter is any ASCII punctuation mark. Matching runs on PCRE2 over the
// text's characters: Shift_JIS text (0xA1..0xDF one-byte half-width katakana) is mapped
// character by character onto code points, run through PCRE2 in UTF mode, and every position
// and piece is mapped back to the original bytes, so a match never starts or ends inside a
// double-byte character. Bytes without a Unicode mapping survive the round trip unchanged.
// Pure functions: any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tsumugi::script {

struct RegexMatch {
  bool found = false;
  int position = 0;  // byte offset of the first match
  int count = 0;     // 1, or with the g flag the number of matches in the text
  std::string matched;
};

struct RegexOutput {
  int count = 0;  // substitutions made (s///) or characters translated (tr///)
  std::string text;
};

Result<RegexMatch> regexMatch(std::string_view text, std::string_view pattern);
Result<RegexOutput> regexSubstitute(std::string_view text, std::string_view pattern);
Result<RegexOutput> regexTranslate(std::string_view text, std::string_view pattern);
Result<std::vector<std::string>> regexSplit(std::string_view text, std::string_view pattern);

// Shift_JIS lead bytes as the regular-expression layer reads them.
constexpr bool isShiftJisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace tsumugi::script
