// The Squirrel virtual machine: one Thread per coroutine, each with its own value stack on the
// heap and its own list of call frames, so that script calls never recurse on the C++ stack and
// a thread can be suspended and woken up. Natives (library functions and host functions) see
// their arguments on the stack, as the public API describes. Also the generic operations every
// part of the library needs: get/set with delegation and metamethods, arithmetic, comparison,
// conversion to text, calls. A machine and its threads are used by one host thread at a time.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "squirrel/objects.h"

namespace tsumugi::squirrel {

// Thrown inside the library when script code raises an error; the error value is the thread's
// lastError. Never leaves the library: the public API turns it into a failure result.
struct ScriptError {};

inline constexpr int32_t kSuspendFlag = -666;

// The function a frame runs, borrowed rather than counted, so that a call neither takes nor
// drops a reference: the stack slot just below the frame's base holds the function for as long
// as the frame lives (a generator's frame: the generator, which the resuming call holds, keeps
// its closure).
struct FrameCallee {
  uint32_t type = kNull;
  Object* o = nullptr;
  Closure* closure() const { return reinterpret_cast<Closure*>(o); }
  NativeClosure* native() const { return reinterpret_cast<NativeClosure*>(o); }
  Value value() const { return Value(type, o); }
};

struct Frame {
  FrameCallee callee;
  const Instr* ip = nullptr;  // null for natives
  int base = 0;               // stack index of `this`
  int top = 0;                // first stack index above the frame
  int retTarget = -1;         // stack index receiving the result, or -1
  int nargs = 0;
  Generator* gen = nullptr;  // the generator this frame runs, if any
  bool entry = false;        // execute() returns when this frame returns
  int traps = 0;             // traps open when the frame began
};

struct Trap {
  int frame;   // index of the frame that installed it
  int target;  // instruction index of the handler
  int reg;     // register receiving the error
  int top;
};

class Generator final : public GcObject {
 public:
  enum State { kSuspended, kRunning, kDead };
  Generator(SharedState& ss, Closure* c) : GcObject(ss), closure(c) {}
  ~Generator() override;
  void mark(Marker& m) override;
  void clearReferences() override;
  // Closes the outers parked here: each keeps the value its variable has now.
  void closeParked();
  Ref<Closure> closure;
  std::vector<Value> saved;    // the frame's registers while suspended
  std::vector<Outer*> parked;  // outers of those registers (each unlinks itself when freed)
  std::vector<Trap> traps;     // relative to the frame
  int pc = 0;
  State state = kSuspended;
};

class Thread final : public GcObject {
 public:
  enum State { kIdle, kRunning, kSuspended };
  explicit Thread(SharedState& ss, int stackSize = 1024);
  ~Thread() override;
  void mark(Marker& m) override;
  void clearReferences() override;

  // ---- stack as natives and the public API see it
  int top = 0;
  std::vector<Value> stack;
  std::vector<Frame> frames;
  std::vector<Trap> traps;
  Outer* openOuters = nullptr;
  Value rootTable;
  Value lastError;
  State state = kIdle;
  int nativeDepth = 0;  // nested runs on this thread: a suspend cannot cross one
  bool errorNotified = false;
  bool raiseError = true;
  Value suspendValue;
  bool suspendRequested = false;
  int suspendedTarget = -1;  // where wakeup's value goes
  void* foreignPtr = nullptr;
  bool inHook = false;  // a debug hook runs: it reports nothing of its own
  int hookDepth = -1;   // frame count and line of the last line event
  int hookLine = -1;

  void push(const Value& v) {
    if (top >= static_cast<int>(stack.size())) growStack(top + 1);
    stack[top++] = v;
  }
  // Never below the running function's own values: the slot under them holds the function.
  void pop(int n) {
    const int floor = stackBase();
    while (n-- > 0 && top > floor) stack[--top].setNull();
  }
  // Index as the API numbers it: 1 is the frame's first value, negative counts from the top.
  int absIndex(int idx) const { return idx < 0 ? top + idx : stackBase() + idx - 1; }
  Value& at(int idx) { return stack[absIndex(idx)]; }
  int stackBase() const { return frames.empty() ? 0 : frames.back().base; }
  int argCount() const { return top - stackBase(); }
  void growStack(int needed);

  // ---- errors
  [[noreturn]] void raise(const Value& error);
  [[noreturn]] void raisef(const char* fmt, ...);
  int32_t errorf(const char* fmt, ...);  // sets lastError, returns -1 (for natives)

  // ---- calls
  // Calls stack[top - nargs - 1] with the nargs values above it (the first being `this`);
  // pops them and the function and leaves the result in `result`.
  void callOnStack(int nargs, Value* result);
  // Convenience: call fn with this and args.
  Value call(const Value& fn, const Value& self, std::initializer_list<Value> args = {});
  Value call(const Value& fn, const Value* args, int nargs);  // args[0] is `this`
  Value resumeGenerator(Generator* g);
  // Runs this thread's frames from `entryFrame` until it returns (or suspends).
  void execute(Value* result);
  // Wakes a suspended thread, giving `value` as the result of the call that suspended it.
  void wakeup(const Value& value, Value* result);

  // ---- generic operations (throw ScriptError on failure)
  bool tryGet(const Value& obj, const Value& key, Value& out, bool useDelegates = true);
  void get(const Value& obj, const Value& key, Value& out);
  void set(const Value& obj, const Value& key, const Value& value);
  void newSlot(const Value& obj, const Value& key, const Value& value, const Value& attrs,
               bool isStatic);
  Value deleteSlot(const Value& obj, const Value& key);
  void arith(int op, const Value& a, const Value& b, Value& out);
  int compare(const Value& a, const Value& b);  // -1, 0, 1
  bool equal(const Value& a, const Value& b);
  Value toString(const Value& v);
  Value typeOf(const Value& v);
  Value clone(const Value& v);
  bool metaMethod(const Value& obj, MetaMethod m, Value& out);
  bool callGetter(const Value& mm, const Value& obj, const Value& key, Value& out);
  bool callSetter(const Value& mm, const Value& obj, const Value& key, const Value& val);
  // set without the error: false when the object has no such slot (nor a _set taking it).
  bool trySet(const Value& obj, const Value& key, const Value& value);
  Value makeString(std::string_view s) { return ss->makeString(s); }
  Table* root() { return rootTable.table(); }

  // Runs the error handler on an error that nobody catches.
  void notifyError();

 private:
  friend class Interpreter;
  bool setupCall(const Value& callee, int funcSlot, int nargs, int retTarget, bool entry);
  void callNative(NativeClosure* nc, int base, int nargs, int retTarget);
  void popFrame();
  void closeOuters(int fromIndex);
  void parkOuters(Generator* g, int base);
  void unparkOuters(Generator* g, int base);
  Outer* findOuter(int index);
  bool unwindToTrap(int entryFrame);
  void run(int entryFrame, Value* result);
  // The instruction loop, with or without debug-hook reports. False when the entry frame has
  // returned (or the thread suspended); true when the hook was set or removed meanwhile.
  template <bool kHooked>
  bool runLoop(int entryFrame, Value* result, State oldState);
  [[gnu::noinline]] void hookStep(int pc, int op);
  // At each call and backward jump: the step bound and the host's interruption.
  void checkBounds();
  bool callSlotMetaMethod(const Value& mm, const Value& obj, std::initializer_list<Value> args,
                          Value& out);
  void callDebugHook(int type, FuncProto* p, int line);
  Value instantiate(Class* c, int base, int nargs);
};

// Sets the machine's debug hook: a script function, or a native one (then `hook` is null), or
// none when both are null. The hook hears 'c' when a script function starts, 'l' when a new
// line begins and 'r' when a function returns, with the source, line and function name.
using SQDEBUGHOOK_FN = void (*)(SQVM*, int32_t, const char*, int32_t, const char*);
void setDebugHook(SharedState& ss, const Value& hook, SQDEBUGHOOK_FN native);

// Type names as `typeof` gives them.
const char* typeName(uint32_t type);
std::string formatFloat(float f);

// A copy of the closure `fn` whose `this` is always `env` (held weakly).
Value bindEnvironment(Thread* vm, const Value& fn, const Value& env);

// Registers the base library and the default delegates of every type.
void registerBaseLibrary(Thread* vm);

// Native-function helper: makes a native closure with a parameter check ("t|a", "s", ...).
Value makeNative(SharedState& ss, NativeFn fn, const char* name, int nparams = 0,
                 const char* typeMask = nullptr);
bool compileTypeMask(std::vector<uint32_t>& out, const char* mask);

}  // namespace tsumugi::squirrel
