// The standard libraries' public entry points (sqstd*.h): each registers into the table on top
// of the stack.
#include "sqstdaux.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "sqstdsystem.h"
#include "squirrel/machine.h"

using namespace tsumugi::squirrel;

namespace {

Thread* T(HSQUIRRELVM v) {
  return reinterpret_cast<Thread*>(v);
}

template <void (*Register)(Thread*, Table*)>
SQRESULT registerInto(HSQUIRRELVM v) {
  Thread* t = T(v);
  if (t->argCount() < 1 || !t->at(-1).isTable()) return sq_throwerror(v, "table expected");
  Value target = t->at(-1);
  Register(t, target.table());
  return SQ_OK;
}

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

void sqstd_seterrorhandlers(HSQUIRRELVM v) {
  setStandardErrorHandler(T(v));
  T(v)->ss->compilerErrorFn = compilerErrorHandler;
}
void sqstd_printcallstack(HSQUIRRELVM v) {
  printCallStack(T(v));
}

}  // extern "C"
