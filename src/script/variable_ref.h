// References to the own language's variables: %n, %name, %%ref, %$ref and the same with '$'.
// A reference is parsed once from expression tokens and resolved each time it is used; a
// reference to a named variable keeps a pointer to it while the store's generation is
// unchanged. The expression tree, the variable commands and the command table's result
// arguments use it. Main thread only (it reads the process-wide variable store).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/expression_tokenizer.h"
#include "script/variables.h"

namespace tsumugi::script {

// How many sigils one reference may chain (%%%%3). Longer chains cannot come from an
// expression text of the accepted length; they are refused rather than walked recursively.
inline constexpr size_t kMaxReferenceDepth = 255;

struct EvalState {
  bool failed = false;  // raised by reports made while evaluating (bad references, "cal")
  bool report = true;   // false: resolve references quietly (variableExist)
};

class VariableRef {
 public:
  enum class Form : uint8_t { Invalid, Numbered, Named, NumberedByRef, NamedByRef };

  VariableRef() = default;
  VariableRef(VariableRef&&) noexcept;
  VariableRef& operator=(VariableRef&&) noexcept;
  ~VariableRef();

  bool isString() const { return string_; }
  bool valid() const { return form_ != Form::Invalid; }
  // A numbered or named variable written directly (not through another variable): once
  // resolved, it stays the same variable while the store's generation is unchanged.
  bool plain() const { return form_ == Form::Numbered || form_ == Form::Named; }

  // The variable, or null (reported unless state.report is false; then state.failed is set).
  int32_t* resolveInt(EvalState& state) const {
    if (form_ == Form::Named && cached_ != nullptr && cachedGeneration_ == storeGeneration()) {
      return static_cast<int32_t*>(cached_);
    }
    if (form_ == Form::Numbered && index_ >= 0) return &variables().numberedInt(index_);
    return resolveIntSlow(state);
  }
  std::string* resolveString(EvalState& state) const;

  // For a reference to a named variable: its name (the text of the inner reference for
  // %$ref and $$ref). False for numbered references and unresolvable ones.
  bool variableName(EvalState& state, std::string& name) const;

  // Parses a reference starting at tokens[pos] (the sigil); advances pos past it. A chain of
  // more than kMaxReferenceDepth sigils gives an invalid reference.
  static VariableRef parse(const std::vector<Token>& tokens, size_t& pos);
  // A reference written alone in a text, as command arguments that receive results are.
  static VariableRef fromText(std::string_view text);

 private:
  static uint64_t storeGeneration() { return variables().generation(); }
  static VariableRef parseChain(const std::vector<Token>& tokens, size_t& pos);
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

// Raises state.failed and, unless the state is quiet, reports the text with the script
// position.
void reportWithLocation(EvalState& state, const std::string& text);

}  // namespace tsumugi::script
