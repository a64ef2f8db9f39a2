// The compiled form of an expression: a tree of nodes built once from the tokens by the
// grammar's parser and evaluated as often as its statement runs. Every node has a kind fixed
// when it is compiled: numeric nodes produce a double, string nodes a text plus a numeric part.
//
// A numeric tree made only of integer variables, integral constants and operators whose
// results stay integral is also compiled to an IntegerProgram: a flat postfix list run with
// 64-bit integers, without virtual calls or conversions through double. It is built only when
// every intermediate value provably fits in 53 bits, where a double holds it exactly, so it
// gives the same number the tree gives (apart from the sign of a zero, which no integer
// consumer sees). CompiledExpression (evaluator.h) owns both forms; nothing else builds one.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/expression_tokenizer.h"
#include "script/script_value.h"
#include "script/variable_ref.h"

namespace tsumugi::script {

class IntegerProgram;

class Node {
 public:
  explicit Node(int kind) : kind(kind) {}
  virtual ~Node() = default;
  // The number of the value (a string's numeric part).
  virtual double num(EvalState& st) const = 0;
  // String nodes: writes the text and returns the numeric part. Numeric nodes never get this
  // call from a parent, which asks for num instead.
  virtual double str(EvalState& st, std::string& out) const {
    out.clear();
    return num(st);
  }
  // Appends this subtree to an integer program; `bits` receives a bound on the magnitude of
  // its values (|value| <= 2^bits). False when the subtree has no exact integer form.
  virtual bool emitInteger(IntegerProgram&, int& /*bits*/) const { return false; }
  const int kind;
};

// The binary operators that have an integer step, in step order. The tree's operator list
// (expression_tree.cpp) is made from the same list, so an operator maps to its step by position.
#define TSUMUGI_INTEGER_BINARY_OPERATORS(X) \
  X(LogicalAnd)                             \
  X(LogicalOr)                              \
  X(BitAnd)                                 \
  X(BitOr)                                  \
  X(BitXor)                                 \
  X(Less)                                   \
  X(LessEqual)                              \
  X(Greater)                                \
  X(GreaterEqual)                           \
  X(Equal)                                  \
  X(NotEqual)                               \
  X(ShiftLeft)                              \
  X(ShiftRight)                             \
  X(Add)                                    \
  X(Subtract)                               \
  X(Multiply)                               \
  X(IntDivide)                              \
  X(Remainder)

// The postfix integer form of a numeric tree (see above).
class IntegerProgram {
 public:
#define TSUMUGI_STEP_NAME(name) name,
  enum class Step : uint8_t {
    Constant,
    Variable,
    Negate,
    Not,
    TSUMUGI_INTEGER_BINARY_OPERATORS(TSUMUGI_STEP_NAME)
  };
#undef TSUMUGI_STEP_NAME
  static constexpr Step kFirstBinaryStep = Step::LogicalAnd;
  // Deepest operand stack a program may need; deeper trees keep only their double form.
  static constexpr int kMaxDepth = 16;

  bool empty() const {
    return steps_.empty();
  }
  int64_t run(EvalState& st) const {
    return runner_(*this, st);
  }

  // Building (by the nodes' emitInteger).
  void push(Step step, int64_t constant = 0, const VariableRef* ref = nullptr);
  // A binary step; its right operand is the constant when the last step pushed one.
  void binary(Step step);
  // Called once the whole tree is in.
  void finish();
  bool depthExceeded() const {
    return depthExceeded_;
  }
  void clear() {
    steps_.clear();
    runner_ = &runStack;
  }

 private:
  struct Entry {
    Step step;
    bool constantRight = false;  // binary steps: the right operand is `constant`
    int64_t constant = 0;
    uint64_t reciprocal = 0;  // division by a constant: its reciprocal, or 0
    const VariableRef* ref = nullptr;
    // Variable steps of a plain reference: the variable as last resolved, valid while the
    // store's generation is unchanged (0: not resolved yet).
    mutable int32_t* slot = nullptr;
    mutable uint64_t generation = 0;
  };
  using Runner = int64_t (*)(const IntegerProgram&, EvalState&);
  template <Step kStep>
  static int64_t apply(const Entry& e, int64_t a, int64_t b, EvalState& st);
  static int64_t apply(const Entry& e, int64_t a, int64_t b, EvalState& st);
  static int64_t variable(const Entry& e, EvalState& st) {
    if (e.generation == variables().generation()) return *e.slot;
    return variableSlow(e, st);
  }
  static int64_t variableSlow(const Entry& e, EvalState& st);
  static int64_t runStack(const IntegerProgram& p, EvalState& st);
  static int64_t runConstant(const IntegerProgram& p, EvalState& st);
  static int64_t runVariable(const IntegerProgram& p, EvalState& st);
  template <Step kStep>
  static int64_t runVariableWithConstant(const IntegerProgram& p, EvalState& st);
  template <Step kStep>
  static int64_t runTwoVariables(const IntegerProgram& p, EvalState& st);
  static Runner variableWithConstantRunner(Step step);
  static Runner twoVariablesRunner(Step step);

  std::vector<Entry> steps_;
  // The common short programs (%i, 0, %i % 7, %a + %b) run from copies of their steps through
  // a runner made for their shape and operator, without the list or the operand stack.
  Runner runner_ = &runStack;
  Entry first_{Step::Constant};
  Entry second_{Step::Constant};
  Entry third_{Step::Constant};
  int depth_ = 0;
  bool depthExceeded_ = false;
};

using NodePtr = std::unique_ptr<Node>;

// Parses tokens[pos..] up to the End token as one expression (the token at pos is not End).
NodePtr parseExpression(const std::vector<Token>& tokens, size_t pos);

}  // namespace tsumugi::script
