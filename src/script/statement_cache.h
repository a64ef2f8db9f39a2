// Helpers for own-language commands that keep their parsed arguments in the statement's
// cache slot. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "script/command_registry.h"
#include "script/evaluator.h"
#include "script/line_parser.h"
#include "script/messages.h"

namespace tsumugi::script {

// The statement's parsed form of type T (built from the argument text on first use). A call
// without a cache slot (a one-off call) builds it into `scratch`.
template <typename T>
[[gnu::noinline]] T& buildArguments(std::unique_ptr<StatementCache>& slot, std::string_view text) {
  slot = std::make_unique<T>(text);
  return static_cast<T&>(*slot);
}
template <typename T>
inline T& parsedArguments(OwnCall& call, std::unique_ptr<StatementCache>& scratch) {
  std::unique_ptr<StatementCache>& slot = call.cache != nullptr ? *call.cache : scratch;
  if (slot) [[likely]]
    return static_cast<T&>(*slot);
  return buildArguments<T>(slot, call.text);
}

// The argument text compiled as one expression.
struct ExpressionArgument final : StatementCache {
  explicit ExpressionArgument(std::string_view text)
      : empty(text.find_first_not_of(" \t\r\n") == std::string_view::npos),
        expression(CompiledExpression::compile(text)) {}
  bool empty;
  CompiledExpression expression;
};

// For commands written "result, argument": resolves the integer variable that receives the
// result and gives the second argument's text. A wrong argument count or a result that is not
// an integer variable is reported, and the answer is null.
inline int32_t* integerResultAndArgument(std::string_view text, std::string& argument) {
  std::vector<std::string> parts = splitArguments(text, ',');
  if (parts.size() != 2) {
    core::errorc(msg(Msg::BadArgumentCount), 1);
    return nullptr;
  }
  VariableRef result = VariableRef::fromText(parts[0]);
  if (result.isString()) {
    core::errorc(msg(Msg::BadIntVariable), 1);
    return nullptr;
  }
  EvalState st;
  int32_t* target = result.resolveInt(st);
  if (target != nullptr) argument = std::move(parts[1]);
  return target;
}

}  // namespace tsumugi::script
