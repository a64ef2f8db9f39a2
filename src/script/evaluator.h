// The expression evaluator of the own language. An argument text is tokenized and parsed once
// into a compiled tree (CompiledExpression); evaluating the tree gives exactly the value the
// text-walking evaluation would give, without tokenizing again. Variable references
// (VariableRef) are compiled the same way and keep a cached pointer to a named variable while
// the store's generation is unchanged. Callers on hot paths keep their compiled expressions
// in a StatementCache; `evaluate(text)` keeps a bounded cache keyed by the text for everyone
// else. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_value.h"
#include "script/variables.h"

namespace tsumugi::script {

// Longest expression text accepted; longer ones are reported and give no value.
constexpr size_t kMaxExpressionLength = 255;

struct Token {
  enum Type : uint8_t { End, Number, Word, Operator };
  Type type = End;
  char op = 0;        // the character of an Operator token
  double number = 0;  // the value of a Number token
  std::string text;   // a Word's text (quotes removed); a Number's digits as written
};

// Splits an expression text into tokens (the last one is End).
std::vector<Token> tokenize(std::string_view text);

struct EvalState {
  bool failed = false;  // raised by reports made while evaluating (bad references, "cal")
  bool report = true;   // false: resolve references quietly (variableExist)
};

// A node of a compiled expression. Every node has a kind fixed when it is compiled: numeric
// nodes produce a double, string nodes a text plus a numeric part.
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
  const int kind;
};

// A reference to one variable: %n, %name, %%ref, %$ref and the same with '$'.
class VariableRef {
 public:
  enum class Form : uint8_t { Invalid, Numbered, Named, NumberedByRef, NamedByRef };

  VariableRef() = default;
  VariableRef(VariableRef&&) noexcept;
  VariableRef& operator=(VariableRef&&) noexcept;
  ~VariableRef();

  bool isString() const { return string_; }
  bool valid() const { return form_ != Form::Invalid; }

  // The variable, or null (reported unless state.report is false; then state.failed is set).
  int32_t* resolveInt(EvalState& state) const {
    if (form_ == Form::Named && cached_ != nullptr && cachedGeneration_ == storeGeneration()) {
      return static_cast<int32_t*>(cached_);
    }
    return resolveIntSlow(state);
  }
  std::string* resolveString(EvalState& state) const;

  // For a reference to a named variable: its name (the text of the inner reference for
  // %$ref and $$ref). False for numbered references and unresolvable ones.
  bool variableName(EvalState& state, std::string& name) const;

  // Parses a reference starting at tokens[pos] (the sigil); advances pos past it.
  static VariableRef parse(const std::vector<Token>& tokens, size_t& pos);
  // A reference written alone in a text, as command arguments that receive results are.
  static VariableRef fromText(std::string_view text);

 private:
  static uint64_t storeGeneration() { return variables().generation(); }
  int32_t* resolveIntSlow(EvalState& state) const;
  template <typename Space>
  auto resolveIn(EvalState& state) const;
  bool resolveName(EvalState& state, std::string& name) const;
  int resolveIndex(EvalState& state) const;
  void reportBad(EvalState& state) const;

  Form form_ = Form::Invalid;
  bool string_ = false;
  int index_ = 0;
  std::string name_;
  std::unique_ptr<VariableRef> inner_;
  mutable void* cached_ = nullptr;
  mutable uint64_t cachedGeneration_ = 0;
};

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
  // Evaluates with the caller's state (for commands that raise the error flag themselves).
  ScriptValue evaluate(EvalState& state) const;
  // Just the number of the value (0 for no value); no string is built for numeric trees.
  double evaluateNumber() const;
  double evaluateNumber(EvalState& state) const {
    return root_ != nullptr ? root_->num(state) : evaluateNumberSlow(state);
  }

  bool empty() const { return empty_; }
  bool tooLong() const { return tooLong_; }
  // kNumber or kString; kNoValue when empty.
  int staticKind() const { return root_ != nullptr ? root_->kind : kNoValue; }

 private:
  double evaluateNumberSlow(EvalState& state) const;

  std::unique_ptr<Node> root_;
  bool empty_ = true;
  bool tooLong_ = false;
};

// Evaluates a text through the shared bounded cache of compiled texts.
ScriptValue evaluate(std::string_view text);
// Tokenizes, parses and evaluates the text from scratch (reference for the cache's speed).
ScriptValue evaluateUncached(std::string_view text);
void clearExpressionCache();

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
// The decimal text of a number as "$(" writes it.
std::string numberText(double value);

}  // namespace tsumugi::script
