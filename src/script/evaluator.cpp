#include "script/evaluator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "host/errors.h"
#include "platform/text_edge.h"
#include "script/messages.h"
#include "script/variables.h"

namespace tsumugi::script {

// ---------------------------------------------------------------------------------------------
// Conversions

uint32_t toUint32Slow(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  if (t >= -2147483648.0 && t < 4294967296.0) {
    return t < 0 ? static_cast<uint32_t>(static_cast<int32_t>(t)) : static_cast<uint32_t>(t);
  }
  // Out of range: wrap modulo 2^32 like an integer register would.
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

std::string numberText(double value) {
  return std::to_string(toInt32(value));
}

namespace {

bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool isLeadByte(unsigned char c) {
  return c >= 0x81 && c <= 0xFE;
}
bool isNameChar(unsigned char c) {
  return c == '.' || isDigit(c) || c == '@' || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= 'a' && c <= 'z');
}
bool isWordChar(unsigned char c) {
  return isNameChar(c) || c == '"' || c == '\'';
}
bool isHexDigit(unsigned char c) {
  return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int hexValue(unsigned char c) {
  if (isDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

const std::string& expressionTooLong() {
  static const std::string text = platform::engineText(u8"式が長すぎます");
  return text;
}

void reportWithLocation(EvalState& state, const std::string& text) {
  state.failed = true;
  if (state.report) host::errorc(text, 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tokenizer

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  size_t i = 0;
  const size_t n = s.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (true) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    Token t;
    if (i >= n) {
      tokens.push_back(std::move(t));
      return tokens;
    }
    unsigned char c = at(i);
    if (isDigit(c)) {
      t.type = Token::Number;
      size_t start = i;
      if (i + 1 < n && s[i + 1] == 'x') {
        i += 2;
        uint64_t v = 0;
        while (i < n && isHexDigit(at(i))) {
          v = v * 16 + static_cast<uint64_t>(hexValue(at(i)));
          if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;  // saturates like a 32-bit unsigned read
          ++i;
        }
        t.number = static_cast<double>(v);
      } else {
        while (i < n && (isDigit(at(i)) || s[i] == '.')) ++i;
        t.number = std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr);
      }
      t.text.assign(s.substr(start, i - start));
    } else if (isNameChar(c) || isLeadByte(c)) {
      t.type = Token::Word;
      size_t start = i;
      while (i < n) {
        unsigned char d = at(i);
        if (isLeadByte(d)) {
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
      t.type = Token::Operator;
      t.op = static_cast<char>(c);
      t.text.assign(1, static_cast<char>(c));
      ++i;
    }
    tokens.push_back(std::move(t));
  }
}

// ---------------------------------------------------------------------------------------------
// Variable references

VariableRef::VariableRef(VariableRef&&) noexcept = default;
VariableRef& VariableRef::operator=(VariableRef&&) noexcept = default;
VariableRef::~VariableRef() = default;

VariableRef VariableRef::parse(const std::vector<Token>& tokens, size_t& pos) {
  VariableRef ref;
  const Token& sigil = tokens[pos];
  if (sigil.type != Token::Operator || (sigil.op != '%' && sigil.op != '$')) return ref;
  ref.string_ = sigil.op == '$';
  ++pos;
  const Token& next = tokens[pos];
  if (next.type == Token::Operator && (next.op == '%' || next.op == '$')) {
    auto inner = std::make_unique<VariableRef>(parse(tokens, pos));
    if (!inner->valid()) return ref;
    ref.form_ = inner->isString() ? Form::NamedByRef : Form::NumberedByRef;
    ref.inner_ = std::move(inner);
  } else if (next.type == Token::Number) {
    ++pos;
    ref.form_ = Form::Numbered;
    double v = next.number;
    ref.index_ = (v >= 0 && v < kNumberedVariables) ? static_cast<int>(v) : -1;
  } else if (next.type == Token::Word) {
    ++pos;
    ref.form_ = Form::Named;
    ref.name_ = next.text;
  }
  return ref;
}

VariableRef VariableRef::fromText(std::string_view text) {
  std::vector<Token> tokens = tokenize(text);
  size_t pos = 0;
  return parse(tokens, pos);
}

void VariableRef::reportBad(EvalState& state) const {
  reportWithLocation(state, msg(string_ ? Msg::BadStringVariable : Msg::BadIntVariable));
}

int VariableRef::resolveIndex(EvalState& state) const {
  if (form_ == Form::Numbered) return index_;
  int32_t* p = inner_->resolveInt(state);
  if (p == nullptr) return -1;
  return VariableStore::validIndex(*p) ? *p : -1;
}

bool VariableRef::resolveName(EvalState& state, std::string& name) const {
  std::string* p = inner_->resolveString(state);
  if (p == nullptr) return false;
  name = *p;
  return true;
}

bool VariableRef::variableName(EvalState& state, std::string& name) const {
  if (form_ == Form::Named) {
    name = name_;
    return true;
  }
  return form_ == Form::NamedByRef && resolveName(state, name);
}

namespace {

// The integer and the string spaces of the store, for the one resolver below.
struct IntSpace {
  static int32_t* numbered(VariableStore& store, int index) { return &store.numberedInt(index); }
  static int32_t* named(VariableStore& store, std::string_view name) { return store.findInt(name); }
};
struct StringSpace {
  static std::string* numbered(VariableStore& store, int index) {
    return &store.numberedString(index);
  }
  static std::string* named(VariableStore& store, std::string_view name) {
    return store.findString(name);
  }
};

}  // namespace

template <typename Space>
auto VariableRef::resolveIn(EvalState& state) const {
  VariableStore& store = variables();
  decltype(Space::named(store, {})) result = nullptr;
  switch (form_) {
    case Form::Invalid:
      break;
    case Form::Numbered:
    case Form::NumberedByRef: {
      int index = resolveIndex(state);
      if (index >= 0) result = Space::numbered(store, index);
      break;
    }
    case Form::Named:
      if (cachedGeneration_ != store.generation()) {
        cached_ = Space::named(store, name_);
        cachedGeneration_ = store.generation();
      }
      result = static_cast<decltype(result)>(cached_);
      break;
    case Form::NamedByRef: {
      std::string name;
      if (resolveName(state, name)) result = Space::named(store, name);
      break;
    }
  }
  if (result == nullptr) reportBad(state);
  return result;
}

int32_t* VariableRef::resolveIntSlow(EvalState& state) const {
  return resolveIn<IntSpace>(state);
}

std::string* VariableRef::resolveString(EvalState& state) const {
  return resolveIn<StringSpace>(state);
}

// ---------------------------------------------------------------------------------------------
// Expression tree. Every node has a kind fixed when it is compiled: numeric nodes produce a
// double, string nodes a text plus a numeric part.

namespace {

using NodePtr = std::unique_ptr<Node>;

class NumberConst final : public Node {
 public:
  explicit NumberConst(double v) : Node(kNumber), v_(v) {}
  double num(EvalState&) const override { return v_; }
  double value() const { return v_; }

 private:
  double v_;
};

class TextConst final : public Node {
 public:
  explicit TextConst(std::string t) : Node(kString), t_(std::move(t)) {}
  double num(EvalState&) const override { return 0; }
  double str(EvalState&, std::string& out) const override {
    out = t_;
    return 0;
  }

 private:
  std::string t_;
};

class IntVariable final : public Node {
 public:
  explicit IntVariable(VariableRef r) : Node(kNumber), ref_(std::move(r)) {}
  double num(EvalState& st) const override {
    int32_t* p = ref_.resolveInt(st);
    return p != nullptr ? *p : 0;
  }

 private:
  VariableRef ref_;
};

class StringVariable final : public Node {
 public:
  explicit StringVariable(VariableRef r) : Node(kString), ref_(std::move(r)) {}
  double num(EvalState& st) const override {
    ref_.resolveString(st);
    return 0;
  }
  double str(EvalState& st, std::string& out) const override {
    std::string* p = ref_.resolveString(st);
    if (p != nullptr) {
      out = *p;
    } else {
      out.clear();
    }
    return 0;
  }

 private:
  VariableRef ref_;
};

enum class Op {
  LogicalAnd,
  BitAnd,
  LogicalOr,
  BitOr,
  BitXor,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Equal,
  NotEqual,
  ShiftLeft,
  ShiftRight,
  Add,
  Subtract,
  Multiply,
  Divide,
  IntDivide,
  Remainder,
};

bool isComparison(Op op) {
  return op >= Op::Less && op <= Op::NotEqual;
}

double applyNumeric(Op op, double a, double b) {
  switch (op) {
    case Op::LogicalAnd:
      return (a != 0 && b != 0) ? 1 : 0;
    case Op::LogicalOr:
      return (a != 0 || b != 0) ? 1 : 0;
    case Op::BitAnd:
      return toInt32(a) & toInt32(b);
    case Op::BitOr:
      return toInt32(a) | toInt32(b);
    case Op::BitXor:
      return toInt32(a) ^ toInt32(b);
    case Op::Less:
      return a < b;
    case Op::LessEqual:
      return a <= b;
    case Op::Greater:
      return a > b;
    case Op::GreaterEqual:
      return a >= b;
    case Op::Equal:
      return a == b;
    case Op::NotEqual:
      return a != b;
    case Op::ShiftLeft:
      return static_cast<int32_t>(toUint32(a) << (toUint32(b) & 31));
    case Op::ShiftRight:
      return toInt32(a) >> (toUint32(b) & 31);
    case Op::Add:
      return a + b;
    case Op::Subtract:
      return a - b;
    case Op::Multiply:
      return a * b;
    case Op::Divide:
      return a / b;
    case Op::IntDivide:
      return std::trunc(a / b);
    case Op::Remainder: {
      // Integral operands in the 32-bit range take the integer path; the result is fmod's.
      if (a > -2147483649.0 && a < 2147483648.0 && b > 0 && b < 2147483648.0) {
        int32_t ia = static_cast<int32_t>(a), ib = static_cast<int32_t>(b);
        if (ia == a && ib == b) {
          int32_t r = ia % ib;
          return (r == 0 && a < 0) ? -0.0 : static_cast<double>(r);
        }
      }
      return std::fmod(a, b);
    }
  }
  return 0;
}

// Both operands numeric (or a string's numeric part).
template <Op kOp>
class NumericBinary final : public Node {
 public:
  NumericBinary(NodePtr l, NodePtr r) : Node(kNumber), l_(std::move(l)), r_(std::move(r)) {}
  double num(EvalState& st) const override {
    double a = l_->num(st);
    double b = r_->num(st);
    return applyNumeric(kOp, a, b);
  }

 private:
  NodePtr l_, r_;
};

// The same with a constant right operand, the most common shape (%i % 7, %s > 1000).
template <Op kOp>
class NumericBinaryConst final : public Node {
 public:
  NumericBinaryConst(NodePtr l, double r) : Node(kNumber), l_(std::move(l)), r_(r) {}
  double num(EvalState& st) const override { return applyNumeric(kOp, l_->num(st), r_); }

 private:
  NodePtr l_;
  double r_;
};

template <template <Op> class Shape, typename Right>
NodePtr makeShape(Op op, NodePtr l, Right r) {
#define TSUMUGI_OP_CASE(name) \
  case Op::name:              \
    return std::make_unique<Shape<Op::name>>(std::move(l), std::move(r));
  switch (op) {
    TSUMUGI_OP_CASE(LogicalAnd)
    TSUMUGI_OP_CASE(BitAnd)
    TSUMUGI_OP_CASE(LogicalOr)
    TSUMUGI_OP_CASE(BitOr)
    TSUMUGI_OP_CASE(BitXor)
    TSUMUGI_OP_CASE(Less)
    TSUMUGI_OP_CASE(LessEqual)
    TSUMUGI_OP_CASE(Greater)
    TSUMUGI_OP_CASE(GreaterEqual)
    TSUMUGI_OP_CASE(Equal)
    TSUMUGI_OP_CASE(NotEqual)
    TSUMUGI_OP_CASE(ShiftLeft)
    TSUMUGI_OP_CASE(ShiftRight)
    TSUMUGI_OP_CASE(Add)
    TSUMUGI_OP_CASE(Subtract)
    TSUMUGI_OP_CASE(Multiply)
    TSUMUGI_OP_CASE(Divide)
    TSUMUGI_OP_CASE(IntDivide)
    TSUMUGI_OP_CASE(Remainder)
  }
#undef TSUMUGI_OP_CASE
  return nullptr;
}

NodePtr makeNumericBinary(Op op, NodePtr l, NodePtr r) {
  if (const auto* c = dynamic_cast<const NumberConst*>(r.get())) {
    return makeShape<NumericBinaryConst>(op, std::move(l), c->value());
  }
  return makeShape<NumericBinary>(op, std::move(l), std::move(r));
}

// A comparison whose right operand is a string compares the texts as unsigned bytes; a numeric
// left operand counts as the empty text.
class TextComparison final : public Node {
 public:
  TextComparison(Op op, NodePtr l, NodePtr r)
      : Node(kNumber), op_(op), l_(std::move(l)), r_(std::move(r)) {}
  double num(EvalState& st) const override {
    std::string a, b;
    if (l_->kind == kString) {
      l_->str(st, a);
    } else {
      l_->num(st);
    }
    r_->str(st, b);
    int c = std::string_view(a).compare(b);  // char_traits<char> compares as unsigned char
    switch (op_) {
      case Op::Less:
        return c < 0;
      case Op::LessEqual:
        return c <= 0;
      case Op::Greater:
        return c > 0;
      case Op::GreaterEqual:
        return c >= 0;
      case Op::Equal:
        return c == 0;
      default:
        return c != 0;
    }
  }

 private:
  Op op_;
  NodePtr l_, r_;
};

// string + string, string + number, number + string.
class TextAdd final : public Node {
 public:
  TextAdd(NodePtr l, NodePtr r) : Node(kString), l_(std::move(l)), r_(std::move(r)) {}
  double num(EvalState& st) const override {
    std::string scratch;
    return str(st, scratch);
  }
  double str(EvalState& st, std::string& out) const override {
    if (l_->kind == kString && r_->kind == kString) {
      double n = l_->str(st, out);
      std::string right;
      r_->str(st, right);
      out += right;
      return n;
    }
    if (l_->kind == kString) {
      double n = l_->str(st, out);
      uint32_t drop = toUint32(r_->num(st));
      out.erase(0, std::min<size_t>(drop, out.size()));
      return n;
    }
    // number + string: the string without its first n bytes, keeping n as the numeric part.
    double n = l_->num(st);
    r_->str(st, out);
    uint32_t drop = toUint32(n);
    out.erase(0, std::min<size_t>(drop, out.size()));
    return n;
  }

 private:
  NodePtr l_, r_;
};

class Negate final : public Node {
 public:
  explicit Negate(NodePtr o) : Node(kNumber), o_(std::move(o)) {}
  double num(EvalState& st) const override { return -o_->num(st); }

 private:
  NodePtr o_;
};

class LogicalNot final : public Node {
 public:
  explicit LogicalNot(NodePtr o) : Node(kNumber), o_(std::move(o)) {}
  double num(EvalState& st) const override { return o_->num(st) == 0 ? 1 : 0; }

 private:
  NodePtr o_;
};

// "%(" expression ")": a string is read as a number (hexadecimal when its second byte is 'x').
class AsNumber final : public Node {
 public:
  explicit AsNumber(NodePtr o) : Node(kNumber), o_(std::move(o)) {}
  double num(EvalState& st) const override {
    if (o_->kind != kString) return o_->num(st);
    std::string t;
    o_->str(st, t);
    if (t.size() >= 2 && t[1] == 'x')
      return static_cast<double>(std::strtoul(t.c_str(), nullptr, 16));
    return std::atof(t.c_str());
  }

 private:
  NodePtr o_;
};

// "$(" expression ")" [width]: a number written in decimal, zero-padded to the width.
class AsText final : public Node {
 public:
  AsText(NodePtr o, int width) : Node(kString), o_(std::move(o)), width_(width) {}
  double num(EvalState& st) const override {
    std::string scratch;
    return str(st, scratch);
  }
  double str(EvalState& st, std::string& out) const override {
    if (o_->kind == kString) return o_->str(st, out);
    double v = o_->num(st);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*d", width_, toInt32(v));
    out = buffer;
    return 0;
  }

 private:
  NodePtr o_;
  int width_;
};

// "*(" ... or "*$" ...: the first byte of a string, or its first n bytes little-endian.
class ByteRead final : public Node {
 public:
  ByteRead(NodePtr o, int count) : Node(kNumber), o_(std::move(o)), count_(count) {}
  double num(EvalState& st) const override {
    std::string t;
    if (o_->kind == kString) {
      o_->str(st, t);
    } else {
      t = numberText(o_->num(st));
    }
    if (count_ < 0) return t.empty() ? 0 : static_cast<unsigned char>(t[0]);
    uint32_t v = 0;
    int n = std::min<int>({count_, 4, static_cast<int>(t.size())});
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(t[k]);
    return count_ >= 4 ? static_cast<double>(static_cast<int32_t>(v)) : static_cast<double>(v);
  }

 private:
  NodePtr o_;
  int count_;  // -1: one byte
};

// ---------------------------------------------------------------------------------------------
// Parser over the token list.

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, size_t pos) : t_(tokens), pos_(pos) {}

  NodePtr expression() { return level1(); }

 private:
  const Token& cur() const { return t_[pos_]; }
  const Token& peek(size_t k) const { return t_[std::min(pos_ + k, t_.size() - 1)]; }
  void advance() {
    if (t_[pos_].type != Token::End) ++pos_;
  }
  bool isOp(char c) const { return cur().type == Token::Operator && cur().op == c; }

  static NodePtr binary(Op op, NodePtr l, NodePtr r) {
    if (isComparison(op) && r->kind == kString) {
      return std::make_unique<TextComparison>(op, std::move(l), std::move(r));
    }
    if (op == Op::Add && (l->kind == kString || r->kind == kString)) {
      return std::make_unique<TextAdd>(std::move(l), std::move(r));
    }
    return makeNumericBinary(op, std::move(l), std::move(r));
  }

  NodePtr level1() {
    NodePtr left = level2();
    while (cur().type == Token::Operator) {
      Op op;
      char c = cur().op;
      if (c == '&' || c == '|') {
        advance();
        if (isOp(c)) {
          advance();
          op = c == '&' ? Op::LogicalAnd : Op::LogicalOr;
        } else {
          op = c == '&' ? Op::BitAnd : Op::BitOr;
        }
      } else if (c == '^') {
        advance();
        op = Op::BitXor;
      } else {
        break;
      }
      left = binary(op, std::move(left), level2());
    }
    return left;
  }

  NodePtr level2() {
    NodePtr left = level3();
    while (cur().type == Token::Operator) {
      Op op;
      char c = cur().op;
      if (c == '<' || c == '>') {
        advance();
        if (isOp('=')) {
          advance();
          op = c == '<' ? Op::LessEqual : Op::GreaterEqual;
        } else if (isOp(c)) {
          advance();
          op = c == '<' ? Op::ShiftLeft : Op::ShiftRight;
        } else {
          op = c == '<' ? Op::Less : Op::Greater;
        }
      } else if (c == '=' || c == '!') {
        // "==" and "!=": the token after the first character is taken without a look.
        advance();
        advance();
        op = c == '=' ? Op::Equal : Op::NotEqual;
      } else {
        break;
      }
      left = binary(op, std::move(left), level3());
    }
    return left;
  }

  NodePtr level3() {
    NodePtr left = level4();
    while (isOp('+') || isOp('-')) {
      Op op = cur().op == '+' ? Op::Add : Op::Subtract;
      advance();
      left = binary(op, std::move(left), level4());
    }
    return left;
  }

  NodePtr level4() {
    NodePtr left = operand();
    while (cur().type == Token::Operator) {
      Op op;
      switch (cur().op) {
        case '*':
          op = Op::Multiply;
          break;
        case '/':
          op = Op::Divide;
          break;
        case '\\':
          op = Op::IntDivide;
          break;
        case '%':
          op = Op::Remainder;
          break;
        default:
          return left;
      }
      advance();
      left = binary(op, std::move(left), operand());
    }
    return left;
  }

  // "(" expression ")", with the closing parenthesis consumed when it is there.
  NodePtr parenthesised() {
    advance();  // '('
    NodePtr inner = expression();
    if (isOp(')')) advance();
    return inner;
  }

  // Whether the prefix run starting here ends at an operand that takes prefixes.
  bool prefixRunApplies() const {
    size_t k = 0;
    while (true) {
      const Token& t = peek(k);
      if (t.type == Token::Operator && (t.op == '+' || t.op == '-' || t.op == '!')) {
        ++k;
        continue;
      }
      if (t.type == Token::Number || t.type == Token::Word) return true;
      if (t.type == Token::Operator && (t.op == '%' || t.op == '$')) return true;
      // "!(" is an operand of its own, so a run ending in '!' before '(' applies too.
      return t.type == Token::Operator && t.op == '(' && k > 0 && peek(k - 1).op == '!';
    }
  }

  NodePtr prefixed() {
    char c = cur().op;
    advance();
    // A '+' or '-' repeated right after itself cancels with it.
    if ((c == '+' || c == '-') && isOp(c)) {
      advance();
      return operandAfterPrefix();
    }
    NodePtr o = operandAfterPrefix();
    if (c == '-') return std::make_unique<Negate>(std::move(o));
    if (c == '!') return std::make_unique<LogicalNot>(std::move(o));
    return o;
  }

  NodePtr operandAfterPrefix() {
    if (cur().type == Token::Operator && (cur().op == '+' || cur().op == '-' || cur().op == '!')) {
      if (cur().op == '!' && peek(1).type == Token::Operator && peek(1).op == '(') {
        advance();
        return std::make_unique<LogicalNot>(parenthesised());
      }
      return prefixed();
    }
    return operand();
  }

  NodePtr reference() {
    bool isString = cur().op == '$';
    VariableRef ref = VariableRef::parse(t_, pos_);
    if (isString) return std::make_unique<StringVariable>(std::move(ref));
    return std::make_unique<IntVariable>(std::move(ref));
  }

  // The first digit of a number token that follows, consumed; -1 when none follows.
  int takeDigitCount() {
    if (cur().type != Token::Number) return -1;
    int d = cur().text[0] - '0';
    advance();
    return d;
  }

  NodePtr operand() {
    const Token& t = cur();
    switch (t.type) {
      case Token::End:
        return std::make_unique<NumberConst>(0);
      case Token::Number: {
        double v = t.number;
        advance();
        return std::make_unique<NumberConst>(v);
      }
      case Token::Word: {
        std::string text = t.text;
        advance();
        return std::make_unique<TextConst>(std::move(text));
      }
      case Token::Operator:
        break;
    }
    const Token& next = peek(1);
    bool nextIsParen = next.type == Token::Operator && next.op == '(';
    switch (t.op) {
      case '(':
        return parenthesised();
      case '%':
        if (nextIsParen) {
          advance();
          return std::make_unique<AsNumber>(parenthesised());
        }
        return reference();
      case '$':
        if (nextIsParen) {
          advance();
          NodePtr inner = parenthesised();
          int width = takeDigitCount();
          return std::make_unique<AsText>(std::move(inner), width < 0 ? 0 : width);
        }
        return reference();
      case '*':
        if (nextIsParen || (next.type == Token::Operator && next.op == '$')) {
          advance();
          NodePtr inner;
          if (nextIsParen) {
            inner = parenthesised();
          } else if (peek(1).type == Token::Operator && peek(1).op == '(') {
            advance();
            inner = std::make_unique<AsText>(parenthesised(), 0);
          } else {
            inner = reference();
          }
          return std::make_unique<ByteRead>(std::move(inner), takeDigitCount());
        }
        return labelText();
      case '!':
        if (nextIsParen) {
          advance();
          return std::make_unique<LogicalNot>(parenthesised());
        }
        [[fallthrough]];
      case '+':
      case '-':
        if (prefixRunApplies()) return prefixed();
        break;
      default:
        break;
    }
    std::string single(1, t.op);
    advance();
    return std::make_unique<TextConst>(std::move(single));
  }

  // '*' and every remaining token's text, joined without blanks.
  NodePtr labelText() {
    std::string text;
    while (cur().type != Token::End) {
      text += cur().text;
      advance();
    }
    return std::make_unique<TextConst>(std::move(text));
  }

  const std::vector<Token>& t_;
  size_t pos_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Compiled expressions

CompiledExpression::CompiledExpression() = default;
CompiledExpression::~CompiledExpression() = default;
CompiledExpression::CompiledExpression(CompiledExpression&&) noexcept = default;
CompiledExpression& CompiledExpression::operator=(CompiledExpression&&) noexcept = default;

CompiledExpression CompiledExpression::compileTokens(const std::vector<Token>& tokens, size_t pos) {
  CompiledExpression e;
  if (pos >= tokens.size() || tokens[pos].type == Token::End) return e;
  e.empty_ = false;
  e.root_ = Parser(tokens, pos).expression();
  return e;
}

CompiledExpression CompiledExpression::compile(std::string_view text) {
  if (text.size() > kMaxExpressionLength) {
    CompiledExpression e;
    e.tooLong_ = true;
    return e;
  }
  return compileTokens(tokenize(text), 0);
}

ScriptValue CompiledExpression::evaluate(EvalState& st) const {
  ScriptValue v;
  if (tooLong_) {
    reportWithLocation(st, expressionTooLong());
    return v;
  }
  if (empty_) return v;
  if (root_->kind == kString) {
    v.number = root_->str(st, v.text);
  } else {
    v.number = root_->num(st);
  }
  v.kind = st.failed ? kNoValue : root_->kind;
  return v;
}

ScriptValue CompiledExpression::evaluate() const {
  EvalState st;
  return evaluate(st);
}

double CompiledExpression::evaluateNumber() const {
  EvalState st;
  return evaluateNumber(st);
}

double CompiledExpression::evaluateNumberSlow(EvalState& st) const {
  if (tooLong_) reportWithLocation(st, expressionTooLong());
  return 0;
}

namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
std::unordered_map<std::string, CompiledExpression, TextHash, std::equal_to<>> expressionCache;
constexpr size_t kExpressionCacheLimit = 1 << 16;

}  // namespace

ScriptValue evaluate(std::string_view text) {
  auto it = expressionCache.find(text);
  if (it == expressionCache.end()) {
    if (expressionCache.size() >= kExpressionCacheLimit) expressionCache.clear();
    it = expressionCache.emplace(std::string(text), CompiledExpression::compile(text)).first;
  }
  return it->second.evaluate();
}

ScriptValue evaluateUncached(std::string_view text) {
  return CompiledExpression::compile(text).evaluate();
}

void clearExpressionCache() {
  expressionCache.clear();
}

}  // namespace tsumugi::script
