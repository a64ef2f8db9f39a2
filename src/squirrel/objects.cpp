#include "squirrel/objects.h"

#include <algorithm>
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

// The hash that places a key in a table: as the reference implementation computes it for
// strings, integers, booleans and floats (truncated), so that tables lay out alike.
uint32_t hashValue(const Value& v) {
  switch (v.type) {
    case kString:
      return v.str()->hash();
    case kInteger:
    case kBool:
      return static_cast<uint32_t>(v.u.i);
    case kFloat:
      return static_cast<uint32_t>(v.toInt());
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
  // The reference implementation's string hash, which decides where a string key sits in a
  // table. Seeded with the length; a long string contributes only its first len / step bytes.
  // Each byte counts as the 16-bit value of a signed char, as the 32-bit builds read it.
  const size_t step = (text.size() >> 5) | 1;
  const size_t count = text.size() / step;
  uint32_t h = static_cast<uint32_t>(text.size());
  for (size_t i = 0; i < count; ++i) {
    const uint16_t c = static_cast<uint16_t>(static_cast<signed char>(text[i]));
    h ^= (h << 5) + (h >> 2) + c;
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

namespace {
constexpr int kMinTableNodes = 4;
}

Table::Table(SharedState& s, int capacity) : GcObject(s) {
  int size = kMinTableNodes;
  while (size < capacity && size < (1 << 30)) size <<= 1;
  allocate(size);
}

Table::~Table() = default;

void Table::mark(Marker& m) {
  for (auto& n : nodes_) {
    if (!n.key.isNull()) {
      m.mark(n.key);
      m.mark(n.value);
    }
  }
  if (delegate) m.mark(delegate.get());
}

void Table::clearReferences() {
  // Drops the slots without allocating: a machine being closed after memory ran out comes here.
  std::vector<Node> old;
  old.swap(nodes_);
  firstFree_ = used_ = 0;
  delegate.reset();
}

void Table::allocate(int size) {
  nodes_ = std::vector<Node>(size);
  firstFree_ = size - 1;
}

uint32_t Table::mainPosition(const Value& key) const {
  return hashValue(key) & static_cast<uint32_t>(nodes_.size() - 1);
}

Table::Node* Table::find(const Value& key) {
  if (nodes_.empty()) return nullptr;
  for (int i = static_cast<int>(mainPosition(key)); i >= 0; i = nodes_[i].next) {
    if (rawKeyEqual(nodes_[i].key, key)) return &nodes_[i];
  }
  return nullptr;
}

Value* Table::get(const Value& key) {
  Node* n = find(key);
  return n ? &n->value : nullptr;
}

Value* Table::getString(const String* key) {
  if (nodes_.empty()) return nullptr;
  int i = static_cast<int>(key->hash() & static_cast<uint32_t>(nodes_.size() - 1));
  for (; i >= 0; i = nodes_[i].next) {
    const Node& n = nodes_[i];
    if (n.key.type == kString && n.key.u.o == key) return &nodes_[i].value;
  }
  return nullptr;
}

// Grows at three quarters full, shrinks below a quarter, or (when forced) rebuilds at the same
// size; the slots go into the new nodes in the order of the old ones.
void Table::rehash(bool force) {
  const int oldSize = std::max(static_cast<int>(nodes_.size()), kMinTableNodes);
  int size;
  if (used_ >= oldSize - oldSize / 4) {
    size = oldSize * 2;
  } else if (used_ <= oldSize / 4 && oldSize > kMinTableNodes) {
    size = oldSize / 2;
  } else if (force) {
    size = oldSize;
  } else {
    return;
  }
  std::vector<Node> old;
  old.swap(nodes_);
  allocate(size);
  used_ = 0;
  for (Node& n : old) {
    if (!n.key.isNull()) set(n.key, n.value);
  }
}

void Table::set(const Value& key, const Value& value) {
  if (nodes_.empty()) allocate(kMinTableNodes);
  if (Node* n = find(key)) {
    n->value = value;
    return;
  }
  int at = static_cast<int>(mainPosition(key));
  if (!nodes_[at].key.isNull()) {
    const int free = firstFree_;
    const int other = static_cast<int>(mainPosition(nodes_[at].key));
    if (at > free && other != at) {
      // The key in the way came here from another chain: it moves to the free node and this
      // key takes its own main position.
      int prev = other;
      while (nodes_[prev].next != at) prev = nodes_[prev].next;
      nodes_[prev].next = free;
      nodes_[free].key = std::move(nodes_[at].key);
      nodes_[free].value = std::move(nodes_[at].value);
      nodes_[free].next = nodes_[at].next;
      nodes_[at].key.setNull();
      nodes_[at].value.setNull();
      nodes_[at].next = -1;
    } else {
      // This key takes the free node, chained after its main position.
      nodes_[free].next = nodes_[at].next;
      nodes_[at].next = free;
      at = free;
    }
  }
  nodes_[at].key = key;
  for (;;) {
    const Node& f = nodes_[firstFree_];
    if (f.key.isNull() && f.next < 0) {
      nodes_[at].value = value;
      ++used_;
      return;
    }
    if (firstFree_ == 0) break;
    --firstFree_;
  }
  // No free node is left: the table is rebuilt with the new key (still without its value) among
  // the others, and the value goes into the slot it found there.
  rehash(true);
  set(key, value);
}

bool Table::update(const Value& key, const Value& value) {
  Node* n = find(key);
  if (!n) return false;
  n->value = value;
  return true;
}

bool Table::remove(const Value& key, Value* removed) {
  Node* n = find(key);
  if (!n) return false;
  // The node stays in its chain, empty.
  Value k = std::move(n->key);
  Value v = std::move(n->value);
  n->key.setNull();
  n->value.setNull();
  --used_;
  if (removed) *removed = v;
  rehash(false);
  return true;
}

void Table::clear() {
  for (Node& n : nodes_) {
    n.key.setNull();
    n.value.setNull();
  }
  used_ = 0;
  rehash(true);
}

Table* Table::copy() const {
  auto* t = new Table(*ss, static_cast<int>(nodes_.size()));
  for (const Node& n : nodes_) {
    if (!n.key.isNull()) t->set(n.key, n.value);
  }
  t->delegate = delegate;
  return t;
}

int Table::next(int i, Value* key, Value* value) const {
  if (i < 0) return -1;
  for (int n = static_cast<int>(nodes_.size()); i < n; ++i) {
    if (!nodes_[i].key.isNull()) {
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
    for (int i = 0; i < kMetaCount; ++i) metamethods[i] = baseClass->metamethods[i];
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
  for (auto& v : metamethods) m.mark(v);
  m.mark(attributes);
  m.mark(constructor);
}

void Class::clearReferences() {
  base.reset();
  if (members) members->clearReferences();
  fields.clear();
  fieldAttrs.clear();
  methods.clear();
  methodAttrs.clear();
  for (auto& v : metamethods) v.setNull();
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

bool Class::newMember(const Value& key, const Value& value, const Value& attrs, bool isStatic) {
  const bool function = value.type == kClosure || value.type == kNativeClosure;
  const bool isMethod = function || isStatic;
  if (locked && !isMethod) return false;
  Value* slot = members->get(key);
  if (slot && (slot->u.i & kField)) {
    // An existing field keeps being a field: the value replaces its default.
    const int idx = slot->u.i & kIndexMask;
    fields[idx] = value;
    if (!attrs.isNull()) fieldAttrs[idx] = attrs;
    return true;
  }
  if (!isMethod) {
    members->set(key, Value(static_cast<int32_t>(kField | fields.size())));
    fields.push_back(value);
    fieldAttrs.push_back(attrs);
    return true;
  }
  if (value.type == kClosure && base && !value.closure()->base) value.closure()->base = base;
  if (function && key.type == kString) {
    for (int i = 0; i < kMetaCount; ++i) {
      if (key.u.o == ss->metaNames[i].u.o) {
        metamethods[i] = value;
        return true;
      }
    }
  }
  if (key.type == kString && key.u.o == ss->constructorName.u.o) constructor = value;
  if (slot) {
    const int idx = slot->u.i & kIndexMask;
    methods[idx] = value;
    if (!attrs.isNull()) methodAttrs[idx] = attrs;
  } else {
    members->set(key, Value(static_cast<int32_t>(kMethod | methods.size())));
    methods.push_back(value);
    methodAttrs.push_back(attrs);
  }
  return true;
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
