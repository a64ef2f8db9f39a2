// The compiled form of an expression: a tree of nodes built once from the tokens by the
// grammar's parser and evaluated as often as its statement runs. Every node has a kind fixed
// when it is compiled: numeric nodes produce a double, string nodes a text plus a numeric part.
// CompiledExpression (evaluator.h) owns a tree; nothing else builds one. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/expression_tokenizer.h"
#include "script/script_value.h"
#include "script/variable_ref.h"

namespace tsumugi::script {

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

using NodePtr = std::unique_ptr<Node>;

// Parses tokens[pos..] up to the End token as one expression (the token at pos is not End).
NodePtr parseExpression(const std::vector<Token>& tokens, size_t pos);

}  // namespace tsumugi::script
