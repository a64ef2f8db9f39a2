// Helpers for own-language commands that keep their parsed arguments in the statement's
// cache slot. Main thread only.
#pragma once

#include <memory>

#include "script/command_registry.h"
#include "script/evaluator.h"

namespace tsumugi::script {

// The statement's parsed form of type T (built from the argument text on first use). A call
// without a cache slot (a one-off call) builds it into `scratch`.
template <typename T>
T& parsedArguments(OwnCall& call, std::unique_ptr<StatementCache>& scratch) {
  std::unique_ptr<StatementCache>& slot = call.cache != nullptr ? *call.cache : scratch;
  if (!slot) slot = std::make_unique<T>(call.text);
  return static_cast<T&>(*slot);
}

// The argument text compiled as one expression.
struct ExpressionArgument final : StatementCache {
  explicit ExpressionArgument(std::string_view text)
      : empty(text.find_first_not_of(" \t\r\n") == std::string_view::npos),
        expression(CompiledExpression::compile(text)) {}
  bool empty;
  CompiledExpression expression;
};

}  // namespace tsumugi::script
