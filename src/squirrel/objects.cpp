#include "squirrel/objects.h"

#include <cmath>
#include <cstring>
#include <new>

#include "squirrel/vm.h"

namespace tsumugi::squirrel {

namespace {

// Objects whose count reached zero wait in this list, linked through the objects themselves,
// so that releasing a long chain of objects frees them one after another instead of recursing,
// and freeing never allocates (a machine can be closed after memory ran out).
thread_local Object* releaseQueue = nullptr;
thread_local bool draining = false;

uint32_t mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352d;
  h ^= h >> 15;
  h *= 0x846ca68b;
  h ^= h >> 16;
  return h;
}

uint32_t hashValue(const Value& v) {
  switch (v.type) {
    case kString:
      return v.str()->hash();
    case kInteger:
      // Consecutive integer keys land in consecutive nodes: cache friendly for array-like use.
      return static_cast<uint32_t>(v.u.i);
    case kFloat:
    case kBool:
      return mix(static_cast<uint32_t>(v.u.i) + v.type);
    default: {
      auto bits = reinterpret_cast<uintptr_t>(v.u.p);
      return mix(static_cast<uint32_t>(bits >> 4) ^ static_cast<uint32_t>(bits >> 32));
    }
  }
}

}  // namespace

Object::~Object() {
  if (weak) {
    weak->obj = nullptr;
    weak->type = kNull;
  }
}

void Object::destroy() {
  // The weak reference lets go at once: nothing may reach an object that waits to be freed.
  if (weak) {
    weak->obj = nullptr;
    weak->type = kNull;
  }
  nextReleased = releaseQueue;
  releaseQueue = this;
  if (draining) return;
  draining = true;
  while (releaseQueue) {
    Object* o = releaseQueue;
    releaseQueue = o->nextReleased;
    o->weak = nullptr;
    o->clearReferences();
    delete o;
  }
  draining = false;
}

int32_t Value::toInt() const {
  if (type == kInteger) return u.i;
  float f = u.f;
  if (!(f > -2147483648.0f && f < 2147483648.0f)) {
    if (std::isnan(f)) return 0;
    return f < 0 ? INT32_MIN : INT32_MAX;
  }
  return static_cast<int32_t>(f);
}

// ---- strings

uint32_t hashBytes(std::string_view text) {
  // Long strings are sampled (every step-th byte) so that building a long string piece by
  // piece does not cost its whole length at every step; equal hashes still compare the bytes.
  uint32_t h = 2166136261u ^ static_cast<uint32_t>(text.size());
  size_t step = (text.size() >> 5) + 1;
  for (size_t i = 0; i < text.size(); i += step) {
    h ^= static_cast<unsigned char>(text[i]);
    h *= 16777619u;
  }
  return h;
}

void* String::operator new(size_t base, size_t extra) {
  return ::operator new(base + extra);
}
void String::operator delete(void* p) {
  ::operator delete(p);
}

String::~String() {
  if (owner) owner->strings.remove(this);
}

String* String::create(SharedState& ss, std::string_view text) {
  return ss.strings.intern(ss, text);
}

StringTable::StringTable() : buckets_(256, nullptr) {}

StringTable::~StringTable() {
  // Strings still alive (held by the host) lose their table.
  for (String* s : buckets_) {
    for (; s; s = s->nextInBucket) s->owner = nullptr;
  }
}

String* StringTable::intern(SharedState& ss, std::string_view text) {
  uint32_t h = hashBytes(text);
  size_t b = h & (buckets_.size() - 1);
  for (String* s = buckets_[b]; s; s = s->nextInBucket) {
    if (s->hash_ == h && s->view() == text) return s;
  }
  auto* s = new (text.size()) String();
  s->hash_ = h;
  s->len_ = static_cast<int32_t>(text.size());
  if (!text.empty()) std::memcpy(s->data_, text.data(), text.size());
  s->data_[text.size()] = 0;
  s->owner = &ss;
  s->nextInBucket = buckets_[b];
  buckets_[b] = s;
  if (++count_ > buckets_.size()) grow();
  return s;
}

void StringTable::remove(String* s) {
  String** p = &buckets_[s->hash() & (buckets_.size() - 1)];
  while (*p) {
    if (*p == s) {
      *p = s->nextInBucket;
      --count_;
      return;
    }
    p = &(*p)->nextInBucket;
  }
}

void StringTable::grow() {
  std::vector<String*> old(buckets_.size() * 2, nullptr);
  old.swap(buckets_);
  for (String* s : old) {
    while (s) {
      String* next = s->nextInBucket;
      size_t b = s->hash() & (buckets_.size() - 1);
      s->nextInBucket = buckets_[b];
      buckets_[b] = s;
      s = next;
    }
  }
}

// ---- collectable objects

GcObject::GcObject(SharedState& s) : ss(&s) {
  gcNext = s.chain;
  if (gcNext) gcNext->gcPrev = this;
  s.chain = this;
}

GcObject::~GcObject() {
  if (gcPrev) {
    gcPrev->gcNext = gcNext;
  } else if (ss->chain == this) {
    ss->chain = gcNext;
  }
  if (gcNext) gcNext->gcPrev = gcPrev;
}

void Marker::mark(const Value& v) {
  if (!(v.type & kRefCounted)) return;
  switch (v.type) {
    case kString:
    case kWeakRef:
      return;
    case kFuncProto: {
      FuncProto* p = v.proto();
      for (auto& c : p->constants) mark(c);
      for (auto& q : p->protos) mark(Value(kFuncProto, q.get()));
      return;
    }
    default:
      mark(static_cast<GcObject*>(v.u.o));
  }
}

void Marker::mark(GcObject* o) {
  if (!o || o->marked) return;
  o->marked = true;
  pending_.push_back(o);
}

void Marker::drain() {
  while (!pending_.empty()) {
    GcObject* o = pending_.back();
    pending_.pop_back();
    o->mark(*this);
  }
}

// ---- tables

Table::Table(SharedState& s, int capacity) : GcObject(s) {
  if (capacity > 0) {
    int cap = 4;
    while (cap < capacity * 4 / 3 + 1) cap *= 2;
    nodes_.resize(cap);
  }
}

Table::~Table() = default;

void Table::mark(Marker& m) {
  for (auto& n : nodes_) {
    if (n.state == 1) {
      m.mark(n.key);
      m.mark(n.value);
    }
  }
  if (delegate) m.mark(delegate.get());
}

void Table::clearReferences() {
  std::vector<Node> old;
  old.swap(nodes_);
  count_ = used_ = 0;
  delegate.reset();
}

int Table::findSlot(const Value& key) const {
  if (nodes_.empty()) return -1;
  size_t mask = nodes_.size() - 1;
  size_t i = hashValue(key) & mask;
  for (;;) {
    const Node& n = nodes_[i];
    if (n.state == 0) return -1;
    if (n.state == 1 && rawKeyEqual(n.key, key)) return static_cast<int>(i);
    i = (i + 1) & mask;
  }
}

Value* Table::get(const Value& key) {
  int i = findSlot(key);
  return i < 0 ? nullptr : &nodes_[i].value;
}

Value* Table::getString(const String* key) {
  if (nodes_.empty()) return nullptr;
  size_t mask = nodes_.size() - 1;
  size_t i = key->hash() & mask;
  for (;;) {
    Node& n = nodes_[i];
    if (n.state == 0) return nullptr;
    if (n.state == 1 && n.key.type == kString && n.key.u.o == key) return &n.value;
    i = (i + 1) & mask;
  }
}

void Table::rehash(int newCap) {
  std::vector<Node> old(newCap);
  old.swap(nodes_);
  count_ = used_ = 0;
  size_t mask = nodes_.size() - 1;
  for (auto& n : old) {
    if (n.state != 1) continue;
    size_t i = hashValue(n.key) & mask;
    while (nodes_[i].state != 0) i = (i + 1) & mask;
    nodes_[i].key = std::move(n.key);
    nodes_[i].value = std::move(n.value);
    nodes_[i].state = 1;
    ++count_;
    ++used_;
  }
}

void Table::set(const Value& key, const Value& value) {
  int found = findSlot(key);
  if (found >= 0) {
    nodes_[found].value = value;
    return;
  }
  if ((used_ + 1) * 4 > static_cast<int>(nodes_.size()) * 3) {
    // Grow when live entries fill half the nodes; otherwise rehashing drops the deleted ones.
    int cap = nodes_.empty() ? 4 : static_cast<int>(nodes_.size());
    while ((count_ + 1) * 2 > cap) cap *= 2;
    rehash(cap);
  }
  size_t mask = nodes_.size() - 1;
  size_t i = hashValue(key) & mask;
  while (nodes_[i].state == 1) i = (i + 1) & mask;
  if (nodes_[i].state == 0) ++used_;
  nodes_[i].key = key;
  nodes_[i].value = value;
  nodes_[i].state = 1;
  ++count_;
}

bool Table::update(const Value& key, const Value& value) {
  int i = findSlot(key);
  if (i < 0) return false;
  nodes_[i].value = value;
  return true;
}

bool Table::remove(const Value& key, Value* removed) {
  int i = findSlot(key);
  if (i < 0) return false;
  Node& n = nodes_[i];
  if (removed) *removed = n.value;
  n.state = 2;
  Value k = std::move(n.key);
  Value v = std::move(n.value);
  n.key.setNull();
  n.value.setNull();
  --count_;
  return true;
}

void Table::clear() {
  std::vector<Node> old;
  old.swap(nodes_);
  count_ = used_ = 0;
}

Table* Table::copy() const {
  auto* t = new Table(*ss, count_);
  for (auto& n : nodes_) {
    if (n.state == 1) t->set(n.key, n.value);
  }
  t->delegate = delegate;
  return t;
}

int Table::next(int i, Value* key, Value* value) const {
  if (i < 0) return -1;
  for (int n = static_cast<int>(nodes_.size()); i < n; ++i) {
    if (nodes_[i].state == 1) {
      if (key) *key = nodes_[i].key;
      if (value) *value = nodes_[i].value;
      return i + 1;
    }
  }
  return -1;
}

// ---- arrays, prototypes, outers, closures

void Array::mark(Marker& m) {
  for (auto& v : items) m.mark(v);
}

void Array::clearReferences() {
  std::vector<Value> old;
  old.swap(items);
}

int FuncProto::lineAt(int pc) const {
  int line = lines.empty() ? 0 : lines.front().second;
  for (auto& [p, l] : lines) {
    if (p > pc) break;
    line = l;
  }
  return line;
}

void Outer::mark(Marker& m) {
  if (parkedIn) {
    m.mark(parkedIn->saved[index]);
  } else if (!owner) {
    m.mark(closed);
  }
}

void Outer::clearReferences() {
  closed.setNull();
}

void Closure::mark(Marker& m) {
  m.mark(Value(kFuncProto, proto.get()));
  for (auto& o : outers) m.mark(o.get());
  for (auto& d : defaults) m.mark(d);
  if (base) m.mark(base.get());
}

void Closure::clearReferences() {
  outers.clear();
  defaults.clear();
  base.reset();
  env.setNull();
  root.setNull();
}

void NativeClosure::mark(Marker& m) {
  for (auto& o : outers) m.mark(o);
}

void NativeClosure::clearReferences() {
  outers.clear();
  env.setNull();
}

// ---- classes and instances

Class::Class(SharedState& s, Class* baseClass) : GcObject(s), base(baseClass) {
  if (baseClass) {
    members = baseClass->members->copy();
    fields = baseClass->fields;
    fieldAttrs = baseClass->fieldAttrs;
    methods = baseClass->methods;
    methodAttrs = baseClass->methodAttrs;
    constructor = baseClass->constructor;
    typeTag = nullptr;
    udSize = baseClass->udSize;
  } else {
    members = new Table(s);
  }
}

Class::~Class() = default;

void Class::mark(Marker& m) {
  if (base) m.mark(base.get());
  if (members) m.mark(members.get());
  for (auto& v : fields) m.mark(v);
  for (auto& v : fieldAttrs) m.mark(v);
  for (auto& v : methods) m.mark(v);
  for (auto& v : methodAttrs) m.mark(v);
  m.mark(attributes);
  m.mark(constructor);
}

void Class::clearReferences() {
  base.reset();
  if (members) members->clear();
  fields.clear();
  fieldAttrs.clear();
  methods.clear();
  methodAttrs.clear();
  attributes.setNull();
  constructor.setNull();
}

bool Class::getMember(const Value& key, Value& out) const {
  Value* slot = members->get(key);
  if (!slot) return false;
  int32_t code = slot->u.i;
  if (code & kField) {
    out = fields[code & kIndexMask];
  } else {
    out = methods[code & kIndexMask];
  }
  return true;
}

bool Class::setMember(const Value& key, const Value& value) {
  Value* slot = members->get(key);
  if (!slot) return false;
  int32_t code = slot->u.i;
  if (code & kField) {
    fields[code & kIndexMask] = value;
  } else {
    methods[code & kIndexMask] = value;
  }
  return true;
}

void Class::newMember(const Value& key, const Value& value, const Value& attrs, bool isStatic) {
  bool isMethod = isStatic || value.type == kClosure || value.type == kNativeClosure;
  Value v = value;
  if (value.type == kClosure && base && !value.closure()->base) {
    value.closure()->base = base;
  }
  if (key.type == kString && key.u.o == ss->constructorName.u.o) constructor = v;
  Value* slot = members->get(key);
  if (slot) {
    int32_t code = slot->u.i;
    int idx = code & kIndexMask;
    bool wasMethod = (code & kMethod) != 0;
    if (wasMethod == isMethod) {
      if (isMethod) {
        methods[idx] = v;
        methodAttrs[idx] = attrs;
      } else {
        fields[idx] = v;
        fieldAttrs[idx] = attrs;
      }
      return;
    }
  }
  if (isMethod) {
    members->set(key, Value(static_cast<int32_t>(kMethod | methods.size())));
    methods.push_back(v);
    methodAttrs.push_back(attrs);
  } else {
    members->set(key, Value(static_cast<int32_t>(kField | fields.size())));
    fields.push_back(v);
    fieldAttrs.push_back(attrs);
  }
}

Instance::Instance(SharedState& s, Class* c) : GcObject(s), cls(c), fields(c->fields) {
  c->locked = true;
  releaseHook = c->releaseHook;
  if (c->udSize > 0) {
    userData.resize(c->udSize);
    userPointer = userData.data();
  }
}

Instance::~Instance() {
  if (releaseHook) releaseHook(userPointer, 0);
}

void Instance::mark(Marker& m) {
  if (cls) m.mark(cls.get());
  for (auto& v : fields) m.mark(v);
}

void Instance::clearReferences() {
  fields.clear();
  cls.reset();
}

bool Instance::getMember(const Value& key, Value& out) const {
  if (!cls) return false;
  Value* slot = cls->members->get(key);
  if (!slot) return false;
  int32_t code = slot->u.i;
  if (code & Class::kField) {
    out = fields[code & Class::kIndexMask];
  } else {
    out = cls->methods[code & Class::kIndexMask];
  }
  return true;
}

bool Instance::instanceOf(const Class* c) const {
  for (const Class* k = cls.get(); k; k = k->base.get()) {
    if (k == c) return true;
  }
  return false;
}

UserData::~UserData() {
  if (releaseHook) releaseHook(data.data(), static_cast<int32_t>(data.size()));
}

void UserData::mark(Marker& m) {
  if (delegate) m.mark(delegate.get());
}

void UserData::clearReferences() {
  delegate.reset();
}

WeakRef::~WeakRef() {
  if (obj && obj->weak == this) obj->weak = nullptr;
}

Value makeWeakRef(const Value& v) {
  if (!(v.type & kRefCounted)) return v;
  if (v.type == kWeakRef) return v;
  Object* o = v.u.o;
  if (!o->weak) {
    auto* w = new WeakRef();
    w->obj = o;
    w->type = v.type;
    o->weak = w;
    Value r(kWeakRef, w);
    // The object keeps no count on its weak reference; the reference frees itself when the
    // last value holding it goes, and unhooks itself from the object then.
    return r;
  }
  return Value(kWeakRef, o->weak);
}

// ---- shared state

namespace {
constexpr const char* kMetaNameText[kMetaCount] = {
    "_add",    "_sub",     "_mul",     "_div",      "_unm",       "_modulo",
    "_set",    "_get",     "_typeof",  "_nexti",    "_cmp",       "_call",
    "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited"};
}

SharedState::SharedState() {
  for (int i = 0; i < kMetaCount; ++i) metaNames[i] = makeString(kMetaNameText[i]);
  constructorName = makeString("constructor");
  registry = Value(kTable, new Table(*this));
  constTable = Value(kTable, new Table(*this));
}

SharedState::~SharedState() {
  // Everything left is unreachable now: break all cycles, then let the counts free it.
  registry.setNull();
  constTable.setNull();
  errorHandler.setNull();
  for (Value* v :
       {&tableDelegate, &arrayDelegate, &stringDelegate, &numberDelegate, &closureDelegate,
        &generatorDelegate, &threadDelegate, &classDelegate, &instanceDelegate, &weakRefDelegate})
    v->setNull();
  hostRefs.clear();
  // Each object is held while the links are cut, so that none goes away while the walk still
  // needs it; nothing here allocates.
  for (GcObject* o = chain; o; o = o->gcNext) o->addRef();
  for (GcObject* o = chain; o; o = o->gcNext) o->clearReferences();
  for (GcObject* o = chain; o;) {
    GcObject* next = o->gcNext;
    o->release();
    o = next;
  }
  for (auto& n : metaNames) n.setNull();
  constructorName.setNull();
}

Value SharedState::makeString(std::string_view s) {
  return Value(kString, strings.intern(*this, s));
}

}  // namespace tsumugi::squirrel
