// The standard libraries' public entry points (sqstd*.h): each registers into the table on top
// of the stack.
#include "sqstdaux.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "sqstdsystem.h"
#include "squirrel/machine.h"

#include <cstring>
#include <string>
#include <vector>

using namespace tsumugi::squirrel;

namespace {

// Every handle passed to this file is reinterpreted as the machine's Thread, so the public C calls
// and the machine's own methods act on the same state.
Thread* T(HSQUIRRELVM v) {
  return reinterpret_cast<Thread*>(v);
}

// Requires a table on the stack top and registers the library straight into it. The table is left
// on the stack, as the caller pushed it.
template <void (*Register)(Thread*, Table*)>
SQRESULT registerInto(HSQUIRRELVM v) {
  Thread* t = T(v);
  if (t->argCount() < 1 || !t->at(-1).isTable()) return sq_throwerror(v, "table expected");
  Value target = t->at(-1);
  Register(t, target.table());
  return SQ_OK;
}

// Reports a compile error as source, line, column and description through the shared state's error
// function. When no error function is set, the error is not reported.
void compilerErrorHandler(SQVM* v, const char* desc, const char* source, int32_t line,
                          int32_t column) {
  Thread* t = reinterpret_cast<Thread*>(v);
  if (t->ss->errorFn) {
    t->ss->errorFn(v, "%s line = (%d) column = (%d) : error %s\n", source, line, column, desc);
  }
}

}  // namespace

extern "C" {

SQRESULT sqstd_register_mathlib(HSQUIRRELVM v) {
  return registerInto<registerMathLibrary>(v);
}
SQRESULT sqstd_register_stringlib(HSQUIRRELVM v) {
  return registerInto<registerStringLibrary>(v);
}
SQRESULT sqstd_register_systemlib(HSQUIRRELVM v) {
  return registerInto<registerSystemLibrary>(v);
}

SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen,
                      SQChar** output) {
  Thread* t = T(v);
  // A relative index such as -1 is made absolute first. The format and every value above it up to
  // the top then form one contiguous run.
  const int at = t->absIndex(nformatstringidx);
  if (at < t->stackBase() || at >= t->top || !t->stack[at].isString())
    return sq_throwerror(v, "format string expected");
  const Value format = t->stack[at];
  // Each value after the format string becomes an argument, in stack order. For example, a format
  // at 3 with a top of 6 passes the values at 4 and 5.
  const std::vector<Value> args(t->stack.begin() + at + 1, t->stack.begin() + t->top);
  std::string text;
  try {
    text = formatValues(t, format.str()->view(), args.data(), static_cast<int>(args.size()));
  } catch (const ScriptError&) {
    return SQ_ERROR;
  }
  // The result is placed in the machine's scratchpad with one extra byte for the terminating NUL,
  // not in a buffer the caller owns.
  SQChar* buf = sq_getscratchpad(v, static_cast<SQInteger>(text.size() + 1));
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  if (outlen) *outlen = static_cast<SQInteger>(text.size());
  if (output) *output = buf;
  return SQ_OK;
}

void sqstd_seterrorhandlers(HSQUIRRELVM v) {
  setStandardErrorHandler(T(v));
  // Runtime errors go to the standard handler, and compile errors go to compilerErrorHandler
  // above.
  T(v)->ss->compilerErrorFn = compilerErrorHandler;
}
void sqstd_printcallstack(HSQUIRRELVM v) {
  printCallStack(T(v));
}

}  // extern "C"
