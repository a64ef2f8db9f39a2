// The public C API (include/squirrel.h) over the library's machine. A script error never leaves
// these functions: it becomes SQ_ERROR with the error kept as the thread's last error.
#include "squirrel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "squirrel/bytecode.h"
#include "squirrel/collector.h"
#include "squirrel/machine.h"
#include "squirrel/native_support.h"
#include "squirrel/vm.h"

using namespace tsumugi::squirrel;

namespace {

// fromObject and toObject copy the payload bytes between the two layouts with memcpy, which relies
// on the first assert; the second keeps the int32_t casts of SQInteger values in this file from
// narrowing.
static_assert(sizeof(SQObject) == sizeof(Value), "SQObject and Value share one layout");
static_assert(sizeof(SQInteger) == sizeof(int32_t), "integers are 32 bits");

// A handle is reinterpreted straight back into the Thread it names, with no lookup or check.
Thread* T(HSQUIRRELVM v) {
  return reinterpret_cast<Thread*>(v);
}

// Builds a Value from a host handle by copying type and payload bytes, then adds a reference when
// the type carries the kRefCounted bit, so the Value counts as its own holder.
Value fromObject(const HSQOBJECT& o) {
  Value v;
  v.type = static_cast<uint32_t>(o._type);
  std::memcpy(&v.u, &o._unVal, sizeof v.u);
  if (v.type & kRefCounted) v.u.o->addRef();
  return v;
}

// Takes no reference, unlike fromObject: the resulting handle only borrows the object.
HSQOBJECT toObject(const Value& v) {
  HSQOBJECT o;
  o._type = static_cast<SQObjectType>(v.type);
  std::memcpy(&o._unVal, &v.u, sizeof v.u);
  return o;
}

// Resolves a stack index through Thread::at and returns a reference into the stack itself; callers
// that push copy the Value first, so push never reads from a slot of the stack it is writing.
Value& at(HSQUIRRELVM v, SQInteger idx) {
  return T(v)->at(idx);
}

// Stores the message as a string in lastError and returns SQ_ERROR, leaving the stack as it is;
// every error path here that reports text goes through this.
SQRESULT fail(HSQUIRRELVM v, const char* message) {
  T(v)->lastError = T(v)->makeString(message);
  return SQ_ERROR;
}

// Runs an operation that may raise a script error.
template <typename F>
SQRESULT guard(HSQUIRRELVM v, F&& f) {
  // Only ScriptError is caught; any other exception passes on to the caller, and guard itself
  // leaves lastError as it is.
  try {
    f();
    return SQ_OK;
  } catch (const ScriptError&) {
    (void)v;
    return SQ_ERROR;
  }
}

// Prefers the compiler callback, which receives line and column separately, then falls back to a
// formatted message through errorFn; with neither set, nothing is reported.
void compilerError(Thread* t, const CompileError& e, const char* source) {
  if (t->ss->compilerErrorFn) {
    t->ss->compilerErrorFn(apiHandle(t), e.message.c_str(), source, e.line, e.column);
  } else if (t->ss->errorFn) {
    t->ss->errorFn(apiHandle(t), "%s line = (%d) column = (%d) : error %s\n", source, e.line,
                   e.column, e.message.c_str());
  }
}

// One buffer per OS thread, shared by every machine used on that thread; sq_getscratchpad grows it
// on demand.
thread_local std::string scratch;

}  // namespace

extern "C" {

// ---- vm

HSQUIRRELVM sq_open(SQInteger initialstacksize) {
  return apiHandle(openMachine(initialstacksize));
}

// The new thread shares the friend's shared state and starts with the same root table; the thread
// Value is pushed onto the friend's stack, not onto its own.
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize) {
  Thread* f = T(friendvm);
  auto* t = new Thread(*f->ss, initialstacksize);
  Value tv(kThread, t);
  t->rootTable = f->rootTable;
  f->push(tv);
  return apiHandle(t);
}

// Pops the top value into the shared state, so the handler applies to every thread of the machine.
void sq_seterrorhandler(HSQUIRRELVM v) {
  T(v)->ss->errorHandler = at(v, -1);
  T(v)->pop(1);
}

// Closing any thread closes the whole machine through its main thread, or through t itself when no
// main thread is recorded.
void sq_close(HSQUIRRELVM v) {
  Thread* t = T(v);
  Thread* main = t->ss->mainThread ? t->ss->mainThread : t;
  closeMachine(main);
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) {
  T(v)->foreignPtr = p;
}
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) {
  return T(v)->foreignPtr;
}

// Both callbacks are replaced together; a null errfunc also removes the fallback compilerError
// uses.
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc) {
  T(v)->ss->printFn = printfunc;
  T(v)->ss->errorFn = errfunc;
}
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) {
  return T(v)->ss->printFn;
}
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v) {
  return T(v)->ss->errorFn;
}

// Returns the flag only; the thread's state is not changed here.
SQRESULT sq_suspendvm(HSQUIRRELVM v) {
  (void)v;
  return SQ_SUSPEND_FLAG;
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror,
                     SQBool throwerror) {
  // Only a thread in kSuspended can be woken; idle and running threads fail with a message.
  Thread* t = T(v);
  if (t->state != Thread::kSuspended)
    return fail(v, "cannot resume a vm that is not running any code");
  Value wake;
  // With resumedret, the top value is popped and handed to wakeup as the value the suspended code
  // receives.
  if (resumedret) {
    wake = at(v, -1);
    t->pop(1);
  }
  t->raiseError = raiseerror;
  Value result;
  SQRESULT r = guard(v, [&] {
    if (throwerror) {
      // Raise the thread's last error where the machine was suspended.
      t->state = Thread::kRunning;
      // The state is set to running first, so the thread's last error is raised as if from running
      // code at the suspension point.
      t->raise(t->lastError);
    }
    t->wakeup(wake, &result);
  });
  // A failed wakeup leaves the thread idle, not suspended, so a later sq_wakeupvm on it fails.
  if (SQ_FAILED(r)) {
    t->state = Thread::kIdle;
    return r;
  }
  // The result is pushed only when asked for and when the code ran to an end; if it suspended
  // again, nothing is pushed.
  if (retval && t->state != Thread::kSuspended) t->push(result);
  return SQ_OK;
}

SQInteger sq_getvmstate(HSQUIRRELVM v) {
  switch (T(v)->state) {
    case Thread::kIdle:
      return SQ_VMSTATE_IDLE;
    case Thread::kRunning:
      return SQ_VMSTATE_RUNNING;
    // Every state other than idle and running reports as suspended.
    default:
      return SQ_VMSTATE_SUSPENDED;
  }
}

// ---- compiler

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename,
                          SQBool raiseerror) {
  Thread* t = T(v);
  // A negative size is refused rather than taken as a NUL-terminated length.
  if (size < 0) return fail(v, "invalid size");
  CompileError err;
  Value c = compileClosure(t, std::string_view(s, static_cast<size_t>(size)),
                           sourcename ? sourcename : "unnamedbuffer", false, &err);
  // A compile failure returns SQ_ERROR without touching lastError; the error reaches the host only
  // through the callbacks, and only when raiseerror is set.
  if (c.isNull()) {
    if (raiseerror) compilerError(t, err, sourcename ? sourcename : "unnamedbuffer");
    return SQ_ERROR;
  }
  t->push(c);
  return SQ_OK;
}

SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up) {
  Thread* t = T(v);
  // Needs a script closure at the top; a native closure has no bytecode and fails here.
  if (t->argCount() < 1 || t->at(-1).type != kClosure)
    return fail(v, "the object is not a closure");
  std::string bytes;
  std::string error;
  if (!writeBytecode(*t->at(-1).closure(), bytes, error)) return fail(v, error.c_str());
  // Written in pieces a 32-bit count can always describe.
  constexpr size_t kPiece = 1 << 20;
  // The whole closure is serialised to memory first. Example: 2.5 MiB of bytecode goes out as
  // writes of 1048576, 1048576 and 524288 bytes; a short write fails with "io error", leaving the
  // earlier pieces already written.
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    const SQInteger n = static_cast<SQInteger>(std::min(kPiece, bytes.size() - at));
    if (writef(up, bytes.data() + at, n) != n) return fail(v, "io error");
  }
  return SQ_OK;
}

SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up) {
  Thread* t = T(v);
  char header[kBytecodeHeaderSize];
  // The header must arrive in a single readf call returning exactly its size.
  if (readf(up, header, sizeof header) != static_cast<SQInteger>(sizeof header))
    return fail(v, "io error: the compiled function ends early");
  uint32_t size = 0;
  std::string error;
  if (!readBytecodeHeader(std::string_view(header, sizeof header), size, error))
    return fail(v, error.c_str());
  // The payload is read in pieces, so a damaged length in a short stream fails at its end
  // without reserving the whole length first.
  std::string payload;
  constexpr uint32_t kPiece = 1 << 16;
  // Example: a payload size of 150000 is read as 65536, 65536 and 18928 bytes.
  while (payload.size() < size) {
    const uint32_t n = std::min<uint32_t>(kPiece, size - static_cast<uint32_t>(payload.size()));
    const size_t old = payload.size();
    payload.resize(old + n);
    if (readf(up, payload.data() + old, n) != static_cast<SQInteger>(n))
      return fail(v, "io error: the compiled function ends early");
  }
  // Nothing is pushed unless the payload parses into a closure.
  Value c = readBytecodePayload(*t->ss, payload, error);
  if (c.isNull()) return fail(v, error.c_str());
  t->push(c);
  return SQ_OK;
}

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename,
                    SQBool raiseerror) {
  std::string text;
  // read is called once per character until it returns 0, so source text ends at its first zero
  // character.
  for (;;) {
    SQInteger c = read(p);
    if (c == 0) break;
    text.push_back(static_cast<char>(c));
    // Checked after each character: the 268435457th character fails with "source too large".
    if (text.size() > (1u << 28)) return fail(v, "source too large");
  }
  return sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()), sourcename,
                          raiseerror);
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) {
  T(v)->ss->debugInfo = enable != 0;
}
void sq_setdebughook(HSQUIRRELVM v) {
  Thread* t = T(v);
  // With an empty frame nothing is popped; otherwise the top is popped whatever its type.
  if (t->argCount() < 1) return;
  Value hook = t->at(-1);
  t->pop(1);
  // Closures install the hook, null clears it, and any other popped value leaves the current hook
  // in place.
  if (hook.type == kClosure || hook.type == kNativeClosure) {
    setDebugHook(*t->ss, hook, nullptr);
  } else if (hook.isNull()) {
    setDebugHook(*t->ss, Value(), nullptr);
  }
}
void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook) {
  // Installs the native hook with a null script hook alongside it.
  setDebugHook(*T(v)->ss, Value(), reinterpret_cast<SQDEBUGHOOK_FN>(hook));
}
void sq_setinterruptcheck(HSQUIRRELVM v, int (*check)(void)) {
  T(v)->ss->interrupted = check;
}
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) {
  T(v)->ss->notifyAllExceptions = enable != 0;
}
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) {
  T(v)->ss->compilerErrorFn =
      reinterpret_cast<void (*)(SQVM*, const char*, const char*, int32_t, int32_t)>(f);
}

// ---- stack

void sq_push(HSQUIRRELVM v, SQInteger idx) {
  Value x = at(v, idx);
  T(v)->push(x);
}
void sq_pop(HSQUIRRELVM v, SQInteger n) {
  T(v)->pop(n);
}
void sq_poptop(HSQUIRRELVM v) {
  T(v)->pop(1);
}
// An index below the frame base or at or above the top is ignored without error; otherwise the
// values above slide down one slot and the vacated top is popped.
void sq_remove(HSQUIRRELVM v, SQInteger idx) {
  Thread* t = T(v);
  int a = t->absIndex(idx);
  if (a < t->stackBase() || a >= t->top) return;
  for (int i = a; i < t->top - 1; ++i) t->stack[i] = std::move(t->stack[i + 1]);
  t->pop(1);
}
SQInteger sq_gettop(HSQUIRRELVM v) {
  return T(v)->argCount();
}
// newtop counts from the frame base: the stack is popped down to it or padded with nulls up to it.
void sq_settop(HSQUIRRELVM v, SQInteger newtop) {
  Thread* t = T(v);
  int target = t->stackBase() + newtop;
  if (target < t->top) {
    t->pop(t->top - target);
  } else {
    while (t->top < target) t->push(Value());
  }
}
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize) {
  // A failure to grow becomes SQ_ERROR through guard.
  return guard(v, [&] { T(v)->growStack(T(v)->top + nsize); });
}
SQInteger sq_cmp(HSQUIRRELVM v) {
  int r = 0;
  // A comparison that raises a script error returns 0, the same as equal.
  guard(v, [&] { r = T(v)->compare(at(v, -2), at(v, -1)); });
  return r;
}
// Reads from the source thread's stack and pushes onto the destination's; the source stack is
// unchanged.
void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx) {
  Value x = at(src, idx);
  T(dest)->push(x);
}

// ---- object creation

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size) {
  auto* u = new UserData(*T(v)->ss, size);
  T(v)->push(Value(kUserData, u));
  // Returns a pointer to the size-byte block inside the userdata just pushed.
  return u->data.data();
}
void sq_newtable(HSQUIRRELVM v) {
  T(v)->push(Value(kTable, new Table(*T(v)->ss)));
}
void sq_newtableex(HSQUIRRELVM v, SQInteger cap) {
  // A capacity outside 1 to 1048575 becomes 0; for example 2000000 starts the table at 0.
  T(v)->push(Value(kTable, new Table(*T(v)->ss, cap > 0 && cap < (1 << 20) ? cap : 0)));
}
void sq_newarray(HSQUIRRELVM v, SQInteger size) {
  // A negative size gives an empty array.
  T(v)->push(Value(kArray, new Array(*T(v)->ss, size > 0 ? size : 0)));
}
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars) {
  Thread* t = T(v);
  auto* nc = new NativeClosure(*t->ss, nullptr);
  Value cv(kNativeClosure, nc);
  nc->apiFn = func;
  // The top nfreevars values become outers in stack order. Example with 2: at(-2) becomes
  // outers[0] and at(-1) outers[1]; both are then popped and the closure pushed in their place.
  for (SQUnsignedInteger i = 0; i < nfreevars; ++i) {
    nc->outers.push_back(at(v, -static_cast<SQInteger>(nfreevars) + static_cast<SQInteger>(i)));
  }
  t->pop(nfreevars);
  t->push(cv);
}
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask) {
  Value& c = at(v, -1);
  if (c.type != kNativeClosure) return fail(v, "native closure expected");
  NativeClosure* nc = c.native();
  nc->paramsCheck = nparamscheck;
  if (typemask) {
    if (!compileTypeMask(nc->typeMask, typemask)) return fail(v, "invalid typemask");
    // With SQ_MATCHTYPEMASKSTRING, the expected count becomes the number of entries in the
    // compiled mask.
    if (nparamscheck == SQ_MATCHTYPEMASKSTRING)
      nc->paramsCheck = static_cast<int>(nc->typeMask.size());
  } else {
    // A null typemask removes any earlier mask while still setting the count.
    nc->typeMask.clear();
  }
  return SQ_OK;
}
// The environment is at the top and the closure at idx; on success the environment is popped and
// the bound closure pushed, on failure the stack is left as it is.
SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx) {
  Thread* t = T(v);
  Value fn = at(v, idx);
  Value env = at(v, -1);
  if (fn.type != kClosure && fn.type != kNativeClosure)
    return fail(v, "the target is not a closure");
  Value result;
  SQRESULT r = guard(v, [&] { result = bindEnvironment(t, fn, env); });
  if (SQ_FAILED(r)) return r;
  t->pop(1);
  t->push(result);
  return SQ_OK;
}
void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
  if (!s) {
    T(v)->push(Value());
    return;
  }
  // A negative len means the string is NUL-terminated and measured with strlen.
  size_t n = len < 0 ? std::strlen(s) : static_cast<size_t>(len);
  T(v)->push(T(v)->makeString(std::string_view(s, n)));
}
void sq_pushfloat(HSQUIRRELVM v, SQFloat f) {
  T(v)->push(Value(f));
}
void sq_pushinteger(HSQUIRRELVM v, SQInteger n) {
  // The value is narrowed to 32 bits, matching the assert above.
  T(v)->push(Value(static_cast<int32_t>(n)));
}
void sq_pushbool(HSQUIRRELVM v, SQBool b) {
  T(v)->push(Value::boolean(b != 0));
}
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) {
  T(v)->push(Value::userPointer(p));
}
void sq_pushnull(HSQUIRRELVM v) {
  T(v)->push(Value());
}

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) {
  return static_cast<SQObjectType>(at(v, idx).type);
}
SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx) {
  Value r;
  SQRESULT res = guard(v, [&] { r = T(v)->typeOf(at(v, idx)); });
  if (SQ_SUCCEEDED(res)) T(v)->push(r);
  return res;
}
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx) {
  // An instance reports its class's udSize, or 0 when it has no class; unsupported types return
  // SQ_ERROR as the size, with the message in lastError.
  const Value& o = at(v, idx);
  switch (o.type) {
    case kString:
      return o.str()->size();
    case kTable:
      return o.table()->size();
    case kArray:
      return static_cast<SQInteger>(o.array()->items.size());
    case kUserData:
      return static_cast<SQInteger>(o.userData()->data.size());
    case kInstance:
      return o.instance()->cls ? o.instance()->cls->udSize : 0;
    case kClass:
      return o.cls()->udSize;
    default:
      return fail(v, "type not supported");
  }
}
SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx) {
  const Value& o = at(v, idx);
  if (!o.isClass()) return fail(v, "invalid type");
  Class* b = o.cls()->base.get();
  // A class without a base pushes null.
  T(v)->push(b ? Value(kClass, b) : Value());
  return SQ_OK;
}
SQBool sq_instanceof(HSQUIRRELVM v) {
  // Expects the instance at -2 and the class at -1; neither is popped, and mismatched types give
  // SQFalse without an error.
  const Value& inst = at(v, -2);
  const Value& cls = at(v, -1);
  if (!inst.isInstance() || !cls.isClass()) return SQFalse;
  return inst.instance()->instanceOf(cls.cls()) ? SQTrue : SQFalse;
}
SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx) {
  Value r;
  SQRESULT res = guard(v, [&] { r = T(v)->toString(at(v, idx)); });
  if (SQ_SUCCEEDED(res)) T(v)->push(r);
  return res;
}
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
  *b = at(v, idx).truthy() ? SQTrue : SQFalse;
}
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c) {
  const Value& o = at(v, idx);
  if (!o.isString()) return fail(v, "wrong argument type");
  *c = o.str()->c_str();
  return SQ_OK;
}
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
  const Value& o = at(v, idx);
  // Integers and floats convert through toInt; a bool reads as its stored integer; anything else
  // returns SQ_ERROR without a message.
  if (o.isNumeric()) {
    *i = o.toInt();
    return SQ_OK;
  }
  if (o.type == kBool) {
    *i = o.u.i;
    return SQ_OK;
  }
  return SQ_ERROR;
}
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
  const Value& o = at(v, idx);
  // Unlike sq_getinteger, a bool is refused here.
  if (!o.isNumeric()) return SQ_ERROR;
  *f = o.toFloat();
  return SQ_OK;
}
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
  const Value& o = at(v, idx);
  if (o.type != kBool) return SQ_ERROR;
  *b = o.u.i ? SQTrue : SQFalse;
  return SQ_OK;
}
SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread) {
  const Value& o = at(v, idx);
  if (o.type != kThread) return fail(v, "wrong argument type");
  *thread = apiHandle(o.thread());
  return SQ_OK;
}
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p) {
  const Value& o = at(v, idx);
  if (o.type != kUserPointer) return fail(v, "wrong argument type");
  *p = o.u.p;
  return SQ_OK;
}
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag) {
  const Value& o = at(v, idx);
  if (o.type != kUserData) return fail(v, "wrong argument type");
  *p = o.userData()->data.data();
  // The type tag is written only when the caller passed somewhere to put it.
  if (typetag) *typetag = o.userData()->typeTag;
  return SQ_OK;
}
SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag) {
  const Value& o = at(v, idx);
  // Only userdata and classes carry their own tag; an instance's tag is read from its class.
  if (o.type == kUserData) {
    o.userData()->typeTag = typetag;
  } else if (o.type == kClass) {
    o.cls()->typeTag = typetag;
  } else {
    return fail(v, "invalid object type");
  }
  return SQ_OK;
}
// Works on a raw handle with no thread, so failure returns SQ_ERROR without a message; an instance
// without a class yields a null tag.
SQRESULT sq_getobjtypetag(const HSQOBJECT* o, SQUserPointer* typetag) {
  switch (o->_type) {
    case OT_INSTANCE: {
      auto* i = reinterpret_cast<Instance*>(o->_unVal.pInstance);
      *typetag = i->cls ? i->cls->typeTag : nullptr;
      return SQ_OK;
    }
    case OT_USERDATA:
      *typetag = reinterpret_cast<UserData*>(o->_unVal.pUserData)->typeTag;
      return SQ_OK;
    case OT_CLASS:
      *typetag = reinterpret_cast<Class*>(o->_unVal.pClass)->typeTag;
      return SQ_OK;
    default:
      return SQ_ERROR;
  }
}
SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag) {
  // The handle only borrows the stack value, which stays on the stack for the whole call.
  HSQOBJECT o = toObject(at(v, idx));
  if (SQ_FAILED(sq_getobjtypetag(&o, typetag))) return fail(v, "invalid object type");
  return SQ_OK;
}
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook) {
  const Value& o = at(v, idx);
  auto h = reinterpret_cast<int32_t (*)(void*, int32_t)>(hook);
  // Types other than these three are ignored without error.
  if (o.type == kUserData) o.userData()->releaseHook = h;
  if (o.type == kInstance) o.instance()->releaseHook = h;
  if (o.type == kClass) o.cls()->releaseHook = h;
}
SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize) {
  (void)v;
  if (minsize < 0) minsize = 0;
  // Keeps 16 spare bytes and never shrinks: minsize 100 gives at least 116 bytes. Growing may
  // reallocate, so a pointer from an earlier call can become invalid.
  if (scratch.size() < static_cast<size_t>(minsize) + 16) scratch.resize(minsize + 16);
  return scratch.data();
}
SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi) {
  Thread* t = T(v);
  // Level 0 is the innermost frame, the last entry of frames.
  int idx = static_cast<int>(t->frames.size()) - 1 - level;
  if (idx < 0) return fail(v, "the level doesn't exist");
  Frame& f = t->frames[idx];
  // Native frames fail here; only script functions have a prototype to describe.
  if (f.callee.type != kClosure) return fail(v, "the object is not a closure");
  FuncProto* p = f.callee.closure()->proto.get();
  fi->funcid = p;
  fi->name = p->name.isString() ? p->name.str()->c_str() : "unknown";
  fi->source = p->source.isString() ? p->source.str()->c_str() : "unknown";
  return SQ_OK;
}
SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams,
                           SQUnsignedInteger* nfreevars) {
  const Value& o = at(v, idx);
  if (o.type == kClosure) {
    *nparams = o.closure()->proto->params;
    *nfreevars = static_cast<SQUnsignedInteger>(o.closure()->outers.size());
    return SQ_OK;
  }
  if (o.type == kNativeClosure) {
    *nparams = o.native()->paramsCheck;
    *nfreevars = static_cast<SQUnsignedInteger>(o.native()->outers.size());
    return SQ_OK;
  }
  return fail(v, "the object is not a closure");
}
SQRESULT sq_getclosurename(HSQUIRRELVM v, SQInteger idx) {
  const Value& o = at(v, idx);
  if (o.type == kClosure) {
    Value n = o.closure()->proto->name;
    T(v)->push(n);
  } else if (o.type == kNativeClosure) {
    Value n = o.native()->name;
    T(v)->push(n);
  } else {
    return fail(v, "the target is not a closure");
  }
  return SQ_OK;
}
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
  const Value& o = at(v, idx);
  if (o.type != kNativeClosure) return fail(v, "the object is not a nativeclosure");
  // A null name is stored as an empty string.
  o.native()->name = T(v)->makeString(name ? name : "");
  return SQ_OK;
}
SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p) {
  const Value& o = at(v, idx);
  if (o.type != kInstance) return fail(v, "the object is not a class instance");
  o.instance()->userPointer = p;
  return SQ_OK;
}
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag) {
  const Value& o = at(v, idx);
  if (o.type != kInstance) return fail(v, "the object is not a class instance");
  Instance* inst = o.instance();
  if (typetag) {
    bool found = false;
    // Walks the class and its bases, so an instance of a class derived from one tagged B passes
    // when asked for B; a null typetag skips the check.
    for (Class* c = inst->cls.get(); c; c = c->base.get()) {
      if (c->typeTag == typetag) {
        found = true;
        break;
      }
    }
    if (!found) return fail(v, "invalid type tag");
  }
  *p = inst->userPointer;
  return SQ_OK;
}
SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize) {
  const Value& o = at(v, idx);
  if (o.type != kClass) return fail(v, "the object is not a class");
  // Refused once the class is locked; a negative size is stored as 0.
  if (o.cls()->locked) return fail(v, "the class is locked");
  o.cls()->udSize = udsize < 0 ? 0 : udsize;
  return SQ_OK;
}
SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase) {
  Thread* t = T(v);
  Class* base = nullptr;
  Value bv;
  if (hasbase) {
    bv = at(v, -1);
    // The base is validated before it is popped, so a failure leaves the stack unchanged.
    if (!bv.isClass()) return fail(v, "invalid base type");
    base = bv.cls();
    t->pop(1);
  }
  t->push(Value(kClass, new Class(*t->ss, base)));
  return SQ_OK;
}
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx) {
  const Value& o = at(v, idx);
  if (!o.isClass()) return fail(v, "the object is not a class");
  T(v)->push(Value(kInstance, new Instance(*T(v)->ss, o.cls())));
  return SQ_OK;
}
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx) {
  Thread* t = T(v);
  Value cls = at(v, idx);
  if (!cls.isClass()) return fail(v, "the object is not a class");
  // Expects the key at -2 and the value at -1; a null key addresses the class's own attributes.
  Value key = at(v, -2), val = at(v, -1);
  Class* c = cls.cls();
  Value old;
  if (key.isNull()) {
    old = c->attributes;
    c->attributes = val;
  } else {
    Value* slot = c->members->get(key);
    if (!slot) return fail(v, "wrong index");
    // A member slot holds an integer code: the kField bit picks the field table over the method
    // table, and the bits under kIndexMask give the position in it.
    int32_t code = slot->u.i;
    Value& target = (code & Class::kField) ? c->fieldAttrs[code & Class::kIndexMask]
                                           : c->methodAttrs[code & Class::kIndexMask];
    old = target;
    target = val;
  }
  // Key and value are popped and the previous attributes pushed in their place.
  t->pop(2);
  t->push(old);
  return SQ_OK;
}
SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx) {
  Thread* t = T(v);
  Value cls = at(v, idx);
  if (!cls.isClass()) return fail(v, "the object is not a class");
  Value key = at(v, -1);
  Class* c = cls.cls();
  Value r;
  if (key.isNull()) {
    r = c->attributes;
  } else {
    Value* slot = c->members->get(key);
    if (!slot) return fail(v, "wrong index");
    int32_t code = slot->u.i;
    r = (code & Class::kField) ? c->fieldAttrs[code & Class::kIndexMask]
                               : c->methodAttrs[code & Class::kIndexMask];
  }
  // Only the key is popped; the class at idx stays.
  t->pop(1);
  t->push(r);
  return SQ_OK;
}
SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx) {
  const Value& o = at(v, idx);
  if (!o.isInstance()) return fail(v, "the object is not a class instance");
  Class* c = o.instance()->cls.get();
  T(v)->push(c ? Value(kClass, c) : Value());
  return SQ_OK;
}
void sq_weakref(HSQUIRRELVM v, SQInteger idx) {
  Value w = makeWeakRef(at(v, idx));
  T(v)->push(w);
}
SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t) {
  SharedState& ss = *T(v)->ss;
  Value d;
  // Integer and float share the number delegate, and script and native closures share the closure
  // delegate.
  switch (static_cast<uint32_t>(t)) {
    case kTable:
      d = ss.tableDelegate;
      break;
    case kArray:
      d = ss.arrayDelegate;
      break;
    case kString:
      d = ss.stringDelegate;
      break;
    case kInteger:
    case kFloat:
      d = ss.numberDelegate;
      break;
    case kGenerator:
      d = ss.generatorDelegate;
      break;
    case kClosure:
    case kNativeClosure:
      d = ss.closureDelegate;
      break;
    case kThread:
      d = ss.threadDelegate;
      break;
    case kClass:
      d = ss.classDelegate;
      break;
    case kInstance:
      d = ss.instanceDelegate;
      break;
    case kWeakRef:
      d = ss.weakRefDelegate;
      break;
    default:
      return fail(v, "the type doesn't have a default delegate");
  }
  T(v)->push(d);
  return SQ_OK;
}

// ---- object manipulation

void sq_pushroottable(HSQUIRRELVM v) {
  // The root table is per thread: replacing it on one thread leaves other threads with the table
  // they already hold.
  Value r = T(v)->rootTable;
  T(v)->push(r);
}
void sq_pushregistrytable(HSQUIRRELVM v) {
  Value r = T(v)->ss->registry;
  T(v)->push(r);
}
void sq_pushconsttable(HSQUIRRELVM v) {
  Value r = T(v)->ss->constTable;
  T(v)->push(r);
}
SQRESULT sq_setroottable(HSQUIRRELVM v) {
  Value o = at(v, -1);
  // Null is accepted as a root table, but the constant table must be a table.
  if (!o.isTable() && !o.isNull()) return fail(v, "invalid type");
  T(v)->rootTable = o;
  T(v)->pop(1);
  return SQ_OK;
}
SQRESULT sq_setconsttable(HSQUIRRELVM v) {
  Value o = at(v, -1);
  if (!o.isTable()) return fail(v, "invalid type, expected table");
  T(v)->ss->constTable = o;
  T(v)->pop(1);
  return SQ_OK;
}
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
  Thread* t = T(v);
  // Needs the target plus a key and a value; key and value are popped whether or not the slot was
  // created.
  if (t->argCount() < 3) return fail(v, "not enough params in the stack");
  Value self = at(v, idx);
  Value key = at(v, -2), val = at(v, -1);
  SQRESULT r = guard(v, [&] { t->newSlot(self, key, val, Value(), bstatic != 0); });
  t->pop(2);
  return r;
}
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  Thread* t = T(v);
  Value self = at(v, idx);
  Value key = at(v, -1);
  Value removed;
  SQRESULT r = guard(v, [&] { removed = t->deleteSlot(self, key); });
  // The key is popped even on failure; the removed value is pushed only on success when asked for.
  t->pop(1);
  if (SQ_SUCCEEDED(r) && pushval) t->push(removed);
  return r;
}
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx) {
  Thread* t = T(v);
  Value self = at(v, idx);
  Value key = at(v, -2), val = at(v, -1);
  SQRESULT r = guard(v, [&] { t->set(self, key, val); });
  t->pop(2);
  return r;
}
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx) {
  Thread* t = T(v);
  Value self = at(v, idx);
  Value key = at(v, -1);
  Value out;
  bool found = false;
  SQRESULT r = guard(v, [&] { found = t->tryGet(self, key, out); });
  // The key is popped in every case; a missing key is reported separately from a script error.
  t->pop(1);
  if (SQ_FAILED(r)) return r;
  if (!found) return fail(v, "the index doesn't exist");
  t->push(out);
  return SQ_OK;
}
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx) {
  Thread* t = T(v);
  Value self = at(v, idx);
  Value key = at(v, -1);
  Value out;
  bool found = false;
  // Tables are read directly from their own slots, so their delegates are not consulted.
  if (self.isTable()) {
    if (Value* p = self.table()->get(key)) {
      readSlot(out, *p);
      found = true;
    }
  } else {
    guard(v, [&] { found = t->tryGet(self, key, out, false); });
  }
  t->pop(1);
  if (!found) return fail(v, "the index doesn't exist");
  t->push(out);
  return SQ_OK;
}
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx) {
  Thread* t = T(v);
  Value self = at(v, idx);
  Value key = at(v, -2), val = at(v, -1);
  SQRESULT r = SQ_OK;
  // A null key is refused, and on every path key and value are popped before returning.
  if (key.isNull()) {
    r = fail(v, "null key");
  } else if (self.isTable()) {
    self.table()->set(key, val);
  } else if (self.isClass()) {
    // On a class the member is added directly; newMember refusing it means the class already has
    // instances.
    if (!self.cls()->newMember(key, val, Value(), false))
      r = fail(v, "trying to modify a class that has already been instantiated");
  } else {
    r = guard(v, [&] { t->set(self, key, val); });
  }
  t->pop(2);
  return r;
}
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  Thread* t = T(v);
  Value self = at(v, idx);
  Value key = at(v, -1);
  // The key is popped before the type check, so it is gone even when the call fails.
  t->pop(1);
  if (!self.isTable()) return fail(v, "invalid type");
  Value removed;
  self.table()->remove(key, &removed);
  if (pushval) t->push(removed);
  return SQ_OK;
}
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
  Value a = at(v, idx);
  if (!a.isArray()) return fail(v, "the object is not an array");
  a.array()->items.push_back(at(v, -1));
  T(v)->pop(1);
  return SQ_OK;
}
SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  Value a = at(v, idx);
  if (!a.isArray()) return fail(v, "the object is not an array");
  auto& items = a.array()->items;
  if (items.empty()) return fail(v, "empty array");
  Value x = std::move(items.back());
  items.pop_back();
  if (pushval) T(v)->push(x);
  return SQ_OK;
}
SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize) {
  Value a = at(v, idx);
  if (!a.isArray()) return fail(v, "the object is not an array");
  // Sizes above the machine's container limit are refused with the same message as negative ones.
  if (newsize < 0 || newsize > T(v)->ss->maxContainer) return fail(v, "negative size");
  a.array()->items.resize(newsize);
  return SQ_OK;
}
SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx) {
  Value a = at(v, idx);
  if (!a.isArray()) return fail(v, "the object is not an array");
  auto& items = a.array()->items;
  std::reverse(items.begin(), items.end());
  return SQ_OK;
}
SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx) {
  Value a = at(v, idx);
  if (!a.isArray()) return fail(v, "the object is not an array");
  auto& items = a.array()->items;
  // Valid indices run from 0 to size minus 1.
  if (itemidx < 0 || itemidx >= static_cast<SQInteger>(items.size()))
    return fail(v, "index out of range");
  items.erase(items.begin() + itemidx);
  return SQ_OK;
}
SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos) {
  Value a = at(v, idx);
  if (!a.isArray()) return fail(v, "the object is not an array");
  auto& items = a.array()->items;
  // destpos may equal the size, which appends: with 3 items, 3 appends and 4 fails.
  if (destpos < 0 || destpos > static_cast<SQInteger>(items.size()))
    return fail(v, "index out of range");
  Value x = at(v, -1);
  items.insert(items.begin() + destpos, x);
  T(v)->pop(1);
  return SQ_OK;
}
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
  Value self = at(v, idx);
  Value d = at(v, -1);
  if (!d.isTable() && !d.isNull()) return fail(v, "invalid type");
  if (self.isTable()) {
    // Walks the delegate chain of the new delegate looking for self. Example: with A delegating to
    // B, setting B's delegate to A walks A, then A's delegate B, finds B and fails.
    for (Table* p = d.isTable() ? d.table() : nullptr; p; p = p->delegate.get()) {
      if (p == self.table()) return fail(v, "delegate cycle");
    }
    self.table()->delegate = d.isTable() ? Ref<Table>(d.table()) : Ref<Table>();
  } else if (self.type == kUserData) {
    self.userData()->delegate = d.isTable() ? Ref<Table>(d.table()) : Ref<Table>();
  } else {
    return fail(v, "only table and userdata can have a delegate");
  }
  T(v)->pop(1);
  return SQ_OK;
}
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
  Value self = at(v, idx);
  Table* d = nullptr;
  if (self.isTable()) {
    d = self.table()->delegate.get();
  } else if (self.type == kUserData) {
    d = self.userData()->delegate.get();
  } else {
    return fail(v, "wrong type");
  }
  T(v)->push(d ? Value(kTable, d) : Value());
  return SQ_OK;
}
SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx) {
  Value r;
  SQRESULT res = guard(v, [&] { r = T(v)->clone(at(v, idx)); });
  if (SQ_SUCCEEDED(res)) T(v)->push(r);
  return res;
}
SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
  Value self = at(v, idx);
  Value x = at(v, -1);
  if (self.type == kClosure) {
    auto& outers = self.closure()->outers;
    if (nval >= outers.size()) return fail(v, "invalid free var index");
    // Writes through the cell a script closure points to, rather than replacing the cell in its
    // outers.
    outers[nval]->get() = x;
  } else if (self.type == kNativeClosure) {
    auto& outers = self.native()->outers;
    if (nval >= outers.size()) return fail(v, "invalid free var index");
    outers[nval] = x;
  } else {
    return fail(v, "invalid type");
  }
  T(v)->pop(1);
  return SQ_OK;
}
const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
  Value self = at(v, idx);
  if (self.type == kClosure) {
    Closure* c = self.closure();
    // An out-of-range index returns null and pushes nothing.
    if (nval >= c->outers.size()) return nullptr;
    T(v)->push(c->outers[nval]->get());
    const Value& n = c->proto->outers[nval].name;
    return n.isString() ? n.str()->c_str() : "";
  }
  if (self.type == kNativeClosure) {
    NativeClosure* c = self.native();
    if (nval >= c->outers.size()) return nullptr;
    T(v)->push(c->outers[nval]);
    // Native free variables have no names, so an empty string is returned.
    return "";
  }
  return nullptr;
}
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx) {
  Thread* t = T(v);
  Value self = at(v, idx);
  Value it = at(v, -1);
  // The iterator at -1 holds the next position; null or any non-integer starts at 0.
  int pos = it.isInt() ? it.u.i : 0;
  Value key, val;
  switch (self.type) {
    case kTable:
      pos = self.table()->next(pos, &key, &val);
      if (pos < 0) return SQ_ERROR;
      readSlot(val, Value(val));
      break;
    case kArray: {
      auto& items = self.array()->items;
      // For arrays the position is the index: with 3 items, positions 0, 1 and 2 yield entries and
      // 3 ends with SQ_ERROR and no message.
      if (pos >= static_cast<int>(items.size())) return SQ_ERROR;
      key = Value(static_cast<int32_t>(pos));
      readSlot(val, items[pos]);
      ++pos;
      break;
    }
    case kClass:
    case kInstance: {
      // Classes and instances walk the class's member names; values come from getMember, so an
      // instance yields its own values.
      Class* c = self.isClass() ? self.cls() : self.instance()->cls.get();
      pos = c->members->next(pos, &key, nullptr);
      if (pos < 0) return SQ_ERROR;
      if (self.isClass()) {
        c->getMember(key, val);
      } else {
        self.instance()->getMember(key, val);
      }
      break;
    }
    default:
      return fail(v, "cannot iterate a generator");
  }
  // The iterator is updated in place, then key and value are pushed above it for the next call.
  at(v, -1) = Value(static_cast<int32_t>(pos));
  t->push(key);
  t->push(val);
  return SQ_OK;
}
SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx) {
  Value w = at(v, idx);
  if (w.type != kWeakRef) return fail(v, "the object must be a weakref");
  T(v)->push(w.weakRef()->target());
  return SQ_OK;
}
SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx) {
  Value o = at(v, idx);
  if (o.isTable()) {
    o.table()->clear();
  } else if (o.isArray()) {
    o.array()->items.clear();
  } else {
    return fail(v, "clear only works on table and array");
  }
  return SQ_OK;
}

// ---- calls

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror) {
  Thread* t = T(v);
  // The callee sits below params values, the first of which is the receiver, so the stack must
  // hold params + 1 values.
  if (params < 1 || t->argCount() < params + 1) return fail(v, "not enough params in the stack");
  bool old = t->raiseError;
  t->raiseError = raiseerror != 0;
  Value result;
  SQRESULT r = guard(v, [&] { t->callOnStack(params, &result); });
  // The previous raise setting is restored before returning, on success and failure alike.
  t->raiseError = old;
  if (SQ_FAILED(r)) return r;
  // A call that suspended pushes nothing, even when retval is set.
  if (t->state == Thread::kSuspended) return SQ_OK;
  if (retval) t->push(result);
  return SQ_OK;
}
SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror) {
  Thread* t = T(v);
  Value g = at(v, -1);
  // The generator stays on the stack; only the result is pushed.
  if (g.type != kGenerator) return fail(v, "only generators can be resumed");
  bool old = t->raiseError;
  t->raiseError = raiseerror != 0;
  Value result;
  SQRESULT r = guard(v, [&] { result = t->resumeGenerator(g.generator()); });
  t->raiseError = old;
  if (SQ_SUCCEEDED(r) && retval) t->push(result);
  return r;
}
const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx) {
  Thread* t = T(v);
  int fi = static_cast<int>(t->frames.size()) - 1 - static_cast<int>(level);
  if (fi < 0) return nullptr;
  Frame& f = t->frames[fi];
  if (f.callee.type != kClosure) return nullptr;
  FuncProto* p = f.callee.closure()->proto.get();
  // The pc is that of the last executed instruction, one before ip.
  int pc = static_cast<int>(f.ip - p->code.data()) - 1;
  SQUnsignedInteger n = 0;
  // idx counts only locals live at that pc, in prototype order. Example: locals a over [0,10) and
  // b over [5,20) at pc 7 give a for idx 0 and b for idx 1.
  for (auto& l : p->locals) {
    if (pc < l.startPc || pc >= l.endPc) continue;
    if (n++ == idx) {
      t->push(t->stack[f.base + l.reg]);
      return l.name.str()->c_str();
    }
  }
  return nullptr;
}
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err) {
  // A null message is stored as an empty string.
  T(v)->lastError = T(v)->makeString(err ? err : "");
  return SQ_ERROR;
}
SQRESULT sq_throwobject(HSQUIRRELVM v) {
  T(v)->lastError = at(v, -1);
  T(v)->pop(1);
  return SQ_ERROR;
}
void sq_reseterror(HSQUIRRELVM v) {
  T(v)->lastError.setNull();
}
void sq_getlasterror(HSQUIRRELVM v) {
  Value e = T(v)->lastError;
  T(v)->push(e);
}

// ---- raw objects

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po) {
  *po = toObject(at(v, idx));
  // The handle borrows the stack value; sq_addref is what keeps it alive after it leaves the
  // stack.
  return SQ_OK;
}
void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) {
  // fromObject adds a reference, so the pushed value holds the object on its own.
  T(v)->push(fromObject(obj));
}
void sq_addref(HSQUIRRELVM v, HSQOBJECT* po) {
  if (!ISREFCOUNTED(po->_type)) return;
  Value val = fromObject(*po);
  // hostRefs counts host holds per object: the first sq_addref stores an owning Value, later calls
  // only raise the count.
  auto& entry = T(v)->ss->hostRefs[val.u.o];
  if (entry.second++ == 0) entry.first = val;
}
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po) {
  // Non-counted types report SQTrue, as if fully released; an object never added reports SQFalse.
  if (!ISREFCOUNTED(po->_type)) return SQTrue;
  auto& refs = T(v)->ss->hostRefs;
  auto it = refs.find(reinterpret_cast<Object*>(po->_unVal.pRefCounted));
  if (it == refs.end()) return SQFalse;
  // The stored Value is dropped only when the count reaches zero.
  if (--it->second.second == 0) {
    refs.erase(it);
    return SQTrue;
  }
  return SQFalse;
}
SQUnsignedInteger sq_getrefcount(HSQUIRRELVM v, HSQOBJECT* po) {
  // Reports the host's count from hostRefs, not the machine's own references.
  if (!ISREFCOUNTED(po->_type)) return 0;
  auto& refs = T(v)->ss->hostRefs;
  auto it = refs.find(reinterpret_cast<Object*>(po->_unVal.pRefCounted));
  return it == refs.end() ? 0 : static_cast<SQUnsignedInteger>(it->second.second);
}
void sq_resetobject(HSQOBJECT* po) {
  po->_type = OT_NULL;
  po->_unVal.pUserPointer = nullptr;
}
const SQChar* sq_objtostring(const HSQOBJECT* o) {
  if (o->_type != OT_STRING) return nullptr;
  return reinterpret_cast<String*>(o->_unVal.pString)->c_str();
}
SQBool sq_objtobool(const HSQOBJECT* o) {
  // Built like fromObject but without adding a reference.
  Value v;
  v.type = static_cast<uint32_t>(o->_type);
  std::memcpy(&v.u, &o->_unVal, sizeof v.u);
  bool r = v.truthy();
  v.type = kNull;  // not owned
  return r ? SQTrue : SQFalse;
}
SQInteger sq_objtointeger(const HSQOBJECT* o) {
  if (o->_type == OT_INTEGER) return o->_unVal.nInteger;
  if (o->_type == OT_FLOAT) {
    Value f(o->_unVal.fFloat);
    // Floats convert through toInt; types other than integer and float give 0.
    return f.toInt();
  }
  return 0;
}
SQFloat sq_objtofloat(const HSQOBJECT* o) {
  if (o->_type == OT_FLOAT) return o->_unVal.fFloat;
  if (o->_type == OT_INTEGER) return static_cast<SQFloat>(o->_unVal.nInteger);
  return 0;
}
SQUserPointer sq_objtouserpointer(const HSQOBJECT* o) {
  return o->_type == OT_USERPOINTER ? o->_unVal.pUserPointer : nullptr;
}

// ---- gc, memory, debug

SQInteger sq_collectgarbage(HSQUIRRELVM v) {
  return collectGarbage(*T(v)->ss);
}
SQRESULT sq_resurrectunreachable(HSQUIRRELVM v) {
  T(v)->push(resurrectUnreachable(*T(v)->ss));
  return SQ_OK;
}
void* sq_malloc(SQUnsignedInteger size) {
  return std::malloc(size);
}
void* sq_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger newsize) {
  // The old size is not needed by std::realloc and is ignored.
  return std::realloc(p, newsize);
}
void sq_free(void* p, SQUnsignedInteger) {
  std::free(p);
}

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si) {
  Thread* t = T(v);
  int idx = static_cast<int>(t->frames.size()) - 1 - level;
  // A negative level is refused here, and the innermost frame is level 0.
  if (level < 0 || idx < 0) return SQ_ERROR;
  Frame& f = t->frames[idx];
  if (f.callee.type == kClosure) {
    FuncProto* p = f.callee.closure()->proto.get();
    si->funcname = p->name.isString() ? p->name.str()->c_str() : "unknown";
    si->source = p->source.isString() ? p->source.str()->c_str() : "unknown";
    // The line is looked up for the last executed instruction, one before ip.
    si->line = p->lineAt(static_cast<int>(f.ip - p->code.data()) - 1);
  } else {
    // Any frame whose callee is not a script closure is read as native, with source "NATIVE" and
    // line -1.
    NativeClosure* nc = f.callee.native();
    si->funcname = nc->name.isString() ? nc->name.str()->c_str() : "unknown";
    si->source = "NATIVE";
    si->line = -1;
  }
  return SQ_OK;
}

}  // extern "C"
