// ScriptValue: the result of evaluating one expression of the own language. Numbers are
// doubles while an expression is evaluated; a string value also carries a numeric part, which
// is 0 except for the results of number + string.
#pragma once

#include <string>

namespace tsumugi::script {

enum ValueKind : int { kNoValue = -1, kNumber = 0, kString = 1 };

struct ScriptValue {
  std::string text;
  double number = 0;
  int kind = kNoValue;

  static ScriptValue ofNumber(double n) { return ScriptValue{{}, n, kNumber}; }
  static ScriptValue ofText(std::string t) { return ScriptValue{std::move(t), 0, kString}; }
};

}  // namespace tsumugi::script
