/*
 * Runs Squirrel bytecode on a thread of the machine and carries out the generic operations the
 * loop falls back on: indexing through delegates and metamethods, slot creation and deletion,
 * arithmetic, comparison, string conversion and cloning. Calls enter through call, callOnStack,
 * resumeGenerator or wakeup. These push a frame with setupCall, or with callNative for host
 * functions, and then drive run, which picks the hooked or unhooked runLoop. Every frame's
 * registers live in one growable stack, and open outers point into it, so steps that can reenter
 * the machine or grow the stack are followed by a reload of the register pointer. Errors travel as
 * a thrown ScriptError with the value in lastError. A generator keeps its registers, outers and
 * traps in its Generator object between a yield and the next resume.
 */
#include "squirrel/vm.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "squirrel/opcodes.h"

namespace tsumugi::squirrel {

namespace {

// Bound on the register stack, in slots. growStack raises when asked for more than this and caps
// an allocation at 64 slots above it.
constexpr int kMaxStack = 1 << 20;
// Bound on nested frames of one thread. setupCall, callNative, resumeGenerator and the inlined
// call path all check it before pushing a frame.
constexpr size_t kMaxFrames = 20000;
// Bound on nested run invocations across the whole machine, counted in ss->nativeDepth, because
// each nested run recurses on the host's C++ stack.
constexpr int kMaxNativeDepth = 200;

// Symbol for an arithmetic opcode in arith's error message; any other opcode shows as '?'.
char opChar(int op) {
  switch (op) {
    case kOpAdd:
      return '+';
    case kOpSub:
      return '-';
    case kOpMul:
      return '*';
    case kOpDiv:
      return '/';
    case kOpMod:
      return '%';
    default:
      return '?';
  }
}

// The metamethod arith asks of the left operand. Any opcode other than add, sub, mul and div maps
// to the modulo metamethod.
MetaMethod metaFor(int op) {
  switch (op) {
    case kOpAdd:
      return kMetaAdd;
    case kOpSub:
      return kMetaSub;
    case kOpMul:
      return kMetaMul;
    case kOpDiv:
      return kMetaDiv;
    default:
      return kMetaModulo;
  }
}

// Text of a key for "does not exist" messages. A non-string key goes through toString, which can
// call a _tostring metamethod and so can run script code or raise while the message is being
// built.
std::string keyText(Thread& t, const Value& key) {
  if (key.isString()) return std::string(key.str()->view());
  Value s = t.toString(key);
  return std::string(s.str()->view());
}

// An operand as the comparison error shows it: numbers and strings by value, others by type.
std::string compareOperandText(const Value& v) {
  char buf[64];
  switch (v.type) {
    case kInteger:
      std::snprintf(buf, sizeof buf, "%d", v.u.i);
      return buf;
    case kFloat:
      std::snprintf(buf, sizeof buf, "%.14g", static_cast<double>(v.u.f));
      return buf;
    case kString:
      // Strings are cut to their first 50 bytes so that a long operand does not flood the message.
      return std::string(v.str()->view().substr(0, 50));
    default:
      return typeName(v.type);
  }
}

}  // namespace

// Maps a full type tag, meaning the raw bit plus its flags, to its script name. A raw bit alone or
// any other combination gives "unknown". Closures, native closures and function prototypes all
// read "function".
const char* typeName(uint32_t type) {
  switch (type) {
    case kNull:
      return "null";
    case kInteger:
      return "integer";
    case kFloat:
      return "float";
    case kBool:
      return "bool";
    case kString:
      return "string";
    case kTable:
      return "table";
    case kArray:
      return "array";
    case kUserData:
      return "userdata";
    case kClosure:
    case kNativeClosure:
      return "function";
    case kGenerator:
      return "generator";
    case kUserPointer:
      return "userpointer";
    case kThread:
      return "thread";
    case kFuncProto:
      return "function";
    case kClass:
      return "class";
    case kInstance:
      return "instance";
    case kWeakRef:
      return "weakref";
    case kOuter:
      return "outer";
    default:
      return "unknown";
  }
}

// %g keeps six significant digits, so 0.1f prints as 0.1 and 1234567.0f prints as 1.23457e+06.
std::string formatFloat(float f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
  return buf;
}

// ---- objects that live with the machine

Outer::~Outer() {
  // An outer that is still open on a thread unlinks itself from that thread's open list. The walk
  // goes through pointer-to-pointer, so removing the head needs no special case.
  if (owner) {
    Outer** p = &owner->openOuters;
    while (*p && *p != this) p = &(*p)->nextOpen;
    if (*p) *p = nextOpen;
  }
  // A parked outer leaves its generator's parked list, so closeParked never touches it after
  // deletion.
  if (parkedIn) std::erase(parkedIn->parked, this);
}

// Closes any outers still parked here, so closures holding them keep the saved values after the
// generator is gone.
Generator::~Generator() {
  closeParked();
}

// While parked, an outer's index is relative to the frame base. Each outer takes a copy of its
// register from saved and from then on points at its own closed slot; an index past the end of
// saved gives null.
void Generator::closeParked() {
  for (Outer* o : parked) {
    o->closed = static_cast<size_t>(o->index) < saved.size() ? saved[o->index] : Value();
    o->parkedIn = nullptr;
    o->slot = &o->closed;
  }
  parked.clear();
}

// Marks the generator's closure and each saved register for the collector.
void Generator::mark(Marker& m) {
  if (closure) m.mark(closure.get());
  for (auto& v : saved) m.mark(v);
}

// closeParked must run before saved is cleared, because it copies the registers out of saved.
void Generator::clearReferences() {
  closeParked();
  saved.clear();
  closure.reset();
}

// The stack starts with at least 16 slots; a smaller request is raised to 16.
Thread::Thread(SharedState& s, int stackSize)
    : GcObject(s), stack(stackSize > 16 ? stackSize : 16) {}

// Closes every open outer, since all indices are at least 0, so closures that outlive the thread
// keep copies of their values instead of pointers into the freed stack.
Thread::~Thread() {
  closeOuters(0);
}

// Marks every stack slot, not only those below top, as well as each frame's callee and the
// thread's root table, last error and suspend value.
void Thread::mark(Marker& m) {
  for (int i = 0; i < static_cast<int>(stack.size()); ++i) m.mark(stack[i]);
  for (auto& f : frames) m.mark(f.callee.value());
  m.mark(rootTable);
  m.mark(lastError);
  m.mark(suspendValue);
}

// Outers are closed first, while the stack still holds their values. Only then are every slot,
// frame and trap dropped.
void Thread::clearReferences() {
  closeOuters(0);
  for (auto& v : stack) v.setNull();
  frames.clear();
  traps.clear();
  rootTable.setNull();
  lastError.setNull();
  suspendValue.setNull();
}

// A need at or below the current size returns at once. Otherwise the size doubles until it covers
// the need: 16 slots and a need of 40 give 32, then 64. Because resize can move the vector, each
// open outer's slot pointer is re-aimed at its index afterwards. Any caller that holds a pointer
// into the stack must take it again.
void Thread::growStack(int needed) {
  if (needed <= static_cast<int>(stack.size())) return;
  if (needed > kMaxStack) {
    // Leave room to report the error.
    raisef("stack overflow");
  }
  size_t n = stack.size() * 2;
  while (static_cast<int>(n) < needed) n *= 2;
  // needed is at most kMaxStack here, so this cap still leaves room for it plus 64 spare slots.
  if (n > static_cast<size_t>(kMaxStack) + 64) n = kMaxStack + 64;
  stack.resize(n);
  for (Outer* o = openOuters; o; o = o->nextOpen) o->slot = &stack[o->index];
}

// ---- errors

void Thread::raise(const Value& error) {
  // The error value is kept in lastError, and errorNotified is reset so the runLoop that catches
  // the error reports it to the handler exactly once. The thrown ScriptError itself carries
  // nothing.
  lastError = error;
  errorNotified = false;
  throw ScriptError{};
}

// vsnprintf cuts messages longer than 511 bytes.
void Thread::raisef(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  raise(makeString(buf));
}

// Unlike raisef, this does not throw. It sets lastError and returns -1, which is the value a host
// function returns to make callNative throw.
int32_t Thread::errorf(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  lastError = makeString(buf);
  return -1;
}

// Calls the machine's error handler with the error, but only when raiseError is set. An error
// thrown inside the handler is swallowed. lastError is restored afterwards because the handler's
// own calls may overwrite it.
void Thread::notifyError() {
  if (!ss->errorHandler.isNull() && raiseError) {
    Value err = lastError;
    Value handler = ss->errorHandler;
    try {
      call(handler, rootTable, {err});
    } catch (const ScriptError&) {
    }
    lastError = err;
  }
}

// ---- outers

Outer* Thread::findOuter(int index) {
  // The open list is sorted by stack index, highest first, so the search stops at the first outer
  // not above index. A match is reused, so closures over the same local share one Outer. Otherwise
  // a new outer is linked in at that point: a list 9→4 with index 6 becomes 9→6→4.
  Outer** p = &openOuters;
  while (*p && (*p)->index > index) p = &(*p)->nextOpen;
  if (*p && (*p)->index == index) return *p;
  auto* o = new Outer(*ss);
  o->owner = this;
  o->index = index;
  o->slot = &stack[index];
  o->nextOpen = *p;
  *p = o;
  return o;
}

// At a yield: the outers of the generator's frame follow its registers into `saved`.
void Thread::parkOuters(Generator* g, int base) {
  // Because the list is sorted highest first, the outers of the frame at base are exactly the
  // leading run with index ≥ base. Each is made relative to base and aimed into saved, so saved
  // must already hold the registers.
  while (openOuters && openOuters->index >= base) {
    Outer* o = openOuters;
    openOuters = o->nextOpen;
    o->owner = nullptr;
    o->nextOpen = nullptr;
    o->parkedIn = g;
    o->index -= base;
    o->slot = &g->saved[o->index];
    g->parked.push_back(o);
  }
}

// At a resume: the parked outers point at the registers again, now at `base`, above every
// other open outer of this thread.
void Thread::unparkOuters(Generator* g, int base) {
  // `parked` was filled from the highest index down, the order the open list keeps.
  Outer** tail = &openOuters;
  // tail walks the nextOpen links so that the parked outers form the head of the list, in their
  // stored order, and the previous list hangs after the last of them. An empty parked list leaves
  // openOuters unchanged.
  Outer* rest = openOuters;
  for (Outer* o : g->parked) {
    o->parkedIn = nullptr;
    o->owner = this;
    o->index += base;
    o->slot = &stack[o->index];
    *tail = o;
    tail = &o->nextOpen;
  }
  *tail = rest;
  g->parked.clear();
}

// Closes the open outers at or above fromIndex. Each copies its register into closed and stops
// pointing at the stack. A fromIndex of 0 closes all of them.
void Thread::closeOuters(int fromIndex) {
  while (openOuters && openOuters->index >= fromIndex) {
    Outer* o = openOuters;
    openOuters = o->nextOpen;
    o->closed = stack[o->index];
    o->slot = &o->closed;
    o->owner = nullptr;
    o->nextOpen = nullptr;
  }
}

// ---- frames and calls

void Thread::popFrame() {
  // Closes the frame's outers and empties its registers up to the higher of top and the frame's
  // top. Drops the traps set by this frame or any deeper one. Sets top to the callee's slot just
  // below base, so base 11 leaves top 10. A yield marks its generator suspended before popping, so
  // only a return or an error marks it dead here.
  Frame& f = frames.back();
  if (openOuters && openOuters->index >= f.base) closeOuters(f.base);
  int end = top > f.top ? top : f.top;
  for (int i = f.base; i < end; ++i) stack[i].setNull();
  while (!traps.empty() && traps.back().frame >= static_cast<int>(frames.size()) - 1)
    traps.pop_back();
  if (f.gen && f.gen->state == Generator::kRunning) f.gen->state = Generator::kDead;
  top = f.base > 0 ? f.base - 1 : 0;
  frames.pop_back();
}

// Counts one step against the machine's step limit when a limit is set, then polls the interrupt
// callback. Either one can raise.
void Thread::checkBounds() {
  if (ss->stepLimit && ++ss->steps > ss->stepLimit) raisef("step limit reached");
  if (ss->interrupted != nullptr && ss->interrupted() != 0) raisef("interrupted");
}

// Returns true when it pushed a script frame that the caller must now run. Returns false when the
// call finished at once (native, class or _call) or produced a generator. In that case the result
// is in stack[retTarget], or in suspendValue when retTarget < 0. The arguments sit from funcSlot+1
// on, the first being this.
bool Thread::setupCall(const Value& calleeRef, int funcSlot, int nargs, int retTarget, bool entry) {
  int base = funcSlot + 1;
  checkBounds();
  switch (calleeRef.type) {
    case kClosure: {
      Closure* c = calleeRef.closure();
      FuncProto* p = c->proto.get();
      if (frames.size() >= kMaxFrames) raisef("stack overflow");
      // Makes room for the frame's registers plus 8 spare slots before any argument is moved.
      growStack(base + p->stackSize + 8);
      int params = p->params;
      if (nargs != params) {
        // Surplus arguments move into an array in the register just past the parameters. With
        // params 2 and nargs 5, arguments 2 to 4 become an array in base+2.
        if (p->varargs && nargs > params) {
          auto* va = new Array(*ss, nargs - params);
          for (int i = params; i < nargs; ++i) va->items[i - params] = std::move(stack[base + i]);
          stack[base + params] = Value(kArray, va);
        } else if (nargs < params && nargs >= params - p->defaults) {
          int firstDefault = params - p->defaults;
          for (int i = nargs; i < params; ++i) stack[base + i] = c->defaults[i - firstDefault];
          if (p->varargs) stack[base + params] = Value(kArray, new Array(*ss));
        } else {
          raisef("wrong number of parameters");
        }
      } else if (p->varargs) {
        // An exact argument count still gives a varargs function an empty array.
        stack[base + params] = Value(kArray, new Array(*ss));
      }
      // A bound environment replaces this, in register base, with the weak reference's target.
      if (!c->env.isNull()) {
        WeakRef* w = c->env.weakRef();
        stack[base] = w->target();
      }
      // Calling a generator function runs none of its code. The prepared registers move into a new
      // Generator and are emptied on the stack, and the generator becomes the call's result.
      if (p->generator) {
        auto* g = new Generator(*ss, c);
        g->saved.assign(stack.begin() + base, stack.begin() + base + p->stackSize);
        for (int i = base; i < base + p->stackSize; ++i) stack[i].setNull();
        Value gv(kGenerator, g);
        if (retTarget >= 0) {
          stack[retTarget] = std::move(gv);
        } else {
          suspendValue = std::move(gv);  // picked up by invoke()
        }
        return false;
      }
      Frame f;
      // The frame holds its own reference to the closure, so the function stays alive even if its
      // stack slot is overwritten.
      f.callee = {kClosure, c};
      f.ip = p->code.data();
      f.base = base;
      f.top = base + p->stackSize;
      f.retTarget = retTarget;
      f.nargs = nargs;
      f.entry = entry;
      f.traps = static_cast<int>(traps.size());
      frames.push_back(std::move(f));
      top = base + p->stackSize;
      return true;
    }
    case kNativeClosure:
      // Host functions run to completion inside callNative and leave their result in the target.
      callNative(calleeRef.native(), base, nargs, retTarget);
      return false;
    case kClass: {
      // Calling a class builds an instance. The class value in the callee slot is not passed on,
      // but argument 0 (this) is replaced by the new instance.
      Value inst = instantiate(calleeRef.cls(), base, nargs);
      if (retTarget >= 0) {
        stack[retTarget] = std::move(inst);
      } else {
        suspendValue = std::move(inst);
      }
      return false;
    }
    case kTable:
    case kInstance:
    case kUserData: {
      Value mm;
      // Tables, instances and userdata are callable only through a _call metamethod. It runs as a
      // nested call, so its result is ready at once.
      if (metaMethod(calleeRef, kMetaCall, mm)) {
        // _call(originalThis, args...) with `this` the called object.
        std::vector<Value> args;
        args.reserve(nargs + 1);
        args.push_back(calleeRef);
        for (int i = 0; i < nargs; ++i) args.push_back(stack[base + i]);
        Value r = call(mm, args.data(), static_cast<int>(args.size()));
        if (retTarget >= 0) {
          stack[retTarget] = std::move(r);
        } else {
          suspendValue = std::move(r);
        }
        return false;
      }
      break;
    }
    default:
      break;
  }
  // Reached for any other type, and for a table, instance or userdata that has no _call.
  raisef("attempt to call '%s'", typeName(calleeRef.type));
}

void Thread::callNative(NativeClosure* nc, int base, int nargs, int retTarget) {
  if (frames.size() >= kMaxFrames) raisef("stack overflow");
  // A positive paramsCheck demands exactly that many arguments, this included. A negative one
  // demands at least its magnitude, so -2 accepts 2 or more.
  if (nc->paramsCheck > 0 && nargs != nc->paramsCheck) raisef("wrong number of parameters");
  if (nc->paramsCheck < 0 && nargs < -nc->paramsCheck) raisef("wrong number of parameters");
  for (size_t i = 0; i < nc->typeMask.size() && static_cast<int>(i) < nargs; ++i) {
    uint32_t mask = nc->typeMask[i];
    // Each typeMask entry is tested against the argument's low 24 bits, its raw type bit, and a
    // mask of 0xffffffff skips the check.
    if (mask != 0xffffffffu && !(stack[base + i].type & mask & 0x00ffffff)) {
      std::string expected;
      static const uint32_t kTypes[] = {kRtNull,    kRtInteger,       kRtFloat,     kRtBool,
                                        kRtString,  kRtTable,         kRtArray,     kRtUserData,
                                        kRtClosure, kRtNativeClosure, kRtGenerator, kRtUserPointer,
                                        kRtThread,  kRtClass,         kRtInstance,  kRtWeakRef};
      static const uint32_t kFull[] = {
          kNull,    kInteger,       kFloat,     kBool,        kString, kTable, kArray,    kUserData,
          kClosure, kNativeClosure, kGenerator, kUserPointer, kThread, kClass, kInstance, kWeakRef};
      // Lists each raw type bit set in the mask, so a mask with the integer and float bits reads
      // "integer|float".
      for (size_t k = 0; k < sizeof kTypes / sizeof kTypes[0]; ++k) {
        if (mask & kTypes[k]) {
          if (!expected.empty()) expected += "|";
          expected += typeName(kFull[k]);
        }
      }
      raisef("parameter %d has an invalid type '%s' ; expected: '%s'", static_cast<int>(i),
             typeName(stack[base + i].type), expected.c_str());
    }
  }
  // Makes room for the arguments, the closure's free variables and 32 slots the host function may
  // push.
  growStack(base + nargs + static_cast<int>(nc->outers.size()) + 32);
  if (!nc->env.isNull()) stack[base] = nc->env.weakRef()->target();
  // A host function works on the stack as it likes; the frame's function stays alive even if it
  // pops below its own arguments.
  Ref<NativeClosure> hold(nc);
  Frame f;
  f.callee = {kNativeClosure, nc};
  f.base = base;
  f.top = base + nargs;
  f.retTarget = retTarget;
  f.nargs = nargs;
  f.traps = static_cast<int>(traps.size());
  frames.push_back(std::move(f));
  top = base + nargs;
  // The native closure's free variables are pushed after the arguments, so the host function sees
  // them as extra stack slots.
  for (auto& o : nc->outers) push(o);
  // Either the internal signature is called, or the public API one with a handle for this thread.
  int32_t r = nc->fn ? nc->fn(this) : nc->apiFn(apiHandle(this));
  if (r == kSuspendFlag) {
    // A suspend is only honoured in the thread's outermost run with a frame below this one. The
    // value on top of the host's stack becomes the suspension's value, and suspendedTarget records
    // where wakeup must store the value it is given.
    if (nativeDepth > 1 || frames.size() < 2) {
      popFrame();
      raisef("cannot suspend through native calls/metamethods");
    }
    Value v = top > base + nargs ? stack[top - 1] : Value();
    popFrame();
    suspendValue = std::move(v);
    suspendedTarget = retTarget;
    suspendRequested = true;
    return;
  }
  // A negative result means the host function set lastError, as errorf does. It is thrown on as a
  // script error.
  if (r < 0) {
    errorNotified = false;
    throw ScriptError{};
  }
  Value result;
  // A positive result returns the value on top of the stack; zero returns null.
  if (r > 0 && top > base) result = std::move(stack[top - 1]);
  popFrame();
  if (retTarget >= 0) {
    stack[retTarget] = std::move(result);
  } else {
    suspendValue = std::move(result);
  }
}

// Creates the instance and runs the class's constructor with the instance as this, in place of
// argument 0. The constructor's return value is dropped. Without a constructor, only a call with
// no arguments beyond this is allowed.
Value Thread::instantiate(Class* c, int base, int nargs) {
  Value inst(kInstance, new Instance(*ss, c));
  if (!c->constructor.isNull()) {
    Value ctor = c->constructor;
    std::vector<Value> args;
    args.reserve(nargs);
    args.push_back(inst);
    for (int i = 1; i < nargs; ++i) args.push_back(stack[base + i]);
    call(ctor, args.data(), nargs);
  } else if (nargs > 1) {
    raisef("wrong number of parameters");
  }
  return inst;
}

// Lays self and the arguments out in a local array, using the heap only past 8 values, and
// forwards to the array form.
Value Thread::call(const Value& fn, const Value& self, std::initializer_list<Value> args) {
  Value buf[8];
  std::vector<Value> big;
  Value* p = buf;
  int n = 1 + static_cast<int>(args.size());
  if (n > 8) {
    big.resize(n);
    p = big.data();
  }
  p[0] = self;
  int i = 1;
  for (auto& a : args) p[i++] = a;
  return call(fn, p, n);
}

Value Thread::call(const Value& fnIn, const Value* args, int nargs) {
  // fn is copied because the caller's reference may sit in this stack, which can move.
  Value fn = fnIn;
  int savedTop = top;
  // Copy the arguments first: they may live on this stack, which can move when it grows.
  Value small[8];
  std::vector<Value> big;
  Value* copy = small;
  if (nargs > 8) {
    big.assign(args, args + nargs);
    copy = big.data();
  } else {
    for (int i = 0; i < nargs; ++i) small[i] = args[i];
  }
  growStack(top + nargs + 1);
  // The function and its arguments go just above the current top, so they never overwrite the
  // caller's live registers.
  int funcSlot = top;
  stack[top++] = fn;
  for (int i = 0; i < nargs; ++i) stack[top++] = std::move(copy[i]);
  size_t fcount = frames.size();
  Value result;
  // Empties the slots from the callee through the arguments or top, whichever reaches higher, so
  // no values stay held above the restored top.
  auto cleanup = [&] {
    int end = std::max(top, funcSlot + nargs + 1);
    for (int i = funcSlot; i < end; ++i) stack[i].setNull();
    top = savedTop;
  };
  try {
    // With retTarget -1, setupCall leaves an immediate result in suspendValue. A pushed frame is
    // marked entry, so its return ends this run.
    if (setupCall(fn, funcSlot, nargs, -1, true)) {
      run(static_cast<int>(fcount), &result);
    } else {
      result = std::move(suspendValue);
      suspendValue.setNull();
    }
  } catch (const ScriptError&) {
    while (frames.size() > fcount) popFrame();
    cleanup();
    throw;
  }
  // A call that suspended the thread keeps its frames and stack for a later wakeup, so nothing is
  // cleared.
  if (state == kSuspended) return result;
  cleanup();
  return result;
}

// Calls the function already at top-nargs-1 with the arguments above it, for callers that pushed
// them. Afterwards only the function's slot remains, top sits just above it, and the result goes
// to *result when that is non-null.
void Thread::callOnStack(int nargs, Value* result) {
  int funcSlot = top - nargs - 1;
  Value fn = stack[funcSlot];
  size_t fcount = frames.size();
  Value r;
  try {
    if (setupCall(fn, funcSlot, nargs, -1, true)) {
      run(static_cast<int>(fcount), &r);
    } else {
      r = std::move(suspendValue);
      suspendValue.setNull();
    }
  } catch (const ScriptError&) {
    while (frames.size() > fcount) popFrame();
    for (int i = funcSlot + 1; i < top; ++i) stack[i].setNull();
    top = funcSlot + 1;
    throw;
  }
  if (state == kSuspended) {
    if (result) *result = std::move(r);
    return;
  }
  (void)0;
  for (int i = funcSlot + 1; i < top; ++i) stack[i].setNull();
  top = funcSlot + 1;
  // The function is written back into its slot so the stack reads as before the call, minus the
  // arguments.
  stack[funcSlot] = fn;
  if (result) *result = std::move(r);
}

// Copies the saved registers to a fresh base one slot above top, re-opens the parked outers there
// and rebuilds the frame at the saved pc. Saved traps are stored relative to frame 0 and base 0,
// so they are shifted to this frame's index and base. The frame is an entry frame, so the next
// yield or return ends this run and supplies its value.
Value Thread::resumeGenerator(Generator* g) {
  if (g->state == Generator::kDead) raisef("resuming dead generator");
  if (g->state == Generator::kRunning) raisef("resuming active generator");
  if (frames.size() >= kMaxFrames) raisef("stack overflow");
  // Keeps the generator alive while it runs, even if the script drops its last value meanwhile.
  Ref<Generator> hold(g);
  int savedTop = top;
  int base = top + 1;
  FuncProto* p = g->closure->proto.get();
  growStack(base + p->stackSize + 8);
  for (size_t i = 0; i < g->saved.size(); ++i) stack[base + i] = std::move(g->saved[i]);
  g->saved.clear();
  unparkOuters(g, base);
  Frame f;
  f.callee = {kClosure, g->closure.get()};
  f.ip = p->code.data() + g->pc;
  f.base = base;
  f.top = base + p->stackSize;
  f.gen = g;
  f.entry = true;
  f.traps = static_cast<int>(traps.size());
  size_t fcount = frames.size();
  for (auto t : g->traps) {
    t.frame += static_cast<int>(fcount);
    t.top += base;
    traps.push_back(t);
  }
  g->traps.clear();
  frames.push_back(std::move(f));
  top = base + p->stackSize;
  g->state = Generator::kRunning;
  Value result;
  try {
    run(static_cast<int>(fcount), &result);
  } catch (const ScriptError&) {
    g->state = Generator::kDead;
    top = savedTop;
    throw;
  }
  top = savedTop;
  return result;
}

// Continues a thread suspended by a host function. The value given becomes that call's result in
// its register, and the loop resumes with the innermost entry frame as its bound, so it ends when
// that frame returns.
void Thread::wakeup(const Value& value, Value* result) {
  if (state != kSuspended) raisef("cannot wakeup a thread that is not suspended");
  if (suspendedTarget >= 0) stack[suspendedTarget] = value;
  state = kRunning;
  suspendRequested = false;
  Value r;
  // The frames below the suspended one are all script frames of this run.
  size_t entry = 0;
  for (size_t i = frames.size(); i-- > 0;) {
    if (frames[i].entry) {
      entry = i;
      break;
    }
  }
  // top goes back to the top of the script frame that made the suspended call; the suspend left it
  // at that call's callee slot.
  top = frames.back().top;
  run(static_cast<int>(entry), &r);
  // A new suspend keeps the thread suspended; otherwise it goes idle.
  if (state != kSuspended) state = kIdle;
  if (result) *result = std::move(r);
}

void Thread::execute(Value* result) {
  // Runs the frame already on top, which an earlier setup pushed, until it returns.
  run(static_cast<int>(frames.size()) - 1, result);
}

// ---- generic operations

bool Thread::metaMethod(const Value& obj, MetaMethod m, Value& out) {
  // Tables and userdata find a metamethod by its name in their own delegate table. Instances look
  // in their class's metamethod array, and classes in their own array. Any other type has none.
  const Value& name = ss->metaNames[m];
  switch (obj.type) {
    case kTable: {
      Table* d = obj.table()->delegate.get();
      if (!d) return false;
      Value* v = d->getString(name.str());
      if (!v) return false;
      out = *v;
      return true;
    }
    case kInstance: {
      Class* c = obj.instance()->cls.get();
      if (!c || c->metamethods[m].isNull()) return false;
      out = c->metamethods[m];
      return true;
    }
    case kClass:
      if (obj.cls()->metamethods[m].isNull()) return false;
      out = obj.cls()->metamethods[m];
      return true;
    case kUserData: {
      Table* d = obj.userData()->delegate.get();
      if (!d) return false;
      Value* v = d->getString(name.str());
      if (!v) return false;
      out = *v;
      return true;
    }
    default:
      return false;
  }
}

// A _get or _set metamethod that throws null means "no such slot"; any other error goes on up.
bool Thread::callSlotMetaMethod(const Value& mm, const Value& obj,
                                std::initializer_list<Value> args, Value& out) {
  // raiseError is turned off so that notifyError skips the handler for a "no such slot" throw. The
  // flag is restored on both paths. errorNotified is cleared before rethrowing, so an enclosing
  // runLoop still reports a real error.
  bool oldRaise = raiseError;
  raiseError = false;
  try {
    out = call(mm, obj, args);
  } catch (const ScriptError&) {
    raiseError = oldRaise;
    if (lastError.isNull()) return false;
    errorNotified = false;
    throw;
  }
  raiseError = oldRaise;
  return true;
}

bool Thread::callGetter(const Value& mm, const Value& obj, const Value& key, Value& out) {
  return callSlotMetaMethod(mm, obj, {key}, out);
}

// The _set metamethod's return value is ignored.
bool Thread::callSetter(const Value& mm, const Value& obj, const Value& key, const Value& val) {
  Value ignored;
  return callSlotMetaMethod(mm, obj, {key, val}, ignored);
}

// Returns false instead of raising when no slot is found. Tables search themselves, then their
// delegate chain, then _get, then the default table delegate. Instances search their members, then
// _get, then the instance delegate. Arrays and strings take numeric keys as indices via toInt, and
// other keys from their default delegates. With useDelegates false, only an object's own slots
// count.
bool Thread::tryGet(const Value& objRef, const Value& keyRef, Value& out, bool useDelegates) {
  Value obj = objRef;
  Value key = keyRef;
  const Value* defaultDelegate = nullptr;
  switch (obj.type) {
    case kTable: {
      Table* t = obj.table();
      if (Value* v = t->get(key)) {
        readSlot(out, *v);
        return true;
      }
      if (!useDelegates) return false;
      // The delegate chain, then its _get.
      for (Table* d = t->delegate.get(); d; d = d->delegate.get()) {
        if (Value* v = d->get(key)) {
          readSlot(out, *v);
          return true;
        }
      }
      Value mm;
      if (metaMethod(obj, kMetaGet, mm)) return callGetter(mm, obj, key, out);
      defaultDelegate = &ss->tableDelegate;
      break;
    }
    case kArray: {
      if (key.isNumeric()) {
        int32_t i = key.toInt();
        auto& items = obj.array()->items;
        if (i >= 0 && i < static_cast<int32_t>(items.size())) {
          readSlot(out, items[i]);
          return true;
        }
        return false;
      }
      defaultDelegate = &ss->arrayDelegate;
      break;
    }
    case kString: {
      if (key.isNumeric()) {
        int32_t i = key.toInt();
        String* s = obj.str();
        if (i >= 0 && i < s->size()) {
          // Strings index bytes, sign-extended: the byte 0xE3 reads as -29.
          out = Value(static_cast<int32_t>(static_cast<signed char>(s->c_str()[i])));
          return true;
        }
        return false;
      }
      defaultDelegate = &ss->stringDelegate;
      break;
    }
    case kInstance: {
      if (obj.instance()->getMember(key, out)) return true;
      if (!useDelegates) return false;
      Value mm;
      if (metaMethod(obj, kMetaGet, mm)) return callGetter(mm, obj, key, out);
      defaultDelegate = &ss->instanceDelegate;
      break;
    }
    case kClass:
      if (obj.cls()->getMember(key, out)) return true;
      defaultDelegate = &ss->classDelegate;
      break;
    // Userdata without a delegate has no readable slots. With one, the delegate and then _get are
    // asked, and no default delegate applies.
    case kUserData: {
      UserData* u = obj.userData();
      if (u->delegate) {
        if (Value* v = u->delegate->get(key)) {
          out = *v;
          return true;
        }
        Value mm;
        if (metaMethod(obj, kMetaGet, mm)) return callGetter(mm, obj, key, out);
      }
      return false;
    }
    case kInteger:
    case kFloat:
    case kBool:
      defaultDelegate = &ss->numberDelegate;
      break;
    case kClosure:
    case kNativeClosure:
      defaultDelegate = &ss->closureDelegate;
      break;
    case kGenerator:
      defaultDelegate = &ss->generatorDelegate;
      break;
    case kThread:
      defaultDelegate = &ss->threadDelegate;
      break;
    case kWeakRef:
      defaultDelegate = &ss->weakRefDelegate;
      break;
    default:
      return false;
  }
  // The type's default delegate is used only when it holds a table. It is searched directly, with
  // no _get.
  if (useDelegates && defaultDelegate && defaultDelegate->isTable()) {
    if (Value* v = defaultDelegate->table()->get(key)) {
      out = *v;
      return true;
    }
  }
  return false;
}

// The key is copied first: it may live on this thread's stack, which a _get or _set that runs
// meanwhile can move.
void Thread::get(const Value& obj, const Value& keyRef, Value& out) {
  Value key = keyRef;
  // The key text is built only on failure, so a missing slot costs one toString.
  if (!tryGet(obj, key, out)) raisef("the index '%s' does not exist", keyText(*this, key).c_str());
}

void Thread::set(const Value& obj, const Value& keyRef, const Value& val) {
  Value key = keyRef;
  if (!trySet(obj, key, val)) raisef("the index '%s' does not exist", keyText(*this, key).c_str());
}

bool Thread::trySet(const Value& objRef, const Value& keyRef, const Value& valRef) {
  // All three are copied because a _set can run script code that moves the stack they may live on.
  Value obj = objRef, key = keyRef, val = valRef;
  Value mm;
  switch (obj.type) {
    case kTable: {
      // A null key raises even before anything would be written.
      if (key.isNull()) raisef("null cannot be used as index");
      if (obj.table()->update(key, val)) return true;
      // A table without a delegate goes straight to its own _set.
      if (!obj.table()->delegate)
        return metaMethod(obj, kMetaSet, mm) && callSetter(mm, obj, key, val);
      // A slot the table lacks but a delegate has is the delegate's to change. Each table of the
      // chain is set as a whole in turn, so the deepest _set is asked first and the table's own
      // _set last.
      std::vector<Value> chain;
      for (Table* d = obj.table(); d; d = d->delegate.get()) {
        if (d->update(key, val)) return true;
        chain.emplace_back(kTable, d);
      }
      // With t → d1 → d2, the _set found for d2, then for d1, then for t is tried, each looked up
      // in that table's own delegate.
      for (size_t k = chain.size(); k-- > 0;) {
        if (metaMethod(chain[k], kMetaSet, mm) && callSetter(mm, chain[k], key, val)) return true;
      }
      return false;
    }
    case kArray: {
      if (!key.isNumeric()) return false;
      int32_t i = key.toInt();
      auto& items = obj.array()->items;
      // Arrays accept only in-range numeric indices; anything else gives false, which makes set
      // raise.
      if (i < 0 || i >= static_cast<int32_t>(items.size())) return false;
      items[i] = val;
      return true;
    }
    case kInstance: {
      Instance* inst = obj.instance();
      // Only field members are written per instance. A method or a missing member goes to _set.
      if (inst->cls) {
        if (Value* slot = inst->cls->members->get(key)) {
          if (slot->u.i & Class::kField) {
            inst->fields[slot->u.i & Class::kIndexMask] = val;
            return true;
          }
        }
      }
      return metaMethod(obj, kMetaSet, mm) && callSetter(mm, obj, key, val);
    }
    case kClass:
      // A class decides through setMember whether the key is one of its existing members.
      return obj.cls()->setMember(key, val);
    case kUserData:
      return metaMethod(obj, kMetaSet, mm) && callSetter(mm, obj, key, val);
    default:
      return false;
  }
}

// Creates or overwrites a slot. On a table, a key the table itself lacks goes to _newslot when
// there is one. On a class, _newmember takes over entirely; otherwise newMember adds the key with
// its attributes and static flag, and a false return raises. Instances and other types always
// raise.
void Thread::newSlot(const Value& objRef, const Value& keyRef, const Value& valRef,
                     const Value& attrs, bool isStatic) {
  Value obj = objRef, key = keyRef, val = valRef;
  if (key.isNull()) raisef("null cannot be used as index");
  switch (obj.type) {
    case kTable: {
      Table* t = obj.table();
      // Only a key absent from the table itself goes to _newslot; an existing key is overwritten
      // directly.
      if (!t->get(key)) {
        Value mm;
        if (metaMethod(obj, kMetaNewSlot, mm)) {
          call(mm, obj, {key, val});
          return;
        }
      }
      t->set(key, val);
      return;
    }
    case kClass: {
      Class* c = obj.cls();
      if (!c->metamethods[kMetaNewMember].isNull()) {
        Value mm = c->metamethods[kMetaNewMember];
        call(mm, obj, {key, val, attrs, Value::boolean(isStatic)});
        return;
      }
      if (!c->newMember(key, val, attrs, isStatic))
        raisef("trying to modify a class that has already been instantiated");
      return;
    }
    case kInstance:
      raisef("class instances do not support the new slot operator");
    default:
      raisef("indexing %s with %s", typeName(obj.type), typeName(key.type));
  }
}

// Removes a table slot and returns its value. A missing key, or any key on an instance or
// userdata, is handed to _delslot, whose result is returned. Otherwise it raises.
Value Thread::deleteSlot(const Value& objRef, const Value& keyRef) {
  Value obj = objRef, key = keyRef;
  switch (obj.type) {
    case kTable: {
      Value removed;
      if (obj.table()->remove(key, &removed)) return removed;
      Value mm;
      if (metaMethod(obj, kMetaDelSlot, mm)) return call(mm, obj, {key});
      raisef("the index '%s' does not exist", keyText(*this, key).c_str());
    }
    case kInstance:
    case kUserData: {
      Value mm;
      if (metaMethod(obj, kMetaDelSlot, mm)) return call(mm, obj, {key});
      raisef("cannot delete a slot from %s", typeName(obj.type));
    }
    default:
      raisef("cannot delete a slot from %s", typeName(obj.type));
  }
}

// Two integers use 32-bit wrapping arithmetic on unsigned copies, so 0x7fffffff + 1 gives
// -2147483648. Any other pair of numbers goes to float. A string on either side of + concatenates
// the string forms. Anything else asks the left operand's metamethod.
void Thread::arith(int op, const Value& aRef, const Value& bRef, Value& out) {
  Value a = aRef, b = bRef;
  if (a.isInt() && b.isInt()) {
    uint32_t x = static_cast<uint32_t>(a.u.i), y = static_cast<uint32_t>(b.u.i);
    int32_t r;
    switch (op) {
      case kOpAdd:
        r = static_cast<int32_t>(x + y);
        break;
      case kOpSub:
        r = static_cast<int32_t>(x - y);
        break;
      case kOpMul:
        r = static_cast<int32_t>(x * y);
        break;
      case kOpDiv:
        if (b.u.i == 0) raisef("division by zero");
        // Dividing by -1 is done as unsigned negation, so INT32_MIN / -1 wraps to INT32_MIN
        // instead of overflowing. Other divisions truncate toward zero: -7 / 2 gives -3.
        r = (b.u.i == -1) ? static_cast<int32_t>(0u - x) : a.u.i / b.u.i;
        break;
      case kOpMod:
        if (b.u.i == 0) raisef("modulo by zero");
        // Modulo by -1 is always 0, which avoids INT32_MIN % -1. Otherwise the sign follows the
        // dividend: -7 % 2 gives -1.
        r = (b.u.i == -1) ? 0 : a.u.i % b.u.i;
        break;
      case kOpBitAnd:
        r = a.u.i & b.u.i;
        break;
      case kOpBitOr:
        r = a.u.i | b.u.i;
        break;
      case kOpBitXor:
        r = a.u.i ^ b.u.i;
        break;
      case kOpShl:
        // Shift counts use only their low 5 bits, so 1 << 33 gives 2. Shr keeps the sign, while
        // UShr shifts in zeros: -8 UShr 1 gives 0x7ffffffc.
        r = static_cast<int32_t>(x << (y & 31));
        break;
      case kOpShr:
        r = a.u.i >> (y & 31);
        break;
      case kOpUShr:
        r = static_cast<int32_t>(x >> (y & 31));
        break;
      default:
        r = 0;
    }
    out = Value(r);
    return;
  }
  // Bitwise operators take only two integers.
  if (op >= kOpBitAnd && op <= kOpUShr) {
    raisef("bitwise op between '%s' and '%s'", typeName(a.type), typeName(b.type));
  }
  if (a.isNumeric() && b.isNumeric()) {
    float x = a.toFloat(), y = b.toFloat();
    float r;
    switch (op) {
      case kOpAdd:
        r = x + y;
        break;
      case kOpSub:
        r = x - y;
        break;
      case kOpMul:
        r = x * y;
        break;
      case kOpDiv:
        r = x / y;
        break;
      default:
        // Float modulo is fmod, which keeps the dividend's sign: -7.5 % 2 gives -1.5.
        r = std::fmod(x, y);
        break;
    }
    out = Value(r);
    return;
  }
  if (op == kOpAdd && (a.isString() || b.isString())) {
    Value sa = toString(a), sb = toString(b);
    // The combined length is checked in 64 bits against the machine's container limit before
    // anything is built.
    if (static_cast<int64_t>(sa.str()->size()) + sb.str()->size() > ss->maxContainer)
      raisef("string too long");
    std::string s;
    s.reserve(sa.str()->size() + sb.str()->size());
    s.append(sa.str()->view());
    s.append(sb.str()->view());
    out = makeString(s);
    return;
  }
  Value mm;
  if (metaMethod(a, metaFor(op), mm)) {
    out = call(mm, a, {b});
    return;
  }
  raisef("arith op %c on between '%s' and '%s'", opChar(op), typeName(a.type), typeName(b.type));
}

// Values of the same type compare payloads: floats by value (so NaN differs from itself), and
// reference types by identity. An integer and a float compare as floats, so 1 == 1.0, and 16777217
// equals 16777216.0 after rounding. Values of different types are otherwise unequal, and no
// metamethod is asked.
bool Thread::equal(const Value& a, const Value& b) {
  if (a.type == b.type) {
    if (a.type == kFloat) return a.u.f == b.u.f;
    if (a.type == kInteger || a.type == kBool) return a.u.i == b.u.i;
    if (a.type == kNull) return true;
    return a.u.p == b.u.p;
  }
  if (a.isNumeric() && b.isNumeric()) return a.toFloat() == b.toFloat();
  return false;
}

// Returns -1, 0 or 1. Numbers compare by value, and an integer against a float compares as floats.
// Strings compare byte by byte, bools as 0 and 1, and null equals null. Two tables, instances or
// userdata ask the left one's _cmp; without it, they and any other same-typed references order by
// address. Different types raise unless the left operand's _cmp answers.
int Thread::compare(const Value& aRef, const Value& bRef) {
  Value a = aRef, b = bRef;
  // The _cmp of a table, instance or userdata on the left decides, when it has one.
  auto byMetaMethod = [&]() -> std::optional<int> {
    if (a.type != kTable && a.type != kInstance && a.type != kUserData) return std::nullopt;
    Value mm;
    if (!metaMethod(a, kMetaCmp, mm)) return std::nullopt;
    Value r = call(mm, a, {b});
    // Any numeric result is accepted and only its sign is kept, so a _cmp returning 42 gives 1.
    if (!r.isNumeric()) raisef("_cmp must return an integer");
    int32_t i = r.toInt();
    return i < 0 ? -1 : (i > 0 ? 1 : 0);
  };
  if (a.isInt() && b.isInt()) return a.u.i < b.u.i ? -1 : (a.u.i > b.u.i ? 1 : 0);
  if (a.isNumeric() && b.isNumeric()) {
    float x = a.toFloat(), y = b.toFloat();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.type == b.type) {
    switch (a.type) {
      case kString: {
        int c = a.str()->view().compare(b.str()->view());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
      }
      case kNull:
        return 0;
      case kBool:
        return a.u.i < b.u.i ? -1 : (a.u.i > b.u.i ? 1 : 0);
      case kTable:
      case kInstance:
      case kUserData:
        if (auto order = byMetaMethod()) return *order;
        break;
      default:
        break;
    }
    if (a.u.p == b.u.p) return 0;
    return reinterpret_cast<uintptr_t>(a.u.p) < reinterpret_cast<uintptr_t>(b.u.p) ? -1 : 1;
  }
  if (auto order = byMetaMethod()) return *order;
  raisef("comparison between '%s' and '%s'", compareOperandText(a).c_str(),
         compareOperandText(b).c_str());
}

// Integers print in decimal, floats through formatFloat, and bools as true or false. Tables,
// instances and userdata use _tostring when they have one, and a non-string result is converted
// again. Everything else prints its type and an address.
Value Thread::toString(const Value& vRef) {
  Value v = vRef;
  char buf[64];
  switch (v.type) {
    case kString:
      return v;
    case kInteger:
      std::snprintf(buf, sizeof buf, "%d", v.u.i);
      return makeString(buf);
    case kFloat:
      return makeString(formatFloat(v.u.f));
    case kBool:
      return makeString(v.u.i ? "true" : "false");
    case kTable:
    case kInstance:
    case kUserData: {
      Value mm;
      if (metaMethod(v, kMetaToString, mm)) {
        Value r = call(mm, v, {});
        if (r.isString()) return r;
        return toString(r);
      }
      break;
    }
    default:
      break;
  }
  // Null and every reference value: the type and an address of 8 hex digits, as the 32-bit
  // builds print a pointer (null's is zero).
  const auto address = v.isNull() ? 0u : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v.u.p));
  // An array at 0x1234abcd prints "(array : 0x1234ABCD)". On a 64-bit host only the low 32 bits of
  // the address are shown.
  std::snprintf(buf, sizeof buf, "(%s : 0x%08" PRIX32 ")", typeName(v.type), address);
  return makeString(buf);
}

Value Thread::typeOf(const Value& v) {
  if (v.type == kTable || v.type == kInstance || v.type == kUserData) {
    Value mm;
    // The _typeof result is returned as it is, without checking that it is a string.
    if (metaMethod(v, kMetaTypeOf, mm)) return call(mm, v, {});
  }
  return makeString(typeName(v.type));
}

// Arrays copy their items, so nested objects are shared, not copied. Instances copy their fields
// under the same class. For tables and instances, _cloned is then called on the copy with the
// original as argument. Functions, classes, generators, threads and userdata raise. Other values,
// strings included, are returned unchanged.
Value Thread::clone(const Value& vRef) {
  Value v = vRef;
  switch (v.type) {
    case kTable: {
      Value c(kTable, v.table()->copy());
      Value mm;
      if (metaMethod(c, kMetaCloned, mm)) call(mm, c, {v});
      return c;
    }
    case kArray: {
      auto* a = new Array(*ss);
      a->items = v.array()->items;
      return Value(kArray, a);
    }
    case kInstance: {
      Instance* src = v.instance();
      auto* inst = new Instance(*ss, src->cls.get());
      inst->fields = src->fields;
      Value c(kInstance, inst);
      Value mm;
      if (metaMethod(c, kMetaCloned, mm)) call(mm, c, {v});
      return c;
    }
    case kClosure:
    case kNativeClosure:
    case kClass:
    case kGenerator:
    case kThread:
    case kUserData:
      raisef("cloning a %s", typeName(v.type));
    default:
      return v;
  }
}

// ---- the interpreter loop

bool Thread::unwindToTrap(int entryFrame) {
  // Only a trap set by a frame of this run (index ≥ entryFrame) may catch; otherwise the error
  // goes on to the caller. The catching frame resumes at the trap's target with the error in the
  // trap's register, after the frames above it are popped.
  if (traps.empty() || traps.back().frame < entryFrame) return false;
  Trap t = traps.back();
  traps.pop_back();
  while (static_cast<int>(frames.size()) - 1 > t.frame) popFrame();
  Frame& f = frames.back();
  top = f.top;
  f.ip = f.callee.closure()->proto->code.data() + t.target;
  stack[f.base + t.reg] = lastError;
  return true;
}

void Thread::run(int entryFrame, Value* result) {
  // Every nested run uses the host's stack, whichever thread of the machine it runs (a thread
  // called from a thread, a generator, a wakeup), so the bound counts them all.
  if (ss->nativeDepth >= kMaxNativeDepth) {
    while (static_cast<int>(frames.size()) > entryFrame) popFrame();
    raisef("native stack overflow");
  }
  struct DepthGuard {
    int& d;
    explicit DepthGuard(int& x) : d(x) { ++d; }
    ~DepthGuard() { --d; }
  } threadGuard(nativeDepth), machineGuard(ss->nativeDepth);
  State oldState = state;
  // The previous state is restored when the entry frame returns or an error leaves the loop.
  state = kRunning;
  // The loop without hooks runs until a hook is set; then the frames continue in the loop
  // that reports to it, and back when it is removed.
  while (ss->hooked ? runLoop<true>(entryFrame, result, oldState)
                    : runLoop<false>(entryFrame, result, oldState)) {
  }
}

// The interpreter. It executes the top frame's instructions, entering callees and returning into
// callers in place. It returns false when the entry frame returns or yields, or a host function
// suspends the thread. It returns true when the hook setting stops matching kHooked after a call
// that pushed no frame, so run can switch loops.
template <bool kHooked>
bool Thread::runLoop(int entryFrame, Value* result, State oldState) {
  // The outer loop lets a caught error re-enter dispatch with the catching frame reloaded.
  for (;;) {
    try {
      Frame* fr;
      Closure* cl;
      const Value* K;
      Value* R;
      const Instr* ip;
      const Instr* code;
// Re-reads the frame, closure, code, constants and register base from the top frame; needed after
// any change of frame.
#define RELOAD_FRAME()             \
  fr = &frames.back();             \
  cl = fr->callee.closure();       \
  code = cl->proto->code.data();   \
  K = cl->proto->constants.data(); \
  R = &stack[fr->base];            \
  ip = fr->ip;
// Re-reads the register base after anything that may have grown the stack or run nested code.
#define RELOAD_R()     \
  fr = &frames.back(); \
  R = &stack[fr->base];
// An operand with kConstBit set names a constant, indexed by its low 15 bits; otherwise it names a
// register.
#define RK(x) (((x)&kConstBit) ? K[(x)&0x7fff] : R[(x)])
// Backward jumps count steps, so loops without calls still meet the step limit and the interrupt
// poll.
#define STEP_CHECK() checkBounds();

      RELOAD_FRAME();
      for (;;) {
        const Instr i = *ip++;
        // The ip is stored before each instruction runs, so a nested call, hook or trap sees where
        // this frame stands.
        fr->ip = ip;
        if constexpr (kHooked) {
          // Hooks are not reported while a hook runs, so the hook's own script code is not traced.
          if (!inHook && ss->hooked) {
            hookStep(static_cast<int>(ip - code) - 1, i.op);
            RELOAD_R();
          }
        }
        switch (i.op) {
          case kOpLoadK:
            R[i.a] = K[i.x];
            break;
          case kOpLoadInt:
            R[i.a].setInt(i.x);
            break;
          case kOpLoadNull:
            // Clears b consecutive registers starting at a.
            for (int k = 0; k < i.b; ++k) R[i.a + k].setNull();
            break;
          case kOpLoadBool:
            R[i.a] = Value::boolean(i.b != 0);
            break;
          case kOpMove:
            R[i.a] = R[i.b];
            break;
          case kOpGetOuter:
            // Reads through the outer, which points at a live register while open or at its own
            // copy once closed.
            R[i.a] = cl->outers[i.b]->get();
            break;
          case kOpSetOuter:
            cl->outers[i.a]->get() = RK(i.b);
            break;
          // Reads a free name from this, then from the root table. The table fast paths look the
          // key up as a string. A table with no delegate tries the root table straight after
          // itself. All other cases go through tryGet, with delegates and _get.
          case kOpGetEnv: {
            const Value& key = RK(i.b);
            const Value& self = R[0];
            if (self.type == kInstance) {
              // The member is written straight into its register: getMember assigns last.
              if (self.instance()->getMember(key, R[i.a])) break;
            } else if (self.isTable()) {
              if (Value* v = self.table()->getString(key.str())) {
                readSlot(R[i.a], *v);
                break;
              }
              if (!self.table()->delegate) {
                if (Value* v = root()->getString(key.str())) {
                  readSlot(R[i.a], *v);
                  break;
                }
              }
            }
            // The slow path copies the key, because tryGet may run script code that moves the
            // stack.
            Value out;
            Value k = key;
            if (!tryGet(R[0], k, out)) {
              RELOAD_R();
              if (!rootTable.isTable() || !tryGet(rootTable, k, out)) {
                raisef("the index '%s' does not exist", keyText(*this, k).c_str());
              }
            }
            RELOAD_R();
            R[i.a] = std::move(out);
            break;
          }
          case kOpSetEnv: {
            // `this` first (its delegates and _set included), then the root table.
            Value self = R[0];
            Value k = RK(i.b);
            Value v = RK(i.c);
            // The fast path only updates a slot the table already has.
            if (self.isTable() && self.table()->update(k, v)) break;
            bool done = trySet(self, k, v);
            RELOAD_R();
            // When this has no such slot, only an existing root slot is updated; a new global
            // needs the new-slot instruction.
            if (!done && !(rootTable.isTable() && root()->update(k, v)))
              raisef("the index '%s' does not exist", keyText(*this, k).c_str());
            break;
          }
          // Fast paths cover a table slot, an in-range integer array index and an instance member.
          // Anything else goes to get, which raises when nothing is found.
          case kOpGet: {
            const Value& obj = R[i.b];
            const Value& key = RK(i.c);
            if (obj.type == kTable) {
              Value* v = key.isString() ? obj.table()->getString(key.str()) : obj.table()->get(key);
              if (v) {
                readSlot(R[i.a], *v);
                break;
              }
            } else if (obj.type == kArray && key.isInt()) {
              auto& items = obj.array()->items;
              // The unsigned compare rejects negative indices too, since -1 becomes 4294967295.
              if (static_cast<uint32_t>(key.u.i) < items.size()) {
                readSlot(R[i.a], items[key.u.i]);
                break;
              }
            } else if (obj.type == kInstance) {
              if (obj.instance()->getMember(key, R[i.a])) break;
            }
            Value out;
            get(obj, key, out);
            RELOAD_R();
            R[i.a] = std::move(out);
            break;
          }
          // Fast paths update an existing table slot, an in-range array item or an instance field.
          // Anything else goes to set, which raises when no slot takes the value.
          case kOpSet: {
            const Value& obj = R[i.a];
            const Value& key = RK(i.b);
            if (obj.type == kTable && !key.isNull()) {
              if (obj.table()->update(key, RK(i.c))) break;
            } else if (obj.type == kArray && key.isInt()) {
              auto& items = obj.array()->items;
              if (static_cast<uint32_t>(key.u.i) < items.size()) {
                items[key.u.i] = RK(i.c);
                break;
              }
            } else if (obj.type == kInstance) {
              Instance* inst = obj.instance();
              if (Value* slot = inst->cls->members->get(key)) {
                if (slot->u.i & Class::kField) {
                  inst->fields[slot->u.i & Class::kIndexMask] = RK(i.c);
                  break;
                }
              }
            }
            set(obj, key, RK(i.c));
            RELOAD_R();
            break;
          }
          // Loads a method and its receiver for the call that follows: the function goes into R[a]
          // and the object into R[a+1] as this.
          case kOpPrepCall: {
            const Value& obj = R[i.b];
            const Value& key = RK(i.c);
            bool found = false;
            if (obj.type == kInstance) {
              Value fn;
              if (obj.instance()->getMember(key, fn)) {
                R[i.a + 1] = obj;
                R[i.a] = std::move(fn);
                found = true;
              }
            } else if (obj.type == kTable && key.isString()) {
              if (Value* v = obj.table()->getString(key.str())) {
                Value fn;
                readSlot(fn, *v);
                R[i.a + 1] = obj;
                R[i.a] = std::move(fn);
                found = true;
              }
            }
            if (found) break;
            // The slow path copies the object out of its register before get may run code that
            // moves the stack.
            Value o = obj;
            Value fn;
            get(o, key, fn);
            RELOAD_R();
            R[i.a + 1] = std::move(o);
            R[i.a] = std::move(fn);
            break;
          }
          case kOpNewSlot: {
            Value attrs;
            // An x below 0 means no attributes; bit 0 of flags marks a static member.
            if (i.x >= 0) attrs = R[i.x];
            newSlot(R[i.a], RK(i.b), RK(i.c), attrs, i.flags & 1);
            RELOAD_R();
            break;
          }
          case kOpDelete: {
            Value r = deleteSlot(R[i.b], RK(i.c));
            RELOAD_R();
            R[i.a] = std::move(r);
            break;
          }
          case kOpAdd: {
            const Value& a = RK(i.b);
            const Value& b = RK(i.c);
            if (a.type == kInteger && b.type == kInteger) {
              R[i.a].setInt(static_cast<int32_t>(static_cast<uint32_t>(a.u.i) +
                                                 static_cast<uint32_t>(b.u.i)));
            } else if ((a.type | b.type) == (kFloat | kInteger) ||
                       (a.type == kFloat && b.type == kFloat)) {
              R[i.a].setFloat(a.toFloat() + b.toFloat());
            } else {
              Value out;
              arith(kOpAdd, a, b, out);
              RELOAD_R();
              R[i.a] = std::move(out);
            }
            break;
          }
          case kOpSub: {
            const Value& a = RK(i.b);
            const Value& b = RK(i.c);
            if (a.type == kInteger && b.type == kInteger) {
              R[i.a].setInt(static_cast<int32_t>(static_cast<uint32_t>(a.u.i) -
                                                 static_cast<uint32_t>(b.u.i)));
            } else {
              Value out;
              arith(kOpSub, a, b, out);
              RELOAD_R();
              R[i.a] = std::move(out);
            }
            break;
          }
          case kOpMul: {
            const Value& a = RK(i.b);
            const Value& b = RK(i.c);
            if (a.type == kInteger && b.type == kInteger) {
              R[i.a].setInt(static_cast<int32_t>(static_cast<uint32_t>(a.u.i) *
                                                 static_cast<uint32_t>(b.u.i)));
            } else {
              Value out;
              arith(kOpMul, a, b, out);
              RELOAD_R();
              R[i.a] = std::move(out);
            }
            break;
          }
          case kOpMod: {
            const Value& a = RK(i.b);
            const Value& b = RK(i.c);
            // The fast path takes only a positive divisor. Zero and negative divisors go through
            // arith for its checks and its -1 case.
            if (a.type == kInteger && b.type == kInteger && b.u.i > 0) {
              R[i.a].setInt(a.u.i % b.u.i);
              break;
            }
            Value out;
            arith(i.op, a, b, out);
            RELOAD_R();
            R[i.a] = std::move(out);
            break;
          }
          case kOpDiv:
          case kOpBitAnd:
          case kOpBitOr:
          case kOpBitXor:
          case kOpShl:
          case kOpShr:
          case kOpUShr: {
            Value out;
            arith(i.op, RK(i.b), RK(i.c), out);
            RELOAD_R();
            R[i.a] = std::move(out);
            break;
          }
          case kOpEq:
            R[i.a] = Value::boolean(equal(RK(i.b), RK(i.c)));
            break;
          case kOpNe:
            R[i.a] = Value::boolean(!equal(RK(i.b), RK(i.c)));
            break;
          case kOpLt:
          case kOpLe:
          case kOpGt:
          case kOpGe:
          // Cmp3 stores the -1, 0 or 1 ordering as an integer.
          case kOpCmp3: {
            const Value& a = RK(i.b);
            const Value& b = RK(i.c);
            int c;
            if (a.type == kInteger && b.type == kInteger) {
              c = a.u.i < b.u.i ? -1 : (a.u.i > b.u.i ? 1 : 0);
            } else {
              c = compare(a, b);
              RELOAD_R();
            }
            switch (i.op) {
              case kOpLt:
                R[i.a] = Value::boolean(c < 0);
                break;
              case kOpLe:
                R[i.a] = Value::boolean(c <= 0);
                break;
              case kOpGt:
                R[i.a] = Value::boolean(c > 0);
                break;
              case kOpGe:
                R[i.a] = Value::boolean(c >= 0);
                break;
              default:
                R[i.a].setInt(c);
                break;
            }
            break;
          }
          case kOpUnm: {
            const Value& a = R[i.b];
            if (a.isInt()) {
              // Negation wraps, so -(-2147483648) gives itself.
              R[i.a].setInt(static_cast<int32_t>(0u - static_cast<uint32_t>(a.u.i)));
            } else if (a.isFloat()) {
              R[i.a].setFloat(-a.u.f);
            } else {
              Value mm, v = a;
              if (!metaMethod(v, kMetaUnm, mm)) raisef("attempt to negate a %s", typeName(v.type));
              Value r = call(mm, v, {});
              RELOAD_R();
              R[i.a] = std::move(r);
            }
            break;
          }
          case kOpNot:
            R[i.a] = Value::boolean(!R[i.b].truthy());
            break;
          case kOpBitNot:
            if (!R[i.b].isInt())
              raisef("attempt to perform a bitwise op on a %s", typeName(R[i.b].type));
            R[i.a].setInt(~R[i.b].u.i);
            break;
          case kOpJmp:
            if (i.x < 0) STEP_CHECK();
            // Offsets are relative to the instruction after the jump; only backward jumps count a
            // step.
            ip += i.x;
            break;
          case kOpJz:
            if (!R[i.a].truthy()) ip += i.x;
            break;
          case kOpJnz:
            if (R[i.a].truthy()) {
              if (i.x < 0) STEP_CHECK();
              ip += i.x;
            }
            break;
          case kOpJcmp: {
            // A fused comparison and conditional jump: jumps when the comparison is false.
            const Value& a = RK(i.b);
            const Value& b = RK(i.c);
            bool holds;
            if (a.type == kInteger && b.type == kInteger) {
              int32_t x = a.u.i, y = b.u.i;
              // flags holds the comparison opcode, which says which test applies.
              switch (i.flags) {
                case kOpLt:
                  holds = x < y;
                  break;
                case kOpLe:
                  holds = x <= y;
                  break;
                case kOpGt:
                  holds = x > y;
                  break;
                case kOpGe:
                  holds = x >= y;
                  break;
                case kOpEq:
                  holds = x == y;
                  break;
                default:
                  holds = x != y;
                  break;
              }
            } else if (i.flags == kOpEq || i.flags == kOpNe) {
              holds = equal(a, b) == (i.flags == kOpEq);
            } else {
              int c = compare(a, b);
              RELOAD_R();
              switch (i.flags) {
                case kOpLt:
                  holds = c < 0;
                  break;
                case kOpLe:
                  holds = c <= 0;
                  break;
                case kOpGt:
                  holds = c > 0;
                  break;
                default:
                  holds = c >= 0;
                  break;
              }
            }
            if (!holds) {
              if (i.x < 0) STEP_CHECK();
              ip += i.x;
            }
            break;
          }
          case kOpIncLocal: {
            // Adds x to a local in place. An integer wraps. Other values go through arith, so a
            // float becomes a float sum and a string gets the number appended.
            Value& a = R[i.a];
            if (a.type == kInteger) {
              a.u.i =
                  static_cast<int32_t>(static_cast<uint32_t>(a.u.i) + static_cast<uint32_t>(i.x));
            } else {
              Value out;
              arith(kOpAdd, a, Value(i.x), out);
              RELOAD_R();
              R[i.a] = std::move(out);
            }
            break;
          }
          case kOpCall: {
            // The callee is in R[b] and its i.c arguments follow it. With kCallCopiesThis, the
            // caller's this fills the first argument slot.
            int funcSlot = fr->base + i.b;
            if (i.flags & kCallCopiesThis) R[i.b + 1] = R[0];
            Value& callee = stack[funcSlot];
            if (!kHooked && callee.type == kClosure) {
              // The common call: a script function given exactly its parameters.
              Closure* c = callee.closure();
              FuncProto* p = c->proto.get();
              const int base = funcSlot + 1;
              // The frame is pushed inline only when setupCall has nothing to add: the exact
              // parameter count, no varargs, not a generator, no bound environment, room already
              // on the stack, the frame limit not reached, and no step limit, which setupCall
              // would count.
              if (i.c == p->params && !p->varargs && !p->generator && c->env.isNull() &&
                  base + p->stackSize + 8 <= static_cast<int>(stack.size()) &&
                  frames.size() < kMaxFrames && !ss->stepLimit) {
                const int retTarget = fr->base + i.a;
                Frame& f = frames.emplace_back();
                f.callee = {kClosure, c};
                f.ip = p->code.data();
                f.base = base;
                f.top = base + p->stackSize;
                f.retTarget = retTarget;
                f.nargs = i.c;
                f.traps = static_cast<int>(traps.size());
                top = f.top;
                fr = &f;
                cl = c;
                code = f.ip;
                K = p->constants.data();
                R = &stack[base];
                ip = code;
                break;
              }
            }
            if (setupCall(callee, funcSlot, i.c, fr->base + i.a, false)) {
              RELOAD_FRAME();
            } else {
              // A host function asked to suspend. The thread stops here, the value goes to
              // *result, and wakeup later continues at the next instruction of this frame.
              if (suspendRequested) {
                suspendRequested = false;
                state = kSuspended;
                if (result) *result = std::move(suspendValue);
                suspendValue.setNull();
                return false;
              }
              RELOAD_R();
              // top returns to this frame's top, because the finished call lowered it to the
              // callee slot.
              top = fr->top;
              // A nested call may have set or removed the hook; returning true lets run continue
              // in the other loop.
              if (ss->hooked != kHooked) return true;
            }
            break;
          }
          // Builds a closure for nested prototype x. Each free variable is either an outer over a
          // local of this frame, shared through findOuter, or one of the enclosing closure's
          // outers passed on. i.c default values are copied from the registers starting at b.
          case kOpClosure: {
            FuncProto* p = cl->proto->protos[i.x].get();
            auto* c = new Closure(*ss, p);
            Value cv(kClosure, c);
            c->outers.reserve(p->outers.size());
            for (auto& o : p->outers) {
              if (o.fromParentLocal) {
                c->outers.emplace_back(findOuter(fr->base + o.index));
              } else {
                c->outers.push_back(cl->outers[o.index]);
              }
            }
            for (int k = 0; k < i.c; ++k) c->defaults.push_back(R[i.b + k]);
            R[i.a] = std::move(cv);
            break;
          }
          case kOpNewTable:
            R[i.a] = Value(kTable, new Table(*ss, i.x));
            break;
          case kOpNewArray: {
            auto* a = new Array(*ss);
            a->items.reserve(i.x);
            R[i.a] = Value(kArray, a);
            break;
          }
          case kOpAppend:
            if (!R[i.a].isArray()) raisef("invalid instruction");
            R[i.a].array()->items.push_back(RK(i.b));
            break;
          case kOpNewClass: {
            Class* base = nullptr;
            // b or c equal to kNoReg means no base class or no attributes.
            if (i.b != kNoReg) {
              if (!R[i.b].isClass()) raisef("trying to inherit from a %s", typeName(R[i.b].type));
              base = R[i.b].cls();
            }
            Value cv(kClass, new Class(*ss, base));
            if (i.c != kNoReg) cv.cls()->attributes = R[i.c];
            if (base) {
              // The base class's _inherited runs with the new class as this and its attributes as
              // argument, before the class reaches its register.
              if (!base->metamethods[kMetaInherited].isNull()) {
                Value mm = base->metamethods[kMetaInherited];
                Value attrs = cv.cls()->attributes;
                call(mm, cv, {attrs});
                RELOAD_R();
              }
            }
            R[i.a] = std::move(cv);
            break;
          }
          case kOpReturn: {
            Frame& f = frames.back();
            const int depth = static_cast<int>(frames.size()) - 1;
            // The fast return applies only to a frame that is not an entry frame, not a
            // generator's, has no open outers and has no trap of its own. Any other frame falls
            // through to the general path shared with yield.
            if (!kHooked && !f.entry && !f.gen && !(openOuters && openOuters->index >= f.base) &&
                (traps.empty() || traps.back().frame < depth)) {
              // The common return to a calling script function: the result goes straight to
              // the caller's register, then the frame's registers are emptied.
              const int target = f.retTarget;
              const int end = top > f.top ? top : f.top;
              // A set flag means the return carries a value; otherwise the caller receives null.
              if (i.flags) {
                stack[target] = std::move(R[i.a]);
              } else {
                stack[target].setNull();
              }
              for (int k = f.base; k < end; ++k) stack[k].setNull();
              frames.pop_back();
              RELOAD_FRAME();
              top = fr->top;
              break;
            }
            [[fallthrough]];
          }
          case kOpYield: {
            Value ret;
            if (i.flags) ret = R[i.a];
            Frame& f = frames.back();
            // A yield stores the frame's registers, outers, resume pc and its own traps in the
            // generator before the frame is popped. The traps are stored relative to frame 0 and
            // base 0.
            if (i.op == kOpYield) {
              Generator* g = f.gen;
              if (!g) raisef("yield outside a generator");
              int size = cl->proto->stackSize;
              g->saved.assign(stack.begin() + f.base, stack.begin() + f.base + size);
              parkOuters(g, f.base);
              g->pc = static_cast<int>(ip - code);
              g->traps.clear();
              int fi = static_cast<int>(frames.size()) - 1;
              for (auto& t : traps) {
                if (t.frame == fi) g->traps.push_back({0, t.target, t.reg, t.top - f.base});
              }
              g->state = Generator::kSuspended;
            }
            bool entry = f.entry;
            int target = f.retTarget;
            popFrame();
            // An entry frame ends this run. Its value goes to run's caller, and the thread's
            // previous state comes back.
            if (entry) {
              if (result) *result = std::move(ret);
              state = oldState;
              return false;
            }
            stack[target] = std::move(ret);
            RELOAD_FRAME();
            top = fr->top;
            break;
          }
          case kOpResume: {
            Value g = R[i.b];
            if (g.type != kGenerator)
              raisef("trying to resume a '%s',only genenerator can be resumed", typeName(g.type));
            Value r = resumeGenerator(g.generator());
            RELOAD_R();
            R[i.a] = std::move(r);
            break;
          }
          case kOpForeach: {
            // R[a+1], R[a+2] and R[a+3] receive the key, the value and the iteration state; a
            // non-integer state counts as the start. When iteration ends, x jumps past the loop.
            Value cont = R[i.a];
            Value& it = R[i.a + 3];
            switch (cont.type) {
              case kTable: {
                int pos = it.isInt() ? it.u.i : 0;
                Value k, v;
                pos = cont.table()->next(pos, &k, &v);
                if (pos < 0) {
                  ip += i.x;
                } else {
                  R[i.a + 1] = std::move(k);
                  readSlot(R[i.a + 2], v);
                  R[i.a + 3].setInt(pos);
                }
                break;
              }
              // The state is the next index, so [10, 20] gives (0, 10), then (1, 20), then the
              // jump.
              case kArray: {
                int32_t idx = it.isInt() ? it.u.i : 0;
                auto& items = cont.array()->items;
                if (idx < 0 || idx >= static_cast<int32_t>(items.size())) {
                  ip += i.x;
                } else {
                  R[i.a + 1].setInt(idx);
                  readSlot(R[i.a + 2], items[idx]);
                  R[i.a + 3].setInt(idx + 1);
                }
                break;
              }
              case kString: {
                int32_t idx = it.isInt() ? it.u.i : 0;
                String* s = cont.str();
                if (idx < 0 || idx >= s->size()) {
                  ip += i.x;
                } else {
                  R[i.a + 1].setInt(idx);
                  // String bytes are sign-extended, as in tryGet.
                  R[i.a + 2].setInt(static_cast<signed char>(s->c_str()[idx]));
                  R[i.a + 3].setInt(idx + 1);
                }
                break;
              }
              case kClass: {
                int pos = it.isInt() ? it.u.i : 0;
                Value k;
                // Class members are walked by position in the members table, and each value is
                // read through getMember.
                pos = cont.cls()->members->next(pos, &k, nullptr);
                if (pos < 0) {
                  ip += i.x;
                } else {
                  Value v;
                  cont.cls()->getMember(k, v);
                  R[i.a + 1] = std::move(k);
                  R[i.a + 2] = std::move(v);
                  R[i.a + 3].setInt(pos);
                }
                break;
              }
              case kInstance:
              case kUserData: {
                Value mm;
                // _nexti is called with the previous state and returns the next key, or null to
                // end the loop. The value is then read with get, and the key becomes the new
                // state.
                if (metaMethod(cont, kMetaNextI, mm)) {
                  Value prev = it;
                  Value idx = call(mm, cont, {prev});
                  RELOAD_R();
                  if (idx.isNull()) {
                    ip += i.x;
                    break;
                  }
                  Value v;
                  get(cont, idx, v);
                  RELOAD_R();
                  R[i.a + 1] = idx;
                  R[i.a + 2] = std::move(v);
                  R[i.a + 3] = std::move(idx);
                  break;
                }
                // An instance without _nexti iterates its class's members, reading each value
                // through the instance.
                if (cont.type == kUserData) raisef("cannot iterate userdata");
                Instance* inst = cont.instance();
                int pos = it.isInt() ? it.u.i : 0;
                Value k;
                pos = inst->cls->members->next(pos, &k, nullptr);
                if (pos < 0) {
                  ip += i.x;
                } else {
                  Value v;
                  inst->getMember(k, v);
                  R[i.a + 1] = std::move(k);
                  R[i.a + 2] = std::move(v);
                  R[i.a + 3].setInt(pos);
                }
                break;
              }
              // Each step resumes the generator. The loop ends when the generator is dead before
              // or after the resume, so the value of its final return is never visited. The state
              // counts the values yielded so far.
              case kGenerator: {
                Generator* g = cont.generator();
                if (g->state == Generator::kDead) {
                  ip += i.x;
                  break;
                }
                int32_t n = it.isInt() ? it.u.i : 0;
                Value v = resumeGenerator(g);
                RELOAD_R();
                if (g->state == Generator::kDead) {
                  ip += i.x;
                  break;
                }
                R[i.a + 1].setInt(n);
                R[i.a + 2] = std::move(v);
                R[i.a + 3].setInt(n + 1);
                break;
              }
              default:
                raisef("cannot iterate %s", typeName(cont.type));
            }
            break;
          }
          case kOpTypeof: {
            Value r = typeOf(R[i.b]);
            RELOAD_R();
            R[i.a] = std::move(r);
            break;
          }
          case kOpClone: {
            Value r = clone(R[i.b]);
            RELOAD_R();
            R[i.a] = std::move(r);
            break;
          }
          case kOpInstanceOf: {
            const Value& a = RK(i.b);
            const Value& b = RK(i.c);
            if (!b.isClass())
              raisef("cannot apply instanceof between a %s and a %s", typeName(a.type),
                     typeName(b.type));
            // A non-instance on the left simply gives false.
            R[i.a] = Value::boolean(a.isInstance() && a.instance()->instanceOf(b.cls()));
            break;
          }
          case kOpIn: {
            Value key = RK(i.b);
            Value obj = R[i.c];
            Value out;
            // Uses tryGet with delegates, so in also finds delegate slots and whatever _get
            // returns, and it may run script code.
            bool found = tryGet(obj, key, out);
            RELOAD_R();
            R[i.a] = Value::boolean(found);
            break;
          }
          case kOpThrow:
            // raise throws, so control goes straight to the catch below.
            raise(R[i.a]);
          case kOpPushTrap:
            // Records the current frame index, the handler address (x past the next instruction),
            // the register for the error and the frame's top.
            traps.push_back({static_cast<int>(frames.size()) - 1, static_cast<int>(ip - code) + i.x,
                             i.a, fr->top});
            break;
          case kOpPopTrap:
            // Pops b traps, but never more than exist.
            for (int k = 0; k < i.b && !traps.empty(); ++k) traps.pop_back();
            break;
          case kOpClose:
            // Closes outers over registers from a upward, as when a block's locals go out of
            // scope.
            if (openOuters && openOuters->index >= fr->base + i.a) closeOuters(fr->base + i.a);
            break;
          case kOpGetBase:
            if (cl->base) {
              R[i.a] = Value(kClass, cl->base.get());
            } else {
              R[i.a].setNull();
            }
            break;
          case kOpLoadRoot:
            R[i.a] = rootTable;
            break;
          default:
            raisef("invalid instruction");
        }
      }
    } catch (const ScriptError&) {
      // A trap in this run catches the error, and the loop restarts at its handler. Otherwise the
      // error handler is called once per error, unless a trap below this run's entry will catch
      // it. Then every frame of this run is popped and the error goes on.
      if (unwindToTrap(entryFrame)) continue;
      if (!errorNotified) {
        errorNotified = true;
        bool caughtOutside = false;
        for (auto& t : traps) {
          if (t.frame < entryFrame) caughtOutside = true;
        }
        if (!caughtOutside) notifyError();
      }
      while (static_cast<int>(frames.size()) > entryFrame) popFrame();
      state = oldState;
      throw;
    }
  }
#undef RELOAD_FRAME
#undef RELOAD_R
#undef RK
#undef STEP_CHECK
}

// Reports a call at pc 0, a return at each return instruction, and a line event whenever the line
// or frame depth changes. After a return the depth is forgotten, so the caller's next instruction
// reports its line again.
void Thread::hookStep(int pc, int op) {
  const Frame& f = frames.back();
  FuncProto* p = f.callee.closure()->proto.get();
  const int depth = static_cast<int>(frames.size());
  if (pc == 0) {
    hookLine = -1;  // the first line is reported after the call
    callDebugHook('c', p, p->lineAt(0));
  }
  if (op == kOpReturn) {
    callDebugHook('r', p, p->lineAt(pc));
    hookDepth = -1;
    return;
  }
  const int line = p->lineAt(pc);
  if (line != hookLine || depth != hookDepth) {
    hookLine = line;
    hookDepth = depth;
    callDebugHook('l', p, line);
  }
}

void Thread::callDebugHook(int type, FuncProto* p, int line) {
  // inHook stays set while the hook runs and is cleared by the guard, even on a throw, so the
  // hook's own code is not traced.
  inHook = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inHook};
  const char* source = p->source.isString() ? p->source.str()->c_str() : "unknown";
  const char* name = p->name.isString() ? p->name.str()->c_str() : "unknown";
  // The host hook takes precedence. A script hook is called with the event character code ('c',
  // 'r' or 'l') as an integer, then the source, the line and the function name.
  if (ss->nativeDebugHook != nullptr) {
    ss->nativeDebugHook(apiHandle(this), type, source, line, name);
  } else if (!ss->debugHook.isNull()) {
    call(ss->debugHook, rootTable,
         {Value(static_cast<int32_t>(type)), makeString(source), Value(line), makeString(name)});
  }
}

void setDebugHook(SharedState& ss, const Value& hook, SQDEBUGHOOK_FN native) {
  ss.debugHook = hook;
  ss.nativeDebugHook = native;
  // hooked turns on when either hook is set. The hooked loop checks the flag at each instruction,
  // while an unhooked loop notices only after a call that pushed no frame, or at its next run.
  ss.hooked = native != nullptr || !hook.isNull();
}

}  // namespace tsumugi::squirrel
