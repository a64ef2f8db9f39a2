// The expression evaluator of the own language. An argument text is tokenized
// (expression_tokenizer.h) and parsed once into a compiled tree (expression_tree.h) held by a
// CompiledExpression; evaluating the tree gives exactly the value the text-walking evaluation
// would give, without tokenizing again. Variable references (variable_ref.h) are compiled the
// same way. Callers on hot paths keep their compiled expressions in a StatementCache;
// `evaluate(text)` keeps a bounded cache keyed by the text for everyone else. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/expression_tokenizer.h"
#include "script/expression_tree.h"
#include "script/script_value.h"
#include "script/variable_ref.h"

namespace tsumugi::script {

// Longest expression text accepted; longer ones are reported and give no value.
constexpr size_t kMaxExpressionLength = 255;

// Conversions shared by the evaluator and the commands: truncation toward zero, wrapping
// modulo 2^32 outside the 32-bit range (not a number gives 0).
uint32_t toUint32Slow(double value);
inline uint32_t toUint32(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) {
    return static_cast<uint32_t>(static_cast<int32_t>(value));
  }
  return toUint32Slow(value);
}
inline int32_t toInt32(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return static_cast<int32_t>(toUint32Slow(value));
}

class CompiledExpression {
 public:
  CompiledExpression();
  ~CompiledExpression();
  CompiledExpression(CompiledExpression&&) noexcept;
  CompiledExpression& operator=(CompiledExpression&&) noexcept;

  // Compiles tokens[pos..] up to the end (the rest of the text is one expression).
  static CompiledExpression compileTokens(const std::vector<Token>& tokens, size_t pos);
  static CompiledExpression compile(std::string_view text);

  ScriptValue evaluate() const;
  // Evaluates into `value`, reusing its text's storage (argument lists evaluated per call).
  void evaluateInto(ScriptValue& value, EvalState& state) const;
  // Evaluates with the caller's state (for commands that raise the error flag themselves).
  ScriptValue evaluate(EvalState& state) const;
  // Just the number of the value (0 for no value); no string is built for numeric trees.
  double evaluateNumber() const;
  int32_t evaluateInt32() const {
    EvalState state;
    return evaluateInt32(state);
  }
  double evaluateNumber(EvalState& state) const {
    return root_ != nullptr ? root_->num(state) : evaluateNumberSlow(state);
  }

  // True when the expression also has an integer program (expression_tree.h): then
  // evaluateInteger gives exactly the integer evaluateNumber would give, without doubles.
  bool integerTyped() const { return !integer_.empty(); }
  int64_t evaluateInteger(EvalState& state) const { return integer_.run(state); }
  // The value as a 32-bit integer, wrapped as toInt32 wraps a number.
  int32_t evaluateInt32(EvalState& state) const {
    return integerTyped() ? static_cast<int32_t>(static_cast<uint32_t>(integer_.run(state)))
                          : toInt32(evaluateNumber(state));
  }

  bool empty() const { return empty_; }
  bool tooLong() const { return tooLong_; }
  // kNumber or kString; kNoValue when empty.
  int staticKind() const { return root_ != nullptr ? root_->kind : kNoValue; }

 private:
  double evaluateNumberSlow(EvalState& state) const;

  std::unique_ptr<Node> root_;
  IntegerProgram integer_;  // empty when the tree has no integer form
  bool empty_ = true;
  bool tooLong_ = false;
};

// Evaluates a text through the shared bounded cache of compiled texts.
ScriptValue evaluate(std::string_view text);
// Tokenizes, parses and evaluates the text from scratch (reference for the cache's speed).
ScriptValue evaluateUncached(std::string_view text);
void clearExpressionCache();

// The decimal text of a number as "$(" writes it.
std::string numberText(double value);

}  // namespace tsumugi::script
