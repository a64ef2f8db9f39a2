/*
 * Parses a token list into a tree of Node objects, one precedence level per parser method. Each
 * node returns its number through num() and, if it is a string node, its text through str().
 * Numeric nodes can also emit an IntegerProgram, a postfix list of steps that pushes constants and
 * int32 variables and combines them. Each node passes up a bit bound on its result so that the
 * program is rejected wherever a double could lose exactness past 2^53. finish() then chooses a
 * specialised runner for the shapes constant, variable, variable-op-constant and
 * variable-op-variable, and uses the general fixed-size stack runner for everything else.
 */
#include "script/expression_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/errors.h"
#include "script/evaluator.h"
#include "script/messages.h"

namespace tsumugi::script {

namespace {

// Integers up to 2^53 are exact in a double; integer programs stay within that.
constexpr int kExactBits = 53;

// The smallest b with |v| <= 2^b, for an integral v within 2^53; false for other values.
bool integralBits(double v, int& bits) {
  // Example: 5 gives bits 3, because 4 < 5 <= 8; 4 gives 2, and 0 gives 0. NaN, infinities and
  // fractions fail the first test.
  if (!(v >= -9007199254740992.0 && v <= 9007199254740992.0) || v != std::trunc(v)) return false;
  uint64_t magnitude = static_cast<uint64_t>(v < 0 ? -v : v);
  bits = 0;
  while (bits < 64 && (uint64_t{1} << bits) < magnitude) ++bits;
  return true;
}

class NumberConst final : public Node {
 public:
  explicit NumberConst(double v) : Node(kNumber), v_(v) {}
  double num(EvalState&) const override { return v_; }
  double value() const { return v_; }
  // A constant outside ±2^53 or with a fraction has no integer form, which keeps the whole
  // expression on the double path.
  bool emitInteger(IntegerProgram& p, int& bits) const override {
    if (!integralBits(v_, bits)) return false;
    p.push(IntegerProgram::Step::Constant, static_cast<int64_t>(v_));
    return true;
  }

 private:
  double v_;
};

class TextConst final : public Node {
 public:
  explicit TextConst(std::string t) : Node(kString), t_(std::move(t)) {}
  // The numeric part of a text constant is always 0.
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
    // An unresolvable reference reads as 0.
    int32_t* p = ref_.resolveInt(st);
    return p != nullptr ? *p : 0;
  }
  bool emitInteger(IntegerProgram& p, int& bits) const override {
    // The step stores a pointer to this node's ref_, so the program is only usable while the tree
    // that emitted it is alive. An int32 value always fits within 2^31.
    p.push(IntegerProgram::Step::Variable, 0, &ref_);
    bits = 31;
    return true;
  }

 private:
  VariableRef ref_;
};

class StringVariable final : public Node {
 public:
  explicit StringVariable(VariableRef r) : Node(kString), ref_(std::move(r)) {}
  double num(EvalState& st) const override {
    // The numeric part is always 0, but the reference is still resolved with the state, just as
    // str() resolves it.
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

// The tree's binary operators: those with an integer step, in the same order, then division.
#define TSUMUGI_OP_NAME(name) name,
// Generated from the same operator list as the integer steps, so each Op is the offset of its step
// from kFirstBinaryStep. Divide comes last and has no step.
enum class Op { TSUMUGI_INTEGER_BINARY_OPERATORS(TSUMUGI_OP_NAME) Divide };
#undef TSUMUGI_OP_NAME

bool isComparison(Op op) {
  // Depends on the comparison operators being listed contiguously from Less to NotEqual.
  return op >= Op::Less && op <= Op::NotEqual;
}

double applyNumeric(Op op, double a, double b) {
  switch (op) {
    case Op::LogicalAnd:
      return (a != 0 && b != 0) ? 1 : 0;
    case Op::LogicalOr:
      return (a != 0 || b != 0) ? 1 : 0;
    case Op::BitAnd:
      // Bitwise operators first wrap both operands to int32, as toInt32 does.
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
      // The shift count is masked to 5 bits, so 1 << 33 gives 2. The shift itself is done on the
      // unsigned value, and the result is reinterpreted as int32.
      return static_cast<int32_t>(toUint32(a) << (toUint32(b) & 31));
    case Op::ShiftRight:
      // Right shift is arithmetic on the signed value, so -8 >> 1 gives -4.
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

template <Op kOp>
constexpr bool kDivides = kOp == Op::Divide || kOp == Op::IntDivide || kOp == Op::Remainder;

// A zero divisor is reported as "cal" reports it and the quotient is 0, so no infinity or NaN
// reaches a variable or a printed number. The expression keeps its value (the failure flag
// would turn it into no value at all).
double divisionByZero(EvalState& st) {
  // The message is raised only when the state asks for reports. Either way, the quotient is 0.
  if (st.report) core::errorc(msg(Msg::DivisionByZero), 1);
  return 0;
}

// The integer step of an operator, and the bound of its result from its operands' bounds;
// false for an operator whose result is not integral (division) or may pass 2^53.
bool integerStep(Op op, int leftBits, int rightBits, IntegerProgram::Step& step, int& bits) {
  using Step = IntegerProgram::Step;
  if (op == Op::Divide) return false;
  step =
      static_cast<Step>(static_cast<int>(IntegerProgram::kFirstBinaryStep) + static_cast<int>(op));
  switch (op) {
    case Op::LogicalAnd:
    case Op::LogicalOr:
    case Op::Less:
    case Op::LessEqual:
    case Op::Greater:
    case Op::GreaterEqual:
    case Op::Equal:
    case Op::NotEqual:
      // These results are 0 or 1, which fits within 2^0.
      bits = 0;
      return true;
    case Op::BitAnd:
    case Op::BitOr:
    case Op::BitXor:
    case Op::ShiftLeft:
    case Op::ShiftRight:
      // Wrapped 32-bit results always fit within 2^31.
      bits = 31;
      return true;
    case Op::Add:
    case Op::Subtract:
      // For example, two int32 variables give 32 bits when added but 62 when multiplied. The
      // product fails the 53-bit test, so %a * %b stays on the double path.
      bits = std::max(leftBits, rightBits) + 1;
      break;
    case Op::Multiply:
      bits = leftBits + rightBits;
      break;
    case Op::IntDivide:
      // An integral divisor is 0 (reported, giving 0) or at least 1 in magnitude.
      bits = leftBits;
      break;
    case Op::Remainder:
      // A remainder is smaller in magnitude than both its dividend and its divisor.
      bits = std::min(leftBits, rightBits);
      break;
    case Op::Divide:
      return false;
  }
  return bits <= kExactBits;
}

// Emits the left operand, then the right operand or the constant, then the operator, matching the
// postfix order that runStack expects. On failure the steps already pushed remain, and the caller
// discards the whole program.
bool emitIntegerBinary(Op op, const Node& l, const Node* r, double constantRight, IntegerProgram& p,
                       int& bits) {
  int leftBits = 0, rightBits = 0;
  if (!l.emitInteger(p, leftBits)) return false;
  if (r != nullptr) {
    if (!r->emitInteger(p, rightBits)) return false;
  } else {
    if (!integralBits(constantRight, rightBits)) return false;
    // The constant is pushed as an ordinary step; binary() then folds it into the operator's
    // entry.
    p.push(IntegerProgram::Step::Constant, static_cast<int64_t>(constantRight));
  }
  IntegerProgram::Step step;
  if (!integerStep(op, leftBits, rightBits, step, bits)) return false;
  p.binary(step);
  return true;
}

// Both operands numeric (or a string's numeric part).
template <Op kOp>
class NumericBinary final : public Node {
 public:
  NumericBinary(NodePtr l, NodePtr r) : Node(kNumber), l_(std::move(l)), r_(std::move(r)) {}
  double num(EvalState& st) const override {
    double a = l_->num(st);
    double b = r_->num(st);
    // Both operands are evaluated before the divisor is checked, so any effect of the left side
    // still happens when the divisor is 0.
    if constexpr (kDivides<kOp>) {
      if (b == 0) return divisionByZero(st);
    }
    return applyNumeric(kOp, a, b);
  }
  bool emitInteger(IntegerProgram& p, int& bits) const override {
    return emitIntegerBinary(kOp, *l_, r_.get(), 0, p, bits);
  }

 private:
  NodePtr l_, r_;
};

// The same with a constant right operand, the most common shape (%i % 7, %s > 1000).
template <Op kOp>
class NumericBinaryConst final : public Node {
 public:
  NumericBinaryConst(NodePtr l, double r) : Node(kNumber), l_(std::move(l)), r_(r) {}
  double num(EvalState& st) const override {
    double a = l_->num(st);
    if constexpr (kDivides<kOp>) {
      if (r_ == 0) return divisionByZero(st);
    }
    return applyNumeric(kOp, a, r_);
  }
  bool emitInteger(IntegerProgram& p, int& bits) const override {
    return emitIntegerBinary(kOp, *l_, nullptr, r_, p, bits);
  }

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
    TSUMUGI_INTEGER_BINARY_OPERATORS(TSUMUGI_OP_CASE)
    TSUMUGI_OP_CASE(Divide)
  }
#undef TSUMUGI_OP_CASE
  // Every Op has a case above, so control only gets here if the switch falls through.
  return nullptr;
}

NodePtr makeNumericBinary(Op op, NodePtr l, NodePtr r) {
  // A numeric constant on the right is stored as a plain double in the node, and the NumberConst
  // node itself is released when r goes out of scope.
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
    // A numeric left operand is evaluated but compared as the empty text. For example, 5 < "a"
    // compares "" with "a" and gives 1.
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
    // For two strings, the numeric part of the result is the numeric part of the left string.
    if (l_->kind == kString && r_->kind == kString) {
      double n = l_->str(st, out);
      std::string right;
      r_->str(st, right);
      // When the joined text would exceed kMaxStringLength, the error is reported and the left
      // text is kept alone.
      if (out.size() + right.size() > kMaxStringLength) {
        reportWithLocation(st, msg(Msg::StringTooLong));
        return n;
      }
      out += right;
      return n;
    }
    if (l_->kind == kString) {
      double n = l_->str(st, out);
      // A string plus a number drops that many leading bytes, so "abcdef" + 2 gives "cdef". A
      // negative number wraps to a huge count, which empties the text.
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
  bool emitInteger(IntegerProgram& p, int& bits) const override {
    // Negation keeps the operand's bound, since the bound covers both signs.
    if (!o_->emitInteger(p, bits)) return false;
    p.push(IntegerProgram::Step::Negate);
    return true;
  }

 private:
  NodePtr o_;
};

class LogicalNot final : public Node {
 public:
  explicit LogicalNot(NodePtr o) : Node(kNumber), o_(std::move(o)) {}
  double num(EvalState& st) const override { return o_->num(st) == 0 ? 1 : 0; }
  bool emitInteger(IntegerProgram& p, int& bits) const override {
    if (!o_->emitInteger(p, bits)) return false;
    p.push(IntegerProgram::Step::Not);
    // The result is 0 or 1, so the bound drops to 0 whatever the operand's bound was.
    bits = 0;
    return true;
  }

 private:
  NodePtr o_;
};

// "%(" expression ")": a string is read as a number (hexadecimal when its second byte is 'x').
class AsNumber final : public Node {
 public:
  explicit AsNumber(NodePtr o) : Node(kNumber), o_(std::move(o)) {}
  double num(EvalState& st) const override {
    // A numeric operand passes through unchanged.
    if (o_->kind != kString) return o_->num(st);
    std::string t;
    o_->str(st, t);
    // Only the second byte is tested, so "0x1F" reads as 31. "-0x1F", whose second byte is '0', is
    // read as decimal and gives -0.
    if (t.size() >= 2 && t[1] == 'x') return textAsHexadecimal(t);
    return textAsDecimal(t);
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
    // A string operand passes through unchanged, and the width is ignored.
    if (o_->kind == kString) return o_->str(st, out);
    double v = o_->num(st);
    char buffer[32];
    // For example, width 3 and 7 give "007", and -5 gives "-05". The width is at most one digit (0
    // to 9), so the buffer is always large enough.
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
      // A number is read through its decimal text, so 65 gives the bytes "65", and a one-byte read
      // gives 54.
      t = numberText(o_->num(st));
    }
    if (count_ < 0) return t.empty() ? 0 : static_cast<unsigned char>(t[0]);
    uint32_t v = 0;
    // At most 4 bytes are read, and never more than the text holds. For example, "AB" with count 2
    // gives 0x4241, and count 0 gives 0.
    int n = std::min<int>({count_, 4, static_cast<int>(t.size())});
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(t[k]);
    // Four bytes are reinterpreted as a signed int32, while shorter reads stay non-negative.
    return count_ >= 4 ? static_cast<double>(static_cast<int32_t>(v)) : static_cast<double>(v);
  }

 private:
  NodePtr o_;
  int count_;  // -1: one byte
};

// The parser over the token list, one method per precedence level.

class Parser {
 public:
  // Keeps a reference to the caller's token list, which must outlive the parser.
  Parser(const std::vector<Token>& tokens, size_t pos) : t_(tokens), pos_(pos) {}

  NodePtr expression() { return level1(); }

 private:
  const Token& cur() const { return t_[pos_]; }
  // Looking past the end always yields the final End token.
  const Token& peek(size_t k) const { return t_[std::min(pos_ + k, t_.size() - 1)]; }
  void advance() {
    // Never moves past End, so a parse that runs out of tokens keeps seeing End.
    if (t_[pos_].type != Token::End) ++pos_;
  }
  bool isOp(char c) const { return cur().type == Token::Operator && cur().op == c; }

  static NodePtr binary(Op op, NodePtr l, NodePtr r) {
    // Only a string on the right selects text comparison. "abc" < 5 compares numerically as 0 < 5,
    // giving 1.
    if (isComparison(op) && r->kind == kString) {
      return std::make_unique<TextComparison>(op, std::move(l), std::move(r));
    }
    // If either side of '+' is a string the sum is textual; all other operators are always
    // numeric.
    if (op == Op::Add && (l->kind == kString || r->kind == kString)) {
      return std::make_unique<TextAdd>(std::move(l), std::move(r));
    }
    return makeNumericBinary(op, std::move(l), std::move(r));
  }

  // This is the lowest precedence level: &&, ||, &, | and ^ all bind equally and group left to
  // right.
  NodePtr level1() {
    NodePtr left = level2();
    while (cur().type == Token::Operator) {
      Op op;
      char c = cur().op;
      if (c == '&' || c == '|') {
        advance();
        // Tokens are single characters, so "&&" arrives as two '&' tokens, and the second one
        // decides between the logical and the bitwise form.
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
      // Shifts share the comparisons' level, so 1 << 2 < 5 groups as (1 << 2) < 5.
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
    // Addition and subtraction bind tighter than comparisons.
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
    // A missing ')' is tolerated, and the expression ends wherever the inner parse stopped.
    if (isOp(')')) advance();
    return inner;
  }

  // Whether the prefix run starting here ends at an operand that takes prefixes.
  bool prefixRunApplies() const {
    // Looks ahead over a run of '+', '-' and '!' without consuming anything. For example, "-%a"
    // and "!-5" apply, while "- )" does not, and that '-' becomes a one-character text.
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
      // "!(" inside a prefix run negates the whole parenthesised expression, as it does at the
      // start of an operand.
      if (cur().op == '!' && peek(1).type == Token::Operator && peek(1).op == '(') {
        advance();
        return std::make_unique<LogicalNot>(parenthesised());
      }
      return prefixed();
    }
    return operand();
  }

  NodePtr reference() {
    // The '%' or '$' that starts the reference decides whether the node reads an int32 or a string
    // variable.
    bool isString = cur().op == '$';
    VariableRef ref = VariableRef::parse(t_, pos_);
    if (isString) return std::make_unique<StringVariable>(std::move(ref));
    return std::make_unique<IntVariable>(std::move(ref));
  }

  // The first digit of a number token that follows, consumed; -1 when none follows.
  int takeDigitCount() {
    // Only the first character of the number token counts, and the whole token is consumed.
    // "$(5)3" has width 3, "$(5)12" has width 1, and a hexadecimal token gives 0.
    if (cur().type != Token::Number) return -1;
    int d = cur().text[0] - '0';
    advance();
    return d;
  }

  NodePtr operand() {
    const Token& t = cur();
    switch (t.type) {
      case Token::End:
        // A missing operand reads as 0, so "1+" evaluates as 1 + 0.
        return std::make_unique<NumberConst>(0);
      case Token::Number: {
        double v = t.number;
        advance();
        return std::make_unique<NumberConst>(v);
      }
      // Both quoted and unquoted words become text constants.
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
        // "*(", "*$(" and "*$name" read bytes; any other '*' starts a label.
        if (nextIsParen || (next.type == Token::Operator && next.op == '$')) {
          advance();
          NodePtr inner;
          if (nextIsParen) {
            inner = parenthesised();
          } else if (peek(1).type == Token::Operator && peek(1).op == '(') {
            advance();
            // For "*$(", the inner value is turned into text by "$(" with no padding before its
            // bytes are read.
            inner = std::make_unique<AsText>(parenthesised(), 0);
          } else {
            inner = reference();
          }
          return std::make_unique<ByteRead>(std::move(inner), takeDigitCount());
        }
        // The label text starts with this '*' and takes every token up to End.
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
    // Any operator that cannot start an operand becomes a one-character text constant, for example
    // a stray ")".
    std::string single(1, t.op);
    advance();
    return std::make_unique<TextConst>(std::move(single));
  }

  // '*' and every remaining token's text, joined without blanks.
  NodePtr labelText() {
    std::string text;
    while (cur().type != Token::End) {
      // Token texts are joined directly, so quoted words lose their quotes and blanks between
      // tokens are lost.
      text += cur().text;
      advance();
    }
    return std::make_unique<TextConst>(std::move(text));
  }

  const std::vector<Token>& t_;
  size_t pos_;
};

}  // namespace

NodePtr parseExpression(const std::vector<Token>& tokens, size_t pos) {
  return Parser(tokens, pos).expression();
}

void IntegerProgram::push(Step step, int64_t constant, const VariableRef* ref) {
  if (step == Step::Constant || step == Step::Variable) {
    // Only pushes of values count toward the depth. A binary step removes one value, so depth_
    // tracks the stack height that runStack will reach. Exceeding kMaxDepth marks the program, and
    // compileTokens then discards it before runStack could overflow its array.
    if (++depth_ > kMaxDepth) depthExceeded_ = true;
  }
  steps_.push_back(Entry{step, false, constant, 0, ref});
}

void IntegerProgram::binary(Step step) {
  // A constant right operand is folded into the operator's entry. For example, "%a % 7" becomes a
  // Variable step and a Remainder step that carries 7, which removes one stack push.
  if (!steps_.empty() && steps_.back().step == Step::Constant) {
    const int64_t constant = steps_.back().constant;
    uint64_t reciprocal = 0;
    const uint64_t magnitude = constant < 0 ? 0 - static_cast<uint64_t>(constant) : constant;
    // The reciprocal is only computed for divisors of magnitude 2 to 2^31. For other divisors
    // reciprocal stays 0, and apply() falls back to divideIntegers.
    if ((step == Step::IntDivide || step == Step::Remainder) && magnitude >= 2 &&
        magnitude <= uint64_t{1} << 31) {
      // ceil(2^64 / d): with it, a 32-bit numerator's quotient and remainder come from two
      // multiplications (exact for every 32-bit numerator and divisor).
      reciprocal = UINT64_MAX / magnitude + 1;
    }
    steps_.back() = Entry{step, true, constant, reciprocal, nullptr};
  } else {
    steps_.push_back(Entry{step, false, 0, 0, nullptr});
  }
  // Two values become one, whether the right operand was folded into the entry or popped from the
  // stack.
  --depth_;
}

void IntegerProgram::finish() {
  // The general stack runner is the default, and the four shapes below replace it with runners
  // that need no stack.
  runner_ = &runStack;
  const size_t n = steps_.size();
  if (n == 1 && steps_[0].step == Step::Constant) {
    first_ = steps_[0];
    runner_ = &runConstant;
  } else if (n == 1 && steps_[0].step == Step::Variable) {
    first_ = steps_[0];
    runner_ = &runVariable;
  } else if (n == 2 && steps_[0].step == Step::Variable && steps_[1].constantRight) {
    first_ = steps_[0];
    second_ = steps_[1];
    runner_ = variableWithConstantRunner(steps_[1].step);
  } else if (n == 3 && steps_[0].step == Step::Variable && steps_[1].step == Step::Variable &&
             !steps_[2].constantRight) {
    first_ = steps_[0];
    second_ = steps_[1];
    third_ = steps_[2];
    runner_ = twoVariablesRunner(steps_[2].step);
  }
  // The shape helpers return nullptr for steps they have no specialisation for, and the stack
  // runner handles those.
  if (runner_ == nullptr) runner_ = &runStack;
}

namespace {

using Step = IntegerProgram::Step;

// |a| / d and |a| % d for a 32-bit magnitude, from d's reciprocal (see binary()).
inline uint32_t quotientByReciprocal(uint32_t a, uint64_t reciprocal) {
  // The quotient is the high 64 bits of reciprocal × a. For example, with d = 3 and a = 7,
  // ceil(2^64 / 3) × 7 >> 64 gives 2.
  return static_cast<uint32_t>((static_cast<unsigned __int128>(reciprocal) * a) >> 64);
}
inline uint32_t remainderByReciprocal(uint32_t a, uint64_t reciprocal, uint32_t d) {
  // The low 64 bits of reciprocal × a are the fractional part of a / d, scaled by 2^64.
  // Multiplying that by d and keeping the high bits gives the remainder, for example 1 for 7 mod
  // 3.
  const uint64_t fraction = reciprocal * a;
  return static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * d) >> 64);
}

// Truncating quotient or remainder without a reciprocal; a zero divisor is reported and
// gives 0.
[[gnu::noinline]] int64_t divideIntegers(bool remainder, int64_t a, int64_t b, EvalState& st) {
  if (b == 0) return static_cast<int64_t>(divisionByZero(st));
  // A divisor of -1 is kept off the 32-bit path, because INT32_MIN / -1 does not fit in int32. In
  // 64 bits it gives 2147483648.
  if (a == static_cast<int32_t>(a) && b == static_cast<int32_t>(b) && b != -1) {
    const int32_t a32 = static_cast<int32_t>(a), b32 = static_cast<int32_t>(b);
    return remainder ? a32 % b32 : a32 / b32;
  }
  return remainder ? a % b : a / b;
}

}  // namespace

template <Step kStep>
inline int64_t IntegerProgram::apply(const Entry& e, int64_t a, int64_t b, EvalState& st) {
  // The 32-bit operators see the low 32 bits, as the double form's wrapping conversion does.
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  if constexpr (kStep == Step::LogicalAnd) {
    return (a != 0 && b != 0) ? 1 : 0;
  } else if constexpr (kStep == Step::LogicalOr) {
    return (a != 0 || b != 0) ? 1 : 0;
  } else if constexpr (kStep == Step::BitAnd) {
    return static_cast<int32_t>(ua & ub);
  } else if constexpr (kStep == Step::BitOr) {
    return static_cast<int32_t>(ua | ub);
  } else if constexpr (kStep == Step::BitXor) {
    return static_cast<int32_t>(ua ^ ub);
  } else if constexpr (kStep == Step::Less) {
    return a < b;
  } else if constexpr (kStep == Step::LessEqual) {
    return a <= b;
  } else if constexpr (kStep == Step::Greater) {
    return a > b;
  } else if constexpr (kStep == Step::GreaterEqual) {
    return a >= b;
  } else if constexpr (kStep == Step::Equal) {
    return a == b;
  } else if constexpr (kStep == Step::NotEqual) {
    return a != b;
  } else if constexpr (kStep == Step::ShiftLeft) {
    return static_cast<int32_t>(ua << (ub & 31));
  } else if constexpr (kStep == Step::ShiftRight) {
    return static_cast<int32_t>(ua) >> (ub & 31);
  } else if constexpr (kStep == Step::Add) {
    return a + b;
  } else if constexpr (kStep == Step::Subtract) {
    return a - b;
  } else if constexpr (kStep == Step::Multiply) {
    return a * b;
  } else if constexpr (kStep == Step::IntDivide || kStep == Step::Remainder) {
    // The reciprocal path only applies when the dividend fits in int32. Its magnitude is computed
    // in unsigned arithmetic, so INT32_MIN gives 2^31.
    if (e.reciprocal != 0 && a == static_cast<int32_t>(a)) {
      const uint32_t magnitude = a < 0 ? 0u - ua : ua;
      if constexpr (kStep == Step::Remainder) {
        const uint32_t d = b < 0 ? 0u - ub : ub;
        const int64_t r = remainderByReciprocal(magnitude, e.reciprocal, d);
        // For example, -7 % 3 gives -1, and 7 % -3 gives 1.
        return a < 0 ? -r : r;  // the sign of the dividend
      } else {
        const int64_t q = quotientByReciprocal(magnitude, e.reciprocal);
        return (a < 0) != (b < 0) ? -q : q;
      }
    }
    return divideIntegers(kStep == Step::Remainder, a, b, st);
  } else {
    // Steps that take no right operand return the left value unchanged.
    return a;
  }
}

// Dispatches at run time to the same per-step code that the specialised runners instantiate, so
// both paths compute identical results.
int64_t IntegerProgram::apply(const Entry& e, int64_t a, int64_t b, EvalState& st) {
  switch (e.step) {
#define TSUMUGI_APPLY_CASE(name) \
  case Step::name:               \
    return apply<Step::name>(e, a, b, st);
    TSUMUGI_INTEGER_BINARY_OPERATORS(TSUMUGI_APPLY_CASE)
#undef TSUMUGI_APPLY_CASE
    default:
      return a;
  }
}

int64_t IntegerProgram::variableSlow(const Entry& e, EvalState& st) {
  int32_t* v = e.ref->resolveInt(st);
  if (v == nullptr) return 0;
  // Only a plain reference has its resolved slot remembered, together with the current generation
  // of variables().
  if (e.ref->plain()) {
    e.slot = v;
    e.generation = variables().generation();
  }
  return *v;
}

int64_t IntegerProgram::runConstant(const IntegerProgram& p, EvalState&) {
  return p.first_.constant;
}

int64_t IntegerProgram::runVariable(const IntegerProgram& p, EvalState& st) {
  return variable(p.first_, st);
}

template <Step kStep>
int64_t IntegerProgram::runVariableWithConstant(const IntegerProgram& p, EvalState& st) {
  return apply<kStep>(p.second_, variable(p.first_, st), p.second_.constant, st);
}

template <Step kStep>
int64_t IntegerProgram::runTwoVariables(const IntegerProgram& p, EvalState& st) {
  // The left variable is read before the right one, in the same order as the tree's left-to-right
  // evaluation.
  const int64_t a = variable(p.first_, st);
  return apply<kStep>(p.third_, a, variable(p.second_, st), st);
}

IntegerProgram::Runner IntegerProgram::variableWithConstantRunner(Step step) {
  switch (step) {
#define TSUMUGI_RUNNER_CASE(name) \
  case Step::name:                \
    return &runVariableWithConstant<Step::name>;
    TSUMUGI_INTEGER_BINARY_OPERATORS(TSUMUGI_RUNNER_CASE)
#undef TSUMUGI_RUNNER_CASE
    default:
      return nullptr;
  }
}

IntegerProgram::Runner IntegerProgram::twoVariablesRunner(Step step) {
  switch (step) {
#define TSUMUGI_RUNNER_CASE(name) \
  case Step::name:                \
    return &runTwoVariables<Step::name>;
    TSUMUGI_INTEGER_BINARY_OPERATORS(TSUMUGI_RUNNER_CASE)
#undef TSUMUGI_RUNNER_CASE
    default:
      return nullptr;
  }
}

int64_t IntegerProgram::runStack(const IntegerProgram& p, EvalState& st) {
  // kMaxDepth is enough, because compileTokens drops any program whose push count exceeded it.
  int64_t stack[kMaxDepth];
  int sp = 0;
  for (const Entry& e : p.steps_) {
    switch (e.step) {
      case Step::Constant:
        stack[sp++] = e.constant;
        continue;
      case Step::Variable:
        stack[sp++] = variable(e, st);
        continue;
      case Step::Negate:
        stack[sp - 1] = -stack[sp - 1];
        continue;
      case Step::Not:
        stack[sp - 1] = stack[sp - 1] == 0 ? 1 : 0;
        continue;
      default:
        break;
    }
    // Entries with a folded constant take their right operand from the entry itself rather than
    // popping it from the stack.
    const int64_t b = e.constantRight ? e.constant : stack[--sp];
    stack[sp - 1] = apply(e, stack[sp - 1], b, st);
  }
  // A program with no steps gives 0.
  return sp > 0 ? stack[0] : 0;
}

}  // namespace tsumugi::script
