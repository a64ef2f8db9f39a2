/*
 * Compiles a pattern into a program for a small backtracking machine and runs it over bytes. The
 * Parser turns the pattern into a Node tree and stores every byte class it meets in the Regex's
 * set table. CodeGen then flattens the tree into Instr values, where alternation and optional
 * repeats become kSplit choices. run executes the program from one starting position, keeping a
 * stack of pending choices and of slot values to restore. search tries each start position in turn
 * and shares one step budget across all of them, while matchWhole runs once and requires the match
 * to end at the text's end.
 */
#include "squirrel/regex.h"

#include <cctype>

namespace tsumugi::squirrel {
namespace {

// Limits that bound work: how deeply groups may nest, the largest `{n,m}` count, the number of
// instructions, the steps of one search, and the size of the backtrack stack.
constexpr int kMaxNesting = 200;
constexpr int kMaxRepeat = 1000;
constexpr size_t kMaxProgram = 100000;
constexpr uint64_t kMaxSteps = 20000000;
constexpr size_t kMaxBacktrack = 1 << 20;

// A parse-tree node. A kGroup or kRepeat node has exactly one kid, a kAlt node has two or more,
// and a kConcat node has any number, so an empty kConcat matches the empty string.
struct Node {
  enum Kind { kSet, kAny, kBol, kEol, kWord, kNotWord, kBalanced, kGroup, kAlt, kConcat, kRepeat };
  Kind kind;
  // Index into the Regex's set table, used only by kSet nodes.
  int set = -1;
  unsigned char open = 0, close = 0;  // the pair a balanced match takes
  int group = -1;                     // capture number for a group, -1 for (?:…)
  int min = 0;
  int max = 0;  // -1: no limit
  std::vector<std::unique_ptr<Node>> kids;
  explicit Node(Kind k) : kind(k) {}
};

// Thrown by the parser and the generator, and turned into compile's error string.
struct Failure {
  std::string message;
};

bool isWordByte(unsigned char c) {
  return std::isalnum(c) != 0 || c == '_';
}

// The word boundary of the language's regular expressions, defined by spaces rather than word
// characters and looking at the byte at `pos` and the one after it: a boundary is at the start
// of the search before a non-space, at the end after a non-space, at a non-space followed by a
// space (or the end), and at a space followed by a non-space.
bool spaceBoundary(std::string_view text, int begin, int pos) {
  const int n = static_cast<int>(text.size());
  auto space = [&](int p) {
    return p >= 0 && p < n && std::isspace(static_cast<unsigned char>(text[p])) != 0;
  };
  if (pos == begin && !space(pos)) return true;
  if (pos == n && pos > 0 && !space(pos - 1)) return true;
  if (pos < n) return space(pos) != space(pos + 1);
  return false;
}

// The predefined class of an escape letter, if it is one.
bool predefinedClass(char letter, std::bitset<256>& out) {
  int (*test)(int) = nullptr;
  const bool negate = std::isupper(static_cast<unsigned char>(letter)) != 0;
  switch (letter) {
    case 'w':
    case 'W':
      for (int c = 0; c < 128; ++c) out[c] = isWordByte(static_cast<unsigned char>(c));
      if (negate) out.flip();
      return true;
    case 's':
    case 'S':
      test = std::isspace;
      break;
    case 'd':
    case 'D':
      test = std::isdigit;
      break;
    case 'x':
    case 'X':
      test = std::isxdigit;
      break;
    case 'c':
    case 'C':
      test = std::iscntrl;
      break;
    case 'p':
    case 'P':
      test = std::ispunct;
      break;
    case 'l':
      test = std::islower;
      break;
    case 'u':
      test = std::isupper;
      break;
    case 'a':
    case 'A':
      test = std::isalpha;
      break;
    default:
      return false;
  }
  for (int c = 0; c < 128; ++c) out[c] = test(c) != 0;
  if (negate) out.flip();
  return true;
}

// Maps the control escapes to their bytes and returns any other letter unchanged, so `\.` or `\\`
// match the character itself.
char escapedByte(char letter) {
  switch (letter) {
    case 't':
      return '\t';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 'f':
      return '\f';
    case 'v':
      return '\v';
    default:
      return letter;
  }
}

class Parser {
 public:
  Parser(std::string_view p, std::vector<std::bitset<256>>& sets) : p_(p), sets_(sets) {}

  // A `)` that alternation() did not consume can only come from an unmatched close paren. That is
  // why a leftover `)` gets its own message.
  std::unique_ptr<Node> parse() {
    auto n = alternation();
    if (pos_ < p_.size()) fail(p_[pos_] == ')' ? "unbalanced ')'" : "unexpected character");
    return n;
  }
  int groups() const { return groups_; }

 private:
  [[noreturn]] void fail(const char* why) {
    throw Failure{std::string(why) + " at " + std::to_string(pos_)};
  }
  bool more() const { return pos_ < p_.size(); }
  char peek() const { return p_[pos_]; }

  int addSet(const std::bitset<256>& s) {
    sets_.push_back(s);
    return static_cast<int>(sets_.size()) - 1;
  }
  std::unique_ptr<Node> setNode(const std::bitset<256>& s) {
    auto n = std::make_unique<Node>(Node::kSet);
    n->set = addSet(s);
    return n;
  }

  std::unique_ptr<Node> alternation() {
    // Depth is counted once per alternation, which means once per nested group level. This keeps
    // recursion bounded by kMaxNesting.
    if (++depth_ > kMaxNesting) fail("expression nested too deeply");
    auto first = sequence();
    if (!more() || peek() != '|') {
      --depth_;
      return first;
    }
    auto alt = std::make_unique<Node>(Node::kAlt);
    alt->kids.push_back(std::move(first));
    while (more() && peek() == '|') {
      ++pos_;
      alt->kids.push_back(sequence());
    }
    --depth_;
    return alt;
  }

  std::unique_ptr<Node> sequence() {
    auto seq = std::make_unique<Node>(Node::kConcat);
    // Stops at `|` or `)` without consuming it, so the caller decides what it means.
    while (more() && peek() != '|' && peek() != ')') {
      auto atom = this->atom();
      atom = repeats(std::move(atom));
      seq->kids.push_back(std::move(atom));
    }
    return seq;
  }

  // Accumulates digits and fails as soon as the value passes kMaxRepeat. For example, "1001" fails
  // at its last digit, and the check also keeps the value from overflowing.
  int number() {
    if (!more() || !std::isdigit(static_cast<unsigned char>(peek()))) fail("number expected");
    int n = 0;
    while (more() && std::isdigit(static_cast<unsigned char>(peek()))) {
      n = n * 10 + (peek() - '0');
      if (n > kMaxRepeat) fail("repeat count too large");
      ++pos_;
    }
    return n;
  }

  // Repeats are always greedy, and at most one may follow an atom. For example, `a*?` fails with
  // "repeat of a repeat". Also, `{,3}` fails with "number expected" because the minimum is
  // required.
  std::unique_ptr<Node> repeats(std::unique_ptr<Node> atom) {
    if (!more()) return atom;
    int min = 0, max = 0;
    switch (peek()) {
      case '*':
        min = 0, max = -1;
        ++pos_;
        break;
      case '+':
        min = 1, max = -1;
        ++pos_;
        break;
      case '?':
        min = 0, max = 1;
        ++pos_;
        break;
      case '{':
        ++pos_;
        min = number();
        max = min;
        if (more() && peek() == ',') {
          ++pos_;
          // `{n,}` means no upper limit, marked by -1.
          max = more() && peek() == '}' ? -1 : number();
        }
        if (!more() || peek() != '}') fail("'}' expected");
        ++pos_;
        if (max >= 0 && max < min) fail("bad repeat range");
        break;
      default:
        return atom;
    }
    if (atom->kind == Node::kBol || atom->kind == Node::kEol || atom->kind == Node::kWord ||
        atom->kind == Node::kNotWord) {
      fail("nothing to repeat");
    }
    if (more() && (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{'))
      fail("repeat of a repeat");
    auto r = std::make_unique<Node>(Node::kRepeat);
    r->min = min;
    r->max = max;
    r->kids.push_back(std::move(atom));
    return r;
  }

  std::unique_ptr<Node> atom() {
    char c = peek();
    ++pos_;
    switch (c) {
      case '(': {
        int group = -1;
        // `(?:` makes a group that does not capture. Capture numbers are assigned in order of
        // opening parens, starting at 1, because 0 is the whole match.
        if (pos_ + 1 < p_.size() && p_[pos_] == '?' && p_[pos_ + 1] == ':') {
          pos_ += 2;
        } else {
          group = ++groups_;
        }
        auto g = std::make_unique<Node>(Node::kGroup);
        g->group = group;
        g->kids.push_back(alternation());
        if (!more() || peek() != ')') fail("')' expected");
        ++pos_;
        return g;
      }
      case '[':
        return classNode();
      case '.':
        return std::make_unique<Node>(Node::kAny);
      case '^':
        return std::make_unique<Node>(Node::kBol);
      case '$':
        return std::make_unique<Node>(Node::kEol);
      case '*':
      case '+':
      case '?':
      case '{':
        // Steps back so the reported position points at the repeat character.
        --pos_;
        fail("nothing to repeat");
      case '\\': {
        if (!more()) fail("pattern ends with '\\'");
        char e = peek();
        ++pos_;
        if (e == 'b') return std::make_unique<Node>(Node::kWord);
        if (e == 'B') return std::make_unique<Node>(Node::kNotWord);
        if (e == 'm') {
          // `\m` takes the next two raw bytes as the open and close pair, without escape
          // processing.
          if (pos_ + 2 > p_.size()) fail("balanced chars expected");
          auto b = std::make_unique<Node>(Node::kBalanced);
          b->open = static_cast<unsigned char>(p_[pos_]);
          b->close = static_cast<unsigned char>(p_[pos_ + 1]);
          pos_ += 2;
          return b;
        }
        std::bitset<256> s;
        if (!predefinedClass(e, s)) s[static_cast<unsigned char>(escapedByte(e))] = true;
        return setNode(s);
      }
      default: {
        std::bitset<256> s;
        s[static_cast<unsigned char>(c)] = true;
        return setNode(s);
      }
    }
  }

  // A `]` right after `[` or `[^` is a literal. A `-` just before the closing `]` is a literal
  // too. A predefined class inside brackets is merged into the set and cannot be a range end.
  // Negation flips all 256 bits. For example, `[^a-c]` holds the other 253 byte values, including
  // those of 128 and above.
  std::unique_ptr<Node> classNode() {
    std::bitset<256> s;
    bool negate = false;
    if (more() && peek() == '^') {
      negate = true;
      ++pos_;
    }
    bool first = true;
    for (;;) {
      if (!more()) fail("']' expected");
      char c = peek();
      if (c == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      ++pos_;
      int low;
      if (c == '\\') {
        if (!more()) fail("pattern ends with '\\'");
        char e = peek();
        ++pos_;
        std::bitset<256> predefined;
        if (predefinedClass(e, predefined)) {
          s |= predefined;
          continue;
        }
        low = static_cast<unsigned char>(escapedByte(e));
      } else {
        low = static_cast<unsigned char>(c);
      }
      int high = low;
      if (pos_ + 1 < p_.size() && peek() == '-' && p_[pos_ + 1] != ']') {
        ++pos_;
        char h = peek();
        ++pos_;
        // The upper end of a range only accepts control escapes, not predefined classes.
        if (h == '\\') {
          if (!more()) fail("pattern ends with '\\'");
          h = escapedByte(peek());
          ++pos_;
        }
        high = static_cast<unsigned char>(h);
        if (high < low) fail("bad class range");
      }
      for (int k = low; k <= high; ++k) s[k] = true;
    }
    if (negate) s.flip();
    return setNode(s);
  }

  std::string_view p_;
  std::vector<std::bitset<256>>& sets_;
  size_t pos_ = 0;
  int groups_ = 0;
  int depth_ = 0;
};

class CodeGen {
 public:
  // `marks` counts the mark registers used by unbounded loops. Those registers live in the slots
  // after the capture slots.
  CodeGen(std::vector<Regex::Instr>& out, int& marks) : out_(out), marks_(marks) {}

  void emit(const Node& n) {
    switch (n.kind) {
      case Node::kSet:
        add({Regex::Instr::kSet, 0, 0, n.set});
        break;
      case Node::kAny:
        add({Regex::Instr::kAny});
        break;
      case Node::kBol:
        add({Regex::Instr::kBol});
        break;
      case Node::kEol:
        add({Regex::Instr::kEol});
        break;
      case Node::kWord:
        add({Regex::Instr::kWord});
        break;
      case Node::kNotWord:
        add({Regex::Instr::kNotWord});
        break;
      case Node::kBalanced:
        add({Regex::Instr::kBalanced, n.open, n.close});
        break;
      case Node::kConcat:
        for (const auto& k : n.kids) emit(*k);
        break;
      case Node::kGroup:
        // Group k writes slots 2k and 2k+1. If a repeat copies the group, each copy reuses those
        // same slots.
        if (n.group >= 0) add({Regex::Instr::kSave, 2 * n.group});
        emit(*n.kids[0]);
        if (n.group >= 0) add({Regex::Instr::kSave, 2 * n.group + 1});
        break;
      // For `a|b|c`, the code emits split(x→a, y→next) a jmp, then split(x→b, y→next) b jmp, then
      // c. Both jumps are patched to the end. Since x is tried first, earlier alternatives take
      // priority.
      case Node::kAlt: {
        std::vector<int> ends;
        for (size_t k = 0; k < n.kids.size(); ++k) {
          if (k + 1 < n.kids.size()) {
            int split = add({Regex::Instr::kSplit});
            out_[split].x = here();
            emit(*n.kids[k]);
            ends.push_back(add({Regex::Instr::kJmp}));
            out_[split].y = here();
          } else {
            emit(*n.kids[k]);
          }
        }
        for (int e : ends) out_[e].x = here();
        break;
      }
      case Node::kRepeat: {
        const Node& body = *n.kids[0];
        // The body is emitted once for each required turn. For example, `x{2,4}` becomes x x,
        // followed by two optional copies, each guarded by a split whose y goes past all of them.
        for (int k = 0; k < n.min; ++k) emit(body);
        if (n.max < 0) {
          // Each turn must consume something, so a body that can match nothing cannot loop.
          int mark = marks_++;
          // split x enters the body and y leaves the loop. Entering first makes the loop greedy.
          int loop = add({Regex::Instr::kSplit});
          out_[loop].x = here();
          add({Regex::Instr::kMark, mark});
          emit(body);
          add({Regex::Instr::kProgress, mark});
          add({Regex::Instr::kJmp, loop});
          out_[loop].y = here();
        } else {
          std::vector<int> splits;
          for (int k = n.min; k < n.max; ++k) {
            int split = add({Regex::Instr::kSplit});
            out_[split].x = here();
            splits.push_back(split);
            emit(body);
          }
          for (int s : splits) out_[s].y = here();
        }
        break;
      }
    }
  }

 private:
  int here() const { return static_cast<int>(out_.size()); }
  int add(Regex::Instr i) {
    // Copying bodies multiplies size. For example, `(a{1000}){1000}` would need a million
    // instructions, so it fails with this message.
    if (out_.size() >= kMaxProgram) throw Failure{"expression too large"};
    out_.push_back(i);
    return here() - 1;
  }
  std::vector<Regex::Instr>& out_;
  int& marks_;
};

}  // namespace

// The parser writes classes straight into the new object's set table. On failure the partly built
// object is dropped and null is returned.
std::unique_ptr<Regex> Regex::compile(std::string_view pattern, std::string& error) {
  auto r = std::unique_ptr<Regex>(new Regex());
  try {
    Parser parser(pattern, r->sets_);
    auto tree = parser.parse();
    r->groups_ = parser.groups();
    CodeGen gen(r->program_, r->marks_);
    // Wrapping the whole program in save slots 0 and 1 makes span 0 the whole match. It also puts
    // the first pattern instruction at index 1, which search relies on.
    r->program_.push_back({Instr::kSave, 0});
    gen.emit(*tree);
    r->program_.push_back({Instr::kSave, 1});
    r->program_.push_back({Instr::kMatch});
  } catch (const Failure& f) {
    error = f.message;
    return nullptr;
  }
  return r;
}

// Slots hold capture positions followed by mark registers. For example, with 2 groups, markBase is
// 6 and marks start at slot 6. Every slot starts at -1. `steps` is cumulative across calls, so the
// caller controls the budget.
bool Regex::run(std::string_view text, int begin, int at, bool whole, std::vector<int>& slots,
                uint64_t& steps) const {
  struct Entry {
    // Restore entries are pushed before a slot changes. Popping them while backtracking undoes the
    // changes in reverse order before the next pending choice resumes.
    int pc;  // >= 0: resume here at pos; -1: restore slot `pos` to `value`
    int pos;
    int value;
  };
  const int n = static_cast<int>(text.size());
  const int markBase = 2 * (groups_ + 1);
  slots.assign(markBase + marks_, -1);
  std::vector<Entry> stack;
  stack.push_back({0, at, 0});
  auto byte = [&](int p) { return static_cast<unsigned char>(text[p]); };
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    if (e.pc < 0) {
      slots[e.pos] = e.value;
      continue;
    }
    int pc = e.pc;
    int pos = e.pos;
    for (;;) {
      // Raised rather than returned, so a hit limit is not confused with "no match".
      if (++steps > kMaxSteps || stack.size() > kMaxBacktrack) throw RegexLimit{};
      const Instr& i = program_[pc];
      bool ok = true;
      switch (i.op) {
        case Instr::kSet:
          ok = pos < n && sets_[i.set][byte(pos)];
          if (ok) ++pos, ++pc;
          break;
        case Instr::kAny:
          ok = pos < n;
          if (ok) ++pos, ++pc;
          break;
        case Instr::kSplit:
          // The y branch is saved with the current position, so it is retried only after the x
          // branch fails.
          stack.push_back({i.y, pos, 0});
          pc = i.x;
          break;
        case Instr::kJmp:
          pc = i.x;
          break;
        case Instr::kSave:
          stack.push_back({-1, i.x, slots[i.x]});
          slots[i.x] = pos;
          ++pc;
          break;
        case Instr::kMark:
          stack.push_back({-1, markBase + i.x, slots[markBase + i.x]});
          slots[markBase + i.x] = pos;
          ++pc;
          break;
        case Instr::kProgress:
          // If the mark equals pos, the loop body consumed nothing on this turn. That path is
          // killed, and backtracking falls to the split's exit branch pushed before the body.
          ok = slots[markBase + i.x] != pos;
          ++pc;
          break;
        case Instr::kBol:
          // `^` compares against the begin passed by search, which is the search start rather than
          // 0.
          ok = pos == begin;
          ++pc;
          break;
        case Instr::kEol:
          ok = pos == n;
          ++pc;
          break;
        case Instr::kWord:
        case Instr::kNotWord:
          ok = spaceBoundary(text, begin, pos) == (i.op == Instr::kWord);
          ++pc;
          break;
        // For example, `\m()` on "(a(b))c" at 0: depth rises to 2 at index 2, falls to 1 at index
        // 4 and to 0 at index 5, so pos becomes 6.
        case Instr::kBalanced: {
          // The opening byte here, then everything up to the close that balances it; a close
          // is looked for before an open, so a pair of equal bytes ends at the next one.
          ok = pos < n && byte(pos) == i.x;
          int depth = 1;
          int p = pos;
          while (ok && depth > 0) {
            if (++p >= n) {
              ok = false;
            } else if (byte(p) == i.y) {
              --depth;
            } else if (byte(p) == i.x) {
              ++depth;
            }
          }
          if (ok) pos = p + 1, ++pc;
          break;
        }
        case Instr::kMatch:
          // The first match reached wins, following the split priorities. In whole mode, a match
          // that ends before n fails and backtracking continues.
          if (!whole || pos == n) return true;
          ok = false;
          break;
      }
      if (!ok) break;
    }
  }
  return false;
}

// Positions before `start` are never tried, and a start outside 0..n returns false at once. spans
// is changed only on success, and a group that took no part keeps begin and end at -1.
bool Regex::search(std::string_view text, int start, std::vector<Span>& spans) const {
  const int n = static_cast<int>(text.size());
  if (start < 0 || start > n) return false;
  std::vector<int> slots;
  uint64_t steps = 0;
  // A pattern that starts with a byte class can only match where such a byte is.
  const std::bitset<256>* first =
      program_.size() > 1 && program_[1].op == Instr::kSet ? &sets_[program_[1].set] : nullptr;
  for (int at = start; at <= n; ++at) {
    // A kSet needs a byte, so positions at the end or with a byte outside the first set cannot
    // match and are skipped without running.
    if (first != nullptr && (at == n || !(*first)[static_cast<unsigned char>(text[at])])) continue;
    if (run(text, start, at, false, slots, steps)) {
      spans.assign(groups_ + 1, Span{});
      for (int g = 0; g <= groups_; ++g) {
        if (slots[2 * g] >= 0 && slots[2 * g + 1] >= 0) spans[g] = {slots[2 * g], slots[2 * g + 1]};
      }
      return true;
    }
  }
  return false;
}

bool Regex::matchWhole(std::string_view text) const {
  std::vector<int> slots;
  uint64_t steps = 0;
  // Text start serves both as `^` and as the only start position.
  return run(text, 0, 0, true, slots, steps);
}

}  // namespace tsumugi::squirrel
