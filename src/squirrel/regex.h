// The regular expressions of the string library's `regexp` class: a pattern compiler and a
// backtracking matcher over bytes. The syntax is the language reference's: `\` quoting, `^`
// and `$` (start and end of the searched text), `.`, `|`, `(…)` capturing and `(?:…)`
// grouping, classes `[…]` and `[^…]` with ranges, the greedy repeats `*`, `+`, `?`, `{n}`,
// `{n,}`, `{n,m}`, the escapes \t \n \r \f and the predefined classes \w \W \s \S \d \D \x \X
// \c \C \p \P \l \u \a \A, the boundaries \b \B (between a space and a non-space, as the language
// defines them) and the balanced match \m<open><close>. Matching is bounded in steps and memory,
// so no pattern can hang or exhaust the machine. Owned by the squirrel library; an object is
// used by one thread at a time.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::squirrel {

class Regex {
 public:
  // A half-open byte range of the text; begin < 0 for a group that took no part.
  struct Span {
    int begin = -1;
    int end = -1;
  };

  // Compiles a pattern; null with the reason in `error` when it is not valid.
  static std::unique_ptr<Regex> compile(std::string_view pattern, std::string& error);

  // The first match that starts at or after `start`; `^` stands for `start`. spans[0] is the
  // whole match, spans[k] the k-th capturing group. False when there is none.
  // Throws RegexLimit when the search runs out of its step budget.
  bool search(std::string_view text, int start, std::vector<Span>& spans) const;
  // True when the whole text matches.
  bool matchWhole(std::string_view text) const;
  // Number of spans a match gives: the whole match and each capturing group.
  int spanCount() const { return groups_ + 1; }

  struct Instr {
    enum Op : uint8_t {
      kSet,
      kAny,
      kSplit,
      kJmp,
      kSave,
      kBol,
      kEol,
      kWord,
      kNotWord,
      kBalanced,
      kMark,
      kProgress,
      kMatch
    };
    Op op;
    int x = 0;     // jump target, save slot, mark register or opening byte
    int y = 0;     // second target of a split or closing byte
    int set = -1;  // index into sets_
  };

 private:
  bool run(std::string_view text, int begin, int at, bool whole, std::vector<int>& slots,
           uint64_t& steps) const;

  std::vector<Instr> program_;
  std::vector<std::bitset<256>> sets_;
  int groups_ = 0;
  int marks_ = 0;
};

// Raised by a search that takes more steps than any sensible pattern needs.
struct RegexLimit {};

}  // namespace tsumugi::squirrel
