// The Squirrel value: a type tag and a 32-bit payload (integer, float, bool) or a pointer to a
// reference-counted heap object. Integers and floats are 32 bits wide, as in the 32-bit builds
// the games were written for: integer arithmetic wraps. Owned by the squirrel library; values
// belong to one virtual machine and its threads and are touched by one host thread at a time.
#pragma once

#include <cstdint>
#include <utility>

namespace tsumugi::squirrel {

// Raw type bits and flags, numbered as the public API numbers them.
inline constexpr uint32_t kRtNull = 0x00000001;
inline constexpr uint32_t kRtInteger = 0x00000002;
inline constexpr uint32_t kRtFloat = 0x00000004;
inline constexpr uint32_t kRtBool = 0x00000008;
inline constexpr uint32_t kRtString = 0x00000010;
inline constexpr uint32_t kRtTable = 0x00000020;
inline constexpr uint32_t kRtArray = 0x00000040;
inline constexpr uint32_t kRtUserData = 0x00000080;
inline constexpr uint32_t kRtClosure = 0x00000100;
inline constexpr uint32_t kRtNativeClosure = 0x00000200;
inline constexpr uint32_t kRtGenerator = 0x00000400;
inline constexpr uint32_t kRtUserPointer = 0x00000800;
inline constexpr uint32_t kRtThread = 0x00001000;
inline constexpr uint32_t kRtFuncProto = 0x00002000;
inline constexpr uint32_t kRtClass = 0x00004000;
inline constexpr uint32_t kRtInstance = 0x00008000;
inline constexpr uint32_t kRtWeakRef = 0x00010000;
inline constexpr uint32_t kRtOuter = 0x00020000;

inline constexpr uint32_t kCanBeFalse = 0x01000000;
inline constexpr uint32_t kDelegable = 0x02000000;
inline constexpr uint32_t kNumeric = 0x04000000;
inline constexpr uint32_t kRefCounted = 0x08000000;

enum Type : uint32_t {
  kNull = kRtNull | kCanBeFalse,
  kInteger = kRtInteger | kNumeric | kCanBeFalse,
  kFloat = kRtFloat | kNumeric | kCanBeFalse,
  kBool = kRtBool | kCanBeFalse,
  kString = kRtString | kRefCounted,
  kTable = kRtTable | kRefCounted | kDelegable,
  kArray = kRtArray | kRefCounted,
  kUserData = kRtUserData | kRefCounted | kDelegable,
  kClosure = kRtClosure | kRefCounted,
  kNativeClosure = kRtNativeClosure | kRefCounted,
  kGenerator = kRtGenerator | kRefCounted,
  kUserPointer = kRtUserPointer,
  kThread = kRtThread | kRefCounted,
  kFuncProto = kRtFuncProto | kRefCounted,
  kClass = kRtClass | kRefCounted,
  kInstance = kRtInstance | kRefCounted | kDelegable,
  kWeakRef = kRtWeakRef | kRefCounted,
  kOuter = kRtOuter | kRefCounted,
};

class WeakRef;

// Every heap object. `refs` counts the values that hold it; at zero the object is released
// through a queue so that freeing a long chain does not recurse.
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  void addRef() { ++refs_; }
  void release() {
    if (--refs_ == 0) destroy();
  }
  int32_t refs() const { return refs_; }

  // Drops every value this object holds (used to break cycles and before deletion).
  virtual void clearReferences() {}

  union {
    WeakRef* weak = nullptr;  // the one weak reference to this object, if any
    Object* nextReleased;     // once the count is zero: the next object waiting to be freed
  };

 private:
  void destroy();
  int32_t refs_ = 0;
};

class String;
class Table;
class Array;
class Closure;
class NativeClosure;
class Generator;
class Thread;
class FuncProto;
class Class;
class Instance;
class UserData;
class Outer;

// The copy, move, assignment and release of a value are forced inline: they are a few
// instructions each and the virtual machine's loop is made of them.
struct Value {
  uint32_t type = kNull;
  union {
    int32_t i;
    float f;
    bool b;
    Object* o;
    void* p;
  } u{};

  Value() { u.o = nullptr; }
  Value(int32_t v) : type(kInteger) { u.o = nullptr, u.i = v; }
  Value(float v) : type(kFloat) { u.o = nullptr, u.f = v; }
  static Value boolean(bool v) {
    Value r;
    r.type = kBool;
    r.u.i = v ? 1 : 0;
    return r;
  }
  static Value userPointer(void* p) {
    Value r;
    r.type = kUserPointer;
    r.u.p = p;
    return r;
  }
  Value(uint32_t t, Object* o) : type(t) {
    u.o = o;
    if (o) o->addRef();
  }
  [[gnu::always_inline]] Value(const Value& v) : type(v.type), u(v.u) {
    if (type & kRefCounted) u.o->addRef();
  }
  [[gnu::always_inline]] Value(Value&& v) noexcept : type(v.type), u(v.u) { v.type = kNull; }
  [[gnu::always_inline]] ~Value() {
    if (type & kRefCounted) u.o->release();
  }
  [[gnu::always_inline]] Value& operator=(const Value& v) {
    if (v.type & kRefCounted) v.u.o->addRef();
    uint32_t oldType = type;
    Object* old = u.o;
    type = v.type;
    u = v.u;
    if (oldType & kRefCounted) old->release();
    return *this;
  }
  [[gnu::always_inline]] Value& operator=(Value&& v) noexcept {
    if (this != &v) {
      uint32_t oldType = type;
      Object* old = u.o;
      type = v.type;
      u = v.u;
      v.type = kNull;
      if (oldType & kRefCounted) old->release();
    }
    return *this;
  }
  [[gnu::always_inline]] void setNull() {
    if (type & kRefCounted) {
      Object* old = u.o;
      type = kNull;
      old->release();
    } else {
      type = kNull;
    }
  }
  void setInt(int32_t v) {
    if (type & kRefCounted) setNull();
    type = kInteger;
    u.i = v;
  }
  void setFloat(float v) {
    if (type & kRefCounted) setNull();
    type = kFloat;
    u.f = v;
  }

  bool isNull() const { return type == kNull; }
  bool isInt() const { return type == kInteger; }
  bool isFloat() const { return type == kFloat; }
  bool isNumeric() const { return (type & kNumeric) != 0; }
  bool isString() const { return type == kString; }
  bool isTable() const { return type == kTable; }
  bool isArray() const { return type == kArray; }
  bool isClass() const { return type == kClass; }
  bool isInstance() const { return type == kInstance; }
  bool isRefCounted() const { return (type & kRefCounted) != 0; }
  bool truthy() const {
    if (!(type & kCanBeFalse)) return true;
    if (type == kFloat) return u.f != 0.0f;
    return type != kNull && u.i != 0;
  }
  float toFloat() const { return type == kInteger ? static_cast<float>(u.i) : u.f; }
  int32_t toInt() const;

  String* str() const { return reinterpret_cast<String*>(u.o); }
  Table* table() const { return reinterpret_cast<Table*>(u.o); }
  Array* array() const { return reinterpret_cast<Array*>(u.o); }
  Closure* closure() const { return reinterpret_cast<Closure*>(u.o); }
  NativeClosure* native() const { return reinterpret_cast<NativeClosure*>(u.o); }
  Generator* generator() const { return reinterpret_cast<Generator*>(u.o); }
  Thread* thread() const { return reinterpret_cast<Thread*>(u.o); }
  FuncProto* proto() const { return reinterpret_cast<FuncProto*>(u.o); }
  Class* cls() const { return reinterpret_cast<Class*>(u.o); }
  Instance* instance() const { return reinterpret_cast<Instance*>(u.o); }
  UserData* userData() const { return reinterpret_cast<UserData*>(u.o); }
  WeakRef* weakRef() const { return reinterpret_cast<WeakRef*>(u.o); }
};

// Identity (for table keys, `==` on reference types): same type and same payload.
inline bool rawEqual(const Value& a, const Value& b) {
  return a.type == b.type && a.u.p == b.u.p;
}
inline bool rawKeyEqual(const Value& a, const Value& b) {
  if (a.type != b.type) return false;
  if (a.type & kRefCounted || a.type == kUserPointer) return a.u.o == b.u.o;
  return a.u.i == b.u.i;
}

// A small owning pointer for objects held outside values.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p) : p_(p) {
    if (p_) p_->addRef();
  }
  Ref(const Ref& r) : p_(r.p_) {
    if (p_) p_->addRef();
  }
  Ref(Ref&& r) noexcept : p_(r.p_) { r.p_ = nullptr; }
  ~Ref() {
    if (p_) p_->release();
  }
  Ref& operator=(const Ref& r) {
    if (r.p_) r.p_->addRef();
    T* old = p_;
    p_ = r.p_;
    if (old) old->release();
    return *this;
  }
  Ref& operator=(Ref&& r) noexcept {
    if (this != &r) {
      T* old = p_;
      p_ = r.p_;
      r.p_ = nullptr;
      if (old) old->release();
    }
    return *this;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    T* old = p_;
    p_ = nullptr;
    if (old) old->release();
  }

 private:
  T* p_ = nullptr;
};

}  // namespace tsumugi::squirrel
