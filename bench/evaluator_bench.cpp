// Expression evaluation: the compiled tree kept per argument text against tokenizing and
// parsing the text again at every evaluation.
#include <benchmark/benchmark.h>
#include "reference.h"

#include <vector>

#include "script/evaluator.h"
#include "script/variables.h"

namespace {

using namespace tsumugi::script;

// The six texts that every benchmark here evaluates on each iteration; SetItemsProcessed
// multiplies by std::size of this array, so adding or removing a text changes the item count of
// all three benchmarks alike.
const char* const kTypicalTexts[] = {
    "%a + 1", "%i % 7", "(%x * 3 + %y) \\ 2", "%s > 1000 && %t < 5", "\"name: \" + $s", "$(%n)3",
};

// Each benchmark calls this before timing so that every variable the texts read holds a value; an
// int and a string are both named s because the texts read both %s and $s.
void declareVariables() {
  VariableStore& v = variables();
  v.declareInt("a") = 5;
  v.declareInt("i") = 12345;
  v.declareInt("x") = 7;
  v.declareInt("y") = -3;
  v.declareInt("s") = 999;
  v.declareInt("t") = 2;
  v.declareInt("n") = 42;
  v.declareString("s") = "Tsumugi";
}

void BM_EvaluateCompiled(benchmark::State& state) {
  declareVariables();
  std::vector<CompiledExpression> compiled;
  // Every text is compiled once, before the timed loop, so the loop measures only evaluate() on
  // the kept trees.
  for (const char* text : kTypicalTexts) compiled.push_back(CompiledExpression::compile(text));
  for (auto _ : state) {
    for (const CompiledExpression& e : compiled) benchmark::DoNotOptimize(e.evaluate());
  }
  state.SetItemsProcessed(state.iterations() * std::size(kTypicalTexts));
}
BENCHMARK(BM_EvaluateCompiled);

void BM_EvaluateTextCache(benchmark::State& state) {
  declareVariables();
  for (auto _ : state) {
    // The text itself is passed on every call, so whatever lookup or parse evaluate does from the
    // text happens inside the timing.
    for (const char* text : kTypicalTexts) benchmark::DoNotOptimize(evaluate(text));
  }
  state.SetItemsProcessed(state.iterations() * std::size(kTypicalTexts));
}
BENCHMARK(BM_EvaluateTextCache);

// Reference: what the evaluation costs when every call tokenizes and parses the text.
void BM_EvaluateUncached_Reference(benchmark::State& state) {
  declareVariables();
  for (auto _ : state) {
    for (const char* text : kTypicalTexts) benchmark::DoNotOptimize(evaluateUncached(text));
  }
  state.SetItemsProcessed(state.iterations() * std::size(kTypicalTexts));
}
BENCHMARK(BM_EvaluateUncached_Reference);

// Both benchmarks share one reference, so main reports each one's x_ref as its time divided by the
// uncached time.
TSUMUGI_BENCH_REFERENCE(BM_EvaluateCompiled, BM_EvaluateUncached_Reference);
TSUMUGI_BENCH_REFERENCE(BM_EvaluateTextCache, BM_EvaluateUncached_Reference);
}  // namespace
