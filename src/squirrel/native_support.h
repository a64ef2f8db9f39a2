// Small helpers for natives written inside the library (base library, standard libraries):
// reading arguments, returning values, registering functions into a table. Natives run on the
// thread that calls them.
#pragma once

#include <string>
#include <string_view>

#include "squirrel/vm.h"

namespace tsumugi::squirrel {

// Argument i of the running native; 0 is `this`.
inline Value& arg(Thread* v, int i) {
  return v->stack[v->stackBase() + i];
}
// Number of arguments including `this`.
inline int argc(Thread* v) {
  return v->argCount();
}
inline int32_t ret(Thread* v, const Value& r) {
  v->push(r);
  return 1;
}
inline int32_t retString(Thread* v, std::string_view s) {
  return ret(v, v->makeString(s));
}
inline int32_t retInt(Thread* v, int32_t i) {
  return ret(v, Value(i));
}
inline int32_t retBool(Thread* v, bool b) {
  return ret(v, Value::boolean(b));
}

struct NativeEntry {
  const char* name;
  NativeFn fn;
  int nparams;
  const char* mask;
};

// Adds each entry to `table` as a native closure.
void registerNatives(SharedState& ss, Table* table, const NativeEntry* entries, size_t count);
template <size_t N>
void registerNatives(SharedState& ss, Table* table, const NativeEntry (&entries)[N]) {
  registerNatives(ss, table, entries, N);
}

// Runs fn, turning a ScriptError into the native error result (-1).
template <typename F>
int32_t guarded(Thread* v, F&& fn) {
  try {
    return fn();
  } catch (const ScriptError&) {
    (void)v;
    return -1;
  }
}

}  // namespace tsumugi::squirrel
