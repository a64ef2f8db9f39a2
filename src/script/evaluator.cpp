/*
 * Turns expression texts into compiled trees, evaluates them, and keeps a shared bounded cache of
 * compiled texts. compile rejects over-long texts before tokenizing, and compileTokens parses the
 * tree. compileTokens then tries to emit an integer program, but only for a numeric root.
 * Evaluation resets the caller's value, reports an over-long text at evaluation time rather than
 * at compile time, and downgrades the result to no value when the state's failure flag is set.
 * evaluate(text) finds or compiles the text in the cache and evaluates it with a fresh state.
 */
#include "script/evaluator.h"

#include <cmath>
#include <unordered_map>

#include "platform/text_edge.h"
#include "script/expression_tree.h"

namespace tsumugi::script {

// Example: 4294967297.7 truncates to 4294967297, which fmod wraps to 1. Another: -3000000000 gives
// an fmod result of -3000000000, and adding 2^32 makes it 1294967296.
uint32_t toUint32Slow(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  // Negative values inside the range go through int32_t so that they keep their two's-complement
  // bits; for example, -1 becomes 0xFFFFFFFF.
  if (t >= -2147483648.0 && t < 4294967296.0) {
    return t < 0 ? static_cast<uint32_t>(static_cast<int32_t>(t)) : static_cast<uint32_t>(t);
  }
  // Out of range: wrap modulo 2^32 like an integer register would.
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

// Truncates toward zero and wraps to 32 bits. For example, 2.9 writes "2" and 4294967295 writes
// "-1".
std::string numberText(double value) {
  return std::to_string(toInt32(value));
}

namespace {

const std::string& expressionTooLong() {
  // Built once on first use and shared by every over-long expression after that.
  static const std::string text = platform::engineText(u8"式が長すぎます");
  return text;
}

}  // namespace

CompiledExpression::CompiledExpression() = default;
CompiledExpression::~CompiledExpression() = default;
CompiledExpression::CompiledExpression(CompiledExpression&&) noexcept = default;
CompiledExpression& CompiledExpression::operator=(CompiledExpression&&) noexcept = default;

CompiledExpression CompiledExpression::compileTokens(const std::vector<Token>& tokens, size_t pos) {
  CompiledExpression e;
  // An expression with no tokens keeps empty_ set and has no root. Evaluating it gives no value,
  // and its number is 0 through evaluateNumberSlow.
  if (pos >= tokens.size() || tokens[pos].type == Token::End) return e;
  e.empty_ = false;
  e.root_ = parseExpression(tokens, pos);
  int bits = 0;
  // The integer program is kept only for a numeric root whose every node emitted an integer form
  // within the stack depth. Otherwise the partly emitted steps are discarded, and integerTyped()
  // is false.
  if (e.root_->kind != kNumber || !e.root_->emitInteger(e.integer_, bits) ||
      e.integer_.depthExceeded()) {
    e.integer_.clear();
  } else {
    e.integer_.finish();
  }
  return e;
}

CompiledExpression CompiledExpression::compile(std::string_view text) {
  // A text of 256 bytes or more is never tokenized. The result has no root, and each evaluation
  // reports the error again.
  if (text.size() > kMaxExpressionLength) {
    CompiledExpression e;
    e.tooLong_ = true;
    return e;
  }
  return compileTokens(tokenize(text), 0);
}

void CompiledExpression::evaluateInto(ScriptValue& v, EvalState& st) const {
  // Cleared first, so that a reused value never keeps the text or kind of its previous evaluation.
  v.text.clear();
  v.number = 0;
  v.kind = kNoValue;
  if (tooLong_) {
    reportWithLocation(st, expressionTooLong());
    return;
  }
  if (empty_) return;
  if (root_->kind == kString) {
    v.number = root_->str(st, v.text);
  } else {
    v.number = root_->num(st);
  }
  // A failure raised anywhere in the tree, even one raised before this call, leaves the number and
  // text in place but marks the value as no value.
  v.kind = st.failed ? kNoValue : root_->kind;
}

ScriptValue CompiledExpression::evaluate(EvalState& st) const {
  ScriptValue v;
  evaluateInto(v, st);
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
// The transparent hash and equal_to<> allow find() to take the string_view directly, without
// building a std::string key.
std::unordered_map<std::string, CompiledExpression, TextHash, std::equal_to<>> expressionCache;
constexpr size_t kExpressionCacheLimit = 1 << 16;

}  // namespace

ScriptValue evaluate(std::string_view text) {
  auto it = expressionCache.find(text);
  if (it == expressionCache.end()) {
    // At 65536 entries the whole cache is dropped and refilled from empty; no single entry is
    // evicted.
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
