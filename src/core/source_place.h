// A place in the source: file and line, taken where a function with a defaulted
// `SourcePlace where = SourcePlace::current()` parameter is called. It stands in for
// std::source_location, which clang does not compile against GCC 12's standard library (the
// fuzz build); the builtins it uses work in both compilers. Header-only.
#pragma once

namespace tsumugi::core {

struct SourcePlace {
  const char* file = "";
  unsigned line = 0;

  // As a default argument: the place of the call that leaves the argument out.
  static constexpr SourcePlace current(const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

}  // namespace tsumugi::core
