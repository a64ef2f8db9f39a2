// The Squirrel heap objects: interned strings, tables, arrays, function prototypes, closures
// (script and native) with their outers, classes and instances, generators, user data and weak
// references, and the state one virtual machine's threads share (string table, object chain for
// the cycle collector, registry, constant table, default delegates). Owned by the squirrel
// library; every object belongs to one virtual machine and is touched by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "squirrel/value.h"

// The handle type of the public API: a pointer to a thread, as the host sees it.
struct SQVM;

namespace tsumugi::squirrel {

class SharedState;
class Marker;
using PrintFn = void (*)(SQVM*, const char*, ...);
using ApiFn = int32_t (*)(SQVM*);
inline SQVM* apiHandle(Thread* t) {
  return reinterpret_cast<SQVM*>(t);
}

// Metamethod names, in one table for fast lookup.
enum MetaMethod {
  kMetaAdd,
  kMetaSub,
  kMetaMul,
  kMetaDiv,
  kMetaUnm,
  kMetaModulo,
  kMetaSet,
  kMetaGet,
  kMetaTypeOf,
  kMetaNextI,
  kMetaCmp,
  kMetaCall,
  kMetaCloned,
  kMetaNewSlot,
  kMetaDelSlot,
  kMetaToString,
  kMetaNewMember,
  kMetaInherited,
  kMetaCount
};

class String final : public Object {
 public:
  static String* create(SharedState& ss, std::string_view text);
  ~String() override;
  std::string_view view() const { return {data_, static_cast<size_t>(len_)}; }
  const char* c_str() const { return data_; }
  int32_t size() const { return len_; }
  uint32_t hash() const { return hash_; }

  String* nextInBucket = nullptr;
  SharedState* owner = nullptr;

  static void* operator new(size_t, size_t extra);
  static void operator delete(void* p);

 private:
  String() = default;
  uint32_t hash_ = 0;
  int32_t len_ = 0;
  char data_[1];
  friend class StringTable;
};

uint32_t hashBytes(std::string_view text);

class StringTable {
 public:
  StringTable();
  ~StringTable();
  String* intern(SharedState& ss, std::string_view text);
  void remove(String* s);

 private:
  void grow();
  std::vector<String*> buckets_;
  size_t count_ = 0;
};

// Objects that can take part in reference cycles are kept in a chain so that the cycle
// collector can find the unreachable ones.
class GcObject : public Object {
 public:
  explicit GcObject(SharedState& ss);
  ~GcObject() override;
  virtual void mark(Marker& m) = 0;

  SharedState* ss;
  GcObject* gcPrev = nullptr;
  GcObject* gcNext = nullptr;
  bool marked = false;
};

class Marker {
 public:
  void mark(const Value& v);
  void mark(GcObject* o);
  void drain();

 private:
  std::vector<GcObject*> pending_;
};

// A table lays its slots out the way the reference implementation of the language does (a
// chained scatter table: each key starts at the node its hash selects, a colliding key takes the
// last free node, the table grows at three quarters and shrinks at a quarter), so that walking
// the slots in node order, as `foreach` does, gives the same order for the same history of
// insertions and removals.
class Table final : public GcObject {
 public:
  explicit Table(SharedState& ss, int capacity = 0);
  ~Table() override;
  void mark(Marker& m) override;
  void clearReferences() override;

  // Raw access without delegation. get returns nullptr when absent.
  Value* get(const Value& key);
  Value* getString(const String* key);
  // Sets an existing slot or creates one.
  void set(const Value& key, const Value& value);
  // Sets an existing slot only; false when absent.
  bool update(const Value& key, const Value& value);
  bool remove(const Value& key, Value* removed = nullptr);
  int32_t size() const { return used_; }
  void clear();
  // A new table with the same slots, made the way the language clones a table.
  Table* copy() const;
  // Iteration: next(i) returns the index after the slot found at or after i, or -1.
  int next(int i, Value* key, Value* value) const;

  Ref<Table> delegate;

 private:
  struct Node {
    Value key;  // null: the node holds no slot
    Value value;
    int32_t next = -1;  // the next node of the chain, or -1
  };
  uint32_t mainPosition(const Value& key) const;
  Node* find(const Value& key);
  void allocate(int size);
  void rehash(bool force);
  std::vector<Node> nodes_;
  int32_t firstFree_ = 0;  // no node above it is free
  int32_t used_ = 0;
};

class Array final : public GcObject {
 public:
  explicit Array(SharedState& ss, int size = 0) : GcObject(ss), items(size) {}
  void mark(Marker& m) override;
  void clearReferences() override;
  std::vector<Value> items;
};

// A compiled function.
struct Instr {
  uint8_t op;
  uint8_t flags;
  uint16_t a;
  uint16_t b;
  uint16_t c;
  int32_t x;
};

struct OuterInfo {
  bool fromParentLocal;  // else from the parent's outers
  uint16_t index;
  Value name;
};

struct LocalInfo {
  Value name;
  int reg;
  int startPc;
  int endPc;
};

class FuncProto final : public Object {
 public:
  std::vector<Instr> code;
  std::vector<Value> constants;
  std::vector<Ref<FuncProto>> protos;
  std::vector<OuterInfo> outers;
  std::vector<std::pair<int, int>> lines;  // (first pc, line)
  std::vector<LocalInfo> locals;
  std::vector<Value> paramNames;
  Value name;
  Value source;
  int params = 0;  // including `this`
  int defaults = 0;
  bool varargs = false;
  bool generator = false;
  int stackSize = 0;
  int lineAt(int pc) const;
};

class Outer final : public GcObject {
 public:
  explicit Outer(SharedState& ss) : GcObject(ss) {}
  ~Outer() override;
  void mark(Marker& m) override;
  void clearReferences() override;
  Value& get() { return *slot; }
  Thread* owner = nullptr;  // set while open: the variable is owner->stack[index]
  // Set while the generator whose local it is waits after a yield: the variable is
  // parkedIn->saved[index], and goes back on the stack when the generator resumes.
  Generator* parkedIn = nullptr;
  int index = 0;
  Outer* nextOpen = nullptr;
  Value closed;
  // Where the variable is now: the stack slot, the generator's saved register or `closed`.
  // Kept up to date by whoever moves it (the thread also when its stack grows).
  Value* slot = &closed;
};

class Class;

class Closure final : public GcObject {
 public:
  Closure(SharedState& ss, FuncProto* p) : GcObject(ss), proto(p) {}
  void mark(Marker& m) override;
  void clearReferences() override;
  Ref<FuncProto> proto;
  std::vector<Ref<Outer>> outers;
  std::vector<Value> defaults;
  Value env;  // a weak reference to the bound environment, or null
  Ref<Class> base;
  Value root;  // the root table the closure was made under (a weak reference)
};

using NativeFn = int32_t (*)(Thread* vm);

class NativeClosure final : public GcObject {
 public:
  NativeClosure(SharedState& ss, NativeFn f) : GcObject(ss), fn(f) {}
  void mark(Marker& m) override;
  void clearReferences() override;
  NativeFn fn;            // a library native
  ApiFn apiFn = nullptr;  // or a host function through the public API
  std::vector<Value> outers;
  Value name;
  Value env;
  int paramsCheck = 0;  // 0 any; >0 exact; <0 at least -n
  std::vector<uint32_t> typeMask;
};

class Class final : public GcObject {
 public:
  explicit Class(SharedState& ss, Class* baseClass);
  ~Class() override;
  void mark(Marker& m) override;
  void clearReferences() override;

  // Member lookup: the table maps a member name to kField|index or kMethod|index.
  static constexpr int32_t kField = 0x40000000;
  static constexpr int32_t kMethod = 0x20000000;
  static constexpr int32_t kIndexMask = 0x0fffffff;
  bool getMember(const Value& key, Value& out) const;
  bool setMember(const Value& key, const Value& value);  // existing members only
  // Adds or replaces a member as `<-` does: functions (and static values) join the methods,
  // where a function named after a metamethod goes to `metamethods` instead; other values are
  // fields. False when the class has instances and the value would make a new field.
  bool newMember(const Value& key, const Value& value, const Value& attrs, bool isStatic);

  Ref<Class> base;
  Ref<Table> members;
  std::vector<Value> fields;
  std::vector<Value> fieldAttrs;
  std::vector<Value> methods;
  std::vector<Value> methodAttrs;
  Value metamethods[kMetaCount];  // not members: a script cannot index or iterate them
  Value attributes;
  Value constructor;
  bool locked = false;  // it has instances
  void* typeTag = nullptr;
  int32_t udSize = 0;
  int32_t (*releaseHook)(void*, int32_t) = nullptr;
};

class Instance final : public GcObject {
 public:
  Instance(SharedState& ss, Class* c);
  ~Instance() override;
  void mark(Marker& m) override;
  void clearReferences() override;
  bool getMember(const Value& key, Value& out) const;
  bool instanceOf(const Class* c) const;
  Ref<Class> cls;
  std::vector<Value> fields;
  void* userPointer = nullptr;
  std::vector<unsigned char> userData;  // sq_setclassudsize memory
  int32_t (*releaseHook)(void*, int32_t) = nullptr;
};

class UserData final : public GcObject {
 public:
  UserData(SharedState& ss, size_t size) : GcObject(ss), data(size) {}
  ~UserData() override;
  void mark(Marker& m) override;
  void clearReferences() override;
  std::vector<unsigned char> data;
  Ref<Table> delegate;
  void* typeTag = nullptr;
  int32_t (*releaseHook)(void*, int32_t) = nullptr;
};

class WeakRef final : public Object {
 public:
  ~WeakRef() override;
  Value target() const {
    Value v;
    if (obj) v = Value(type, obj);
    return v;
  }
  uint32_t type = kNull;
  Object* obj = nullptr;  // not owned
};

// A weak reference to `v` (for values that are not reference counted, `v` itself).
Value makeWeakRef(const Value& v);

// Reads a table or array slot: a weak reference stored there reads as its target (null once
// the target is gone).
inline void readSlot(Value& out, const Value& slot) {
  if (slot.type == kWeakRef) {
    out = slot.weakRef()->target();
  } else {
    out = slot;
  }
}

class SharedState {
 public:
  SharedState();
  ~SharedState();
  Value makeString(std::string_view s);

  StringTable strings;
  GcObject* chain = nullptr;
  Value registry;
  Value constTable;
  Value metaNames[kMetaCount];
  Value constructorName;
  Value tableDelegate, arrayDelegate, stringDelegate, numberDelegate, closureDelegate,
      generatorDelegate, threadDelegate, classDelegate, instanceDelegate, weakRefDelegate;
  Value errorHandler;
  Thread* mainThread = nullptr;
  PrintFn printFn = nullptr;
  PrintFn errorFn = nullptr;
  void (*compilerErrorFn)(SQVM*, const char*, const char*, int32_t, int32_t) = nullptr;
  // The debug hook (setDebugHook): a script function or a native one; `hooked` when either.
  Value debugHook;
  void (*nativeDebugHook)(SQVM*, int32_t, const char*, int32_t, const char*) = nullptr;
  bool hooked = false;
  bool debugInfo = true;
  bool notifyAllExceptions = false;
  // Objects the host holds through sq_addref, with how many times.
  std::unordered_map<Object*, std::pair<Value, int32_t>> hostRefs;
  // Bounds for running untrusted code: steps (calls and backward jumps, 0 = none) and the
  // largest array or string a single operation may make.
  uint64_t stepLimit = 0;
  uint64_t steps = 0;
  // The host's question "should running code stop now?", asked at the same places as the step
  // bound. Once it answers nonzero, every such place raises, so no try/catch can keep a loop going.
  int (*interrupted)() = nullptr;
  int32_t maxContainer = 1 << 26;
  // Nested runs of the instruction loop on all threads together: each one holds host stack.
  int nativeDepth = 0;
};

}  // namespace tsumugi::squirrel
