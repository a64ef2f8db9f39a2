// The base library (global functions every script sees) and the default delegates: the
// methods of integers, floats, strings, tables, arrays, functions, generators, threads,
// classes, instances and weak references.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "squirrel/collector.h"
#include "squirrel/compiler.h"
#include "squirrel/native_support.h"
#include "squirrel/vm.h"

namespace tsumugi::squirrel {

// Builds one bit set per parameter position from a mask string. Each letter adds its kRt bits. A
// '|' right after a letter merges it with the next letter into the same entry. Spaces only
// separate, and '.' accepts every type. For example, ".c|o" yields two entries: all bits, then
// closure, native closure and null. An unknown letter returns false, and the entries pushed so far
// stay in out.
bool compileTypeMask(std::vector<uint32_t>& out, const char* mask) {
  // Clearing first keeps a reused vector from carrying entries over from an earlier mask.
  out.clear();
  uint32_t cur = 0;
  for (const char* p = mask; *p; ++p) {
    uint32_t t;
    switch (*p) {
      case ' ':
        continue;
      case '|':
        continue;
      case 'o':
        t = kRtNull;
        break;
      case 'i':
        t = kRtInteger;
        break;
      case 'f':
        t = kRtFloat;
        break;
      case 'n':
        t = kRtInteger | kRtFloat;
        break;
      case 's':
        t = kRtString;
        break;
      case 't':
        t = kRtTable;
        break;
      case 'a':
        t = kRtArray;
        break;
      case 'u':
        t = kRtUserData;
        break;
      case 'c':
        t = kRtClosure | kRtNativeClosure;
        break;
      case 'b':
        t = kRtBool;
        break;
      case 'g':
        t = kRtGenerator;
        break;
      case 'p':
        t = kRtUserPointer;
        break;
      case 'v':
        t = kRtThread;
        break;
      case 'x':
        t = kRtInstance;
        break;
      case 'y':
        t = kRtClass;
        break;
      case 'r':
        t = kRtWeakRef;
        break;
      case '.':
        t = 0xffffffffu;
        break;
      default:
        return false;
    }
    cur |= t;
    // An entry is closed unless the very next character is '|'. So "c|o" is one entry, while "c
    // |o" ends the 'c' entry at the space.
    if (p[1] != '|') {
      out.push_back(cur);
      cur = 0;
    }
  }
  return true;
}

// Returns a new closure of the same kind that shares the source's prototype (or native function),
// outers and defaults, and has env set from makeWeakRef(env). The source closure itself is not
// modified. Only table, instance, class, userdata and array environments pass the type check.
Value bindEnvironment(Thread* v, const Value& self, const Value& env) {
  if (!(env.type & (kRtTable | kRtInstance | kRtClass | kRtUserData | kRtArray)))
    v->raisef("invalid type");
  Value weak = makeWeakRef(env);
  if (self.type == kClosure) {
    Closure* src = self.closure();
    auto* c = new Closure(*v->ss, src->proto.get());
    // The new object is wrapped in a Value at once, before the copied fields are filled in.
    Value cv(kClosure, c);
    c->outers = src->outers;
    c->defaults = src->defaults;
    c->base = src->base;
    c->env = weak;
    return cv;
  }
  // Anything that is neither a script closure nor a native closure is rejected here.
  if (self.type != kNativeClosure) v->raisef("the target is not a closure");
  NativeClosure* src = self.native();
  // Native copies keep the parameter count and compiled type mask, so bound natives check
  // arguments the same way as the original.
  auto* c = new NativeClosure(*v->ss, src->fn);
  Value cv(kNativeClosure, c);
  c->apiFn = src->apiFn;
  c->outers = src->outers;
  c->name = src->name;
  c->paramsCheck = src->paramsCheck;
  c->typeMask = src->typeMask;
  c->env = weak;
  return cv;
}

// Creates a named native closure with its parameter count check. A null typeMask leaves the
// compiled mask empty.
Value makeNative(SharedState& ss, NativeFn fn, const char* name, int nparams,
                 const char* typeMask) {
  auto* nc = new NativeClosure(ss, fn);
  Value v(kNativeClosure, nc);
  nc->name = ss.makeString(name);
  nc->paramsCheck = nparams;
  if (typeMask) compileTypeMask(nc->typeMask, typeMask);
  return v;
}

// Stores each entry in the table under its own name, with a closure built by makeNative from that
// entry.
void registerNatives(SharedState& ss, Table* table, const NativeEntry* entries, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const auto& e = entries[i];
    table->set(ss.makeString(e.name), makeNative(ss, e.fn, e.name, e.nparams, e.mask));
  }
}

namespace {

Value str(Thread* v, std::string_view s) {
  return v->makeString(s);
}

// Parses a whole string as a number; false when it is not one.
bool parseNumber(std::string_view s, Value& out, int base = 10) {
  // The view is copied into a std::string so strtoll and strtod see a NUL-terminated buffer.
  // Requiring *end to be the terminator makes any trailing character a failure, e.g. "12a".
  std::string t(s);
  if (t.empty()) return false;
  const char* begin = t.c_str();
  char* end = nullptr;
  errno = 0;
  // Text is read as a float only in base 10 and only when it contains '.', 'e' or 'E'. So "1e3"
  // gives a float, but "1e" in base 16 gives the integer 30.
  bool isFloat = base == 10 && t.find_first_of(".eE") != std::string::npos;
  if (!isFloat) {
    long long n = std::strtoll(begin, &end, base);
    if (end == begin || *end != 0) return false;
    // The result is cut to 32 bits through uint32_t, so "4294967295" comes out as -1.
    out = Value(static_cast<int32_t>(static_cast<uint32_t>(n)));
    return true;
  }
  double d = std::strtod(begin, &end);
  if (end == begin || *end != 0) return false;
  // The double from strtod is narrowed to float, the one float width this VM stores.
  out = Value(static_cast<float>(d));
  return true;
}

// Resolves slice bounds with negative indices counting from the end.
void sliceBounds(Thread* v, int len, int& start, int& end) {
  // Argument 1 is the start (default 0). Argument 2 is the end (default len, also when null).
  // Negative values get len added once: with len 5, start -2 becomes 3 and end -1 becomes 4. The
  // end-before-start check runs first. A start still negative after adjusting, such as -7 becoming
  // -2, then fails the range check.
  int n = argc(v);
  start = n > 1 ? arg(v, 1).toInt() : 0;
  end = n > 2 && !arg(v, 2).isNull() ? arg(v, 2).toInt() : len;
  if (start < 0) start += len;
  if (end < 0) end += len;
  if (end < start) v->raisef("wrong indexes");
  if (start < 0 || start > len || end > len) v->raisef("slice out of range");
}

// ---- global functions

int32_t basePrint(Thread* v) {
  // The value goes through toString first. It is passed as a "%s" argument, so a '%' in script
  // text is not read as a format directive. Nothing is printed when no printFn is set.
  Value s = v->toString(arg(v, 1));
  if (v->ss->printFn) v->ss->printFn(apiHandle(v), "%s", s.str()->c_str());
  return 0;
}

int32_t baseError(Thread* v) {
  // Same as print, but routed to errorFn.
  Value s = v->toString(arg(v, 1));
  if (v->ss->errorFn) v->ss->errorFn(apiHandle(v), "%s", s.str()->c_str());
  return 0;
}

int32_t baseAssert(Thread* v) {
  if (!arg(v, 1).truthy()) {
    // The second argument becomes the error only when it is a string. Otherwise the generic
    // message is raised.
    if (argc(v) > 2 && arg(v, 2).isString()) v->raise(arg(v, 2));
    v->raisef("assertion failed");
  }
  return 0;
}

int32_t baseArray(Thread* v) {
  // array(n[, fill]). The size must be between 0 and maxContainer. Any second argument, null
  // included, is copied into every element. Without one, elements stay as the Array constructor
  // made them.
  int32_t n = arg(v, 1).toInt();
  if (n < 0) v->raisef("negative size");
  if (n > v->ss->maxContainer) v->raisef("array size too large");
  auto* a = new Array(*v->ss, n);
  Value av(kArray, a);
  if (argc(v) > 2) {
    // Every slot gets the same Value, so a container passed as fill is shared by all elements.
    for (auto& item : a->items) item = arg(v, 2);
  }
  return ret(v, av);
}

int32_t baseGetRootTable(Thread* v) {
  return ret(v, v->rootTable);
}
int32_t baseSetRootTable(Thread* v) {
  // setroottable swaps the thread's root table and returns the previous one. setconsttable below
  // does the same for the shared const table.
  Value old = v->rootTable;
  v->rootTable = arg(v, 1);
  return ret(v, old);
}
int32_t baseGetConstTable(Thread* v) {
  return ret(v, v->ss->constTable);
}
int32_t baseSetConstTable(Thread* v) {
  Value old = v->ss->constTable;
  v->ss->constTable = arg(v, 1);
  return ret(v, old);
}
int32_t baseSetErrorHandler(Thread* v) {
  // Stored on the shared state, so the handler applies to every thread of this VM, not only the
  // caller.
  v->ss->errorHandler = arg(v, 1);
  return 0;
}
int32_t baseEnableDebugInfo(Thread* v) {
  // The flag is read by compilestring, so it affects only code compiled after this call.
  v->ss->debugInfo = arg(v, 1).truthy();
  return 0;
}

int32_t baseCompileString(Thread* v) {
  // compilestring(source[, name]), with "unnamedbuffer" as the default name. The source is
  // compiled but not run: the result is a new closure over the prototype.
  std::string name = argc(v) > 2 ? std::string(arg(v, 2).str()->view()) : "unnamedbuffer";
  CompileError err;
  Ref<FuncProto> p = compileSource(*v->ss, arg(v, 1).str()->view(), name, v->ss->debugInfo, err);
  if (!p) {
    char line[32];
    std::snprintf(line, sizeof line, "%d", err.line);
    // On failure, the compiler's message is raised as a string value.
    v->raise(str(v, err.message));
  }
  return ret(v, Value(kClosure, new Closure(*v->ss, p.get())));
}

int32_t baseSetDebugHook(Thread* v) {
  const Value& hook = arg(v, 1);
  // A null argument is passed as an empty Value, which clears the hook.
  setDebugHook(*v->ss, hook.isNull() ? Value() : hook, nullptr);
  return 0;
}

int32_t baseCollectGarbage(Thread* v) {
  // Returns whatever integer collectGarbage reports.
  return retInt(v, collectGarbage(*v->ss));
}
int32_t baseResurrect(Thread* v) {
  return ret(v, resurrectUnreachable(*v->ss));
}

int32_t baseType(Thread* v) {
  return retString(v, typeName(arg(v, 1).type));
}

int32_t baseCallee(Thread* v) {
  // frames.back() is this native's own frame, so the entry before it is the caller whose callee is
  // returned. At least two frames are needed.
  if (v->frames.size() < 2) v->raisef("no closure in the calls stack");
  return ret(v, v->frames[v->frames.size() - 2].callee.value());
}

int32_t baseNewThread(Thread* v) {
  // The new thread is constructed with 64, shares the caller's root table, and keeps the function
  // in stack slot 0. threadCall reads it from there later. top = 1 marks that slot as used.
  auto* t = new Thread(*v->ss, 64);
  Value tv(kThread, t);
  t->rootTable = v->rootTable;
  t->stack[0] = arg(v, 1);
  t->top = 1;
  return ret(v, tv);
}

int32_t baseSuspend(Thread* v) {
  // suspend([value]) pushes the optional value and returns kSuspendFlag instead of a result count.
  if (argc(v) > 1) {
    v->push(arg(v, 1));
  }
  return kSuspendFlag;
}

Value stackInfos(Thread* v, int level) {
  // Level 0 is the newest frame. Called through getstackinfos, that is the getstackinfos native
  // itself (src "NATIVE"), and level 1 is its script caller. Levels beyond the oldest frame return
  // null.
  int idx = static_cast<int>(v->frames.size()) - 1 - level;
  if (idx < 0) return Value();
  Frame& f = v->frames[idx];
  auto* t = new Table(*v->ss);
  Value tv(kTable, t);
  if (f.callee.type == kClosure) {
    FuncProto* p = f.callee.closure()->proto.get();
    // The current instruction is taken as one before ip, and that index is used for the line
    // lookup and the local ranges.
    int pc = static_cast<int>(f.ip - p->code.data()) - 1;
    t->set(str(v, "func"), p->name.isNull() ? str(v, "unknown") : p->name);
    t->set(str(v, "src"), p->source);
    t->set(str(v, "line"), Value(static_cast<int32_t>(p->lineAt(pc))));
    auto* locals = new Table(*v->ss);
    Value lv(kTable, locals);
    for (auto& l : p->locals) {
      // A local is listed only while pc lies in its live range [startPc, endPc), only if its name
      // is a string, and only if that name does not start with '@'. Its value is read from the
      // frame's base plus its register.
      if (pc >= l.startPc && pc < l.endPc && l.name.isString() && l.name.str()->c_str()[0] != '@')
        locals->set(l.name, v->stack[f.base + l.reg]);
    }
    t->set(str(v, "locals"), lv);
  } else {
    NativeClosure* nc = f.callee.native();
    t->set(str(v, "func"), nc->name.isNull() ? str(v, "unknown") : nc->name);
    t->set(str(v, "src"), str(v, "NATIVE"));
    t->set(str(v, "line"), Value(-1));
  }
  return tv;
}

int32_t baseGetStackInfos(Thread* v) {
  return ret(v, stackInfos(v, arg(v, 1).toInt()));
}

// ---- numbers

int32_t numToFloat(Thread* v) {
  const Value& a = arg(v, 0);
  // Bools are converted from their integer payload, so true.tofloat() gives 1.0.
  return ret(v, Value(a.type == kBool ? static_cast<float>(a.u.i) : a.toFloat()));
}
int32_t numToInteger(Thread* v) {
  const Value& a = arg(v, 0);
  return retInt(v, a.type == kBool ? a.u.i : a.toInt());
}
int32_t anyToString(Thread* v) {
  return ret(v, v->toString(arg(v, 0)));
}
int32_t numToChar(Thread* v) {
  // Only the low byte is kept: 321.tochar() gives "A", since 321 - 256 = 65.
  char c = static_cast<char>(arg(v, 0).toInt());
  return retString(v, std::string_view(&c, 1));
}
int32_t anyWeakRef(Thread* v) {
  return ret(v, makeWeakRef(arg(v, 0)));
}

// ---- strings

int32_t strLen(Thread* v) {
  return retInt(v, arg(v, 0).str()->size());
}
int32_t strToInteger(Thread* v) {
  // tointeger([base]), default 10. The base goes to strtoll. In base 10, text with '.', 'e' or 'E'
  // parses as a float and is then passed through toInt.
  int base = argc(v) > 1 ? arg(v, 1).toInt() : 10;
  Value out;
  if (!parseNumber(arg(v, 0).str()->view(), out, base)) v->raisef("cannot convert the string");
  return retInt(v, out.toInt());
}
int32_t strToFloat(Thread* v) {
  Value out;
  // Always parses in base 10. An integer result such as "7" is converted with toFloat.
  if (!parseNumber(arg(v, 0).str()->view(), out)) v->raisef("cannot convert the string");
  return ret(v, Value(out.toFloat()));
}
int32_t strSlice(Thread* v) {
  String* s = arg(v, 0).str();
  int start, end;
  sliceBounds(v, s->size(), start, end);
  // With the resolved bounds, "hello".slice(1, -1) takes substr(1, 3) and gives "ell".
  return retString(v, s->view().substr(start, end - start));
}
int32_t strFind(Thread* v) {
  std::string_view s = arg(v, 0).str()->view();
  std::string_view needle = arg(v, 1).str()->view();
  // find(needle[, start]). A start outside [0, len] returns without a value, and so does a missing
  // needle.
  int start = argc(v) > 2 ? arg(v, 2).toInt() : 0;
  if (start < 0 || start > static_cast<int>(s.size())) return 0;
  size_t at = s.find(needle, start);
  if (at == std::string_view::npos) return 0;
  return retInt(v, static_cast<int32_t>(at));
}
int32_t strToLower(Thread* v) {
  std::string s(arg(v, 0).str()->view());
  for (char& c : s) {
    // Only ASCII letters are changed. All other bytes, including UTF-8 sequences, pass through
    // unchanged. toupper below follows the same rule.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return retString(v, s);
}
int32_t strToUpper(Thread* v) {
  std::string s(arg(v, 0).str()->view());
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return retString(v, s);
}

// ---- tables

int32_t tabLen(Thread* v) {
  return retInt(v, arg(v, 0).table()->size());
}
int32_t tabRawGet(Thread* v) {
  Value out;
  // Tables are read directly, and a missing key raises. Classes and instances go through tryGet
  // with its last argument false.
  if (arg(v, 0).isTable()) {
    Value* p = arg(v, 0).table()->get(arg(v, 1));
    if (!p) v->raisef("the index '%s' does not exist", v->toString(arg(v, 1)).str()->c_str());
    readSlot(out, *p);
    return ret(v, out);
  }
  if (!v->tryGet(arg(v, 0), arg(v, 1), out, false))
    v->raisef("the index '%s' does not exist", v->toString(arg(v, 1)).str()->c_str());
  return ret(v, out);
}
int32_t tabRawSet(Thread* v) {
  Value self = arg(v, 0);
  if (self.isTable()) {
    // A null key is rejected for tables before the store.
    if (arg(v, 1).isNull()) v->raisef("null cannot be used as index");
    self.table()->set(arg(v, 1), arg(v, 2));
  } else if (self.isClass()) {
    // For classes, an existing member is updated with setMember first. Only if that fails is a new
    // member added, and failing both raises.
    if (!self.cls()->setMember(arg(v, 1), arg(v, 2)) &&
        !self.cls()->newMember(arg(v, 1), arg(v, 2), Value(), false))
      v->raisef("trying to modify a class that has already been instantiated");
  } else if (self.isInstance()) {
    Instance* inst = self.instance();
    // The class member map holds a code per key: the kField bit marks a field, and kIndexMask
    // gives its slot in the instance's fields. Methods and unknown keys raise, so only existing
    // fields can be written.
    Value* slot = inst->cls->members->get(arg(v, 1));
    if (!slot || !(slot->u.i & Class::kField))
      v->raisef("the index '%s' does not exist", v->toString(arg(v, 1)).str()->c_str());
    inst->fields[slot->u.i & Class::kIndexMask] = arg(v, 2);
  }
  // Any other type of self falls through untouched, and self is returned in every case.
  return ret(v, self);
}
int32_t tabRawDelete(Thread* v) {
  Value removed;
  // removed starts as null and holds the deleted value when the key was present.
  arg(v, 0).table()->remove(arg(v, 1), &removed);
  return ret(v, removed);
}
int32_t tabRawIn(Thread* v) {
  Value self = arg(v, 0);
  Value out;
  // Tables test the key directly. Classes and instances use the same tryGet path as rawget.
  if (self.isTable()) return retBool(v, self.table()->get(arg(v, 1)) != nullptr);
  return retBool(v, v->tryGet(self, arg(v, 1), out, false));
}
int32_t tabClear(Thread* v) {
  arg(v, 0).table()->clear();
  return ret(v, arg(v, 0));
}
int32_t tabSetDelegate(Thread* v) {
  Value d = arg(v, 1);
  Table* t = arg(v, 0).table();
  if (d.isNull()) {
    t->delegate.reset();
  } else {
    // Walks the proposed delegate's own chain. If the target table appears in it, linking would
    // close a loop: after a.setdelegate(b), b.setdelegate(a) raises. A null argument just removes
    // the delegate.
    for (Table* p = d.table(); p; p = p->delegate.get()) {
      if (p == t) v->raisef("delegate cycle detected");
    }
    t->delegate = Ref<Table>(d.table());
  }
  return ret(v, arg(v, 0));
}
int32_t tabGetDelegate(Thread* v) {
  Table* t = arg(v, 0).table();
  // A table without a delegate returns no value.
  if (!t->delegate) return 0;
  return ret(v, Value(kTable, t->delegate.get()));
}

// ---- arrays

std::vector<Value>& items(Thread* v) {
  return arg(v, 0).array()->items;
}

int32_t arrLen(Thread* v) {
  return retInt(v, static_cast<int32_t>(items(v).size()));
}
int32_t arrAppend(Thread* v) {
  // Appending is refused once the size has reached maxContainer.
  if (items(v).size() >= static_cast<size_t>(v->ss->maxContainer)) v->raisef("array too large");
  items(v).push_back(arg(v, 1));
  return ret(v, arg(v, 0));
}
int32_t arrExtend(Thread* v) {
  Value other = arg(v, 1);
  auto& src = other.array()->items;
  // The source items are copied first. For a.extend(a), pushing onto the same vector while
  // iterating over it would invalidate the iterators.
  std::vector<Value> copy(src);
  // The limit is checked on the combined size before anything is appended, so a failing extend
  // leaves the array unchanged.
  if (items(v).size() + copy.size() >= static_cast<size_t>(v->ss->maxContainer))
    v->raisef("array too large");
  for (auto& x : copy) items(v).push_back(x);
  return ret(v, arg(v, 0));
}
int32_t arrPop(Thread* v) {
  auto& a = items(v);
  if (a.empty()) v->raisef("empty array");
  // The last element is moved out before pop_back, and an empty array raises instead of popping.
  Value r = std::move(a.back());
  a.pop_back();
  return ret(v, r);
}
int32_t arrTop(Thread* v) {
  auto& a = items(v);
  if (a.empty()) v->raisef("empty array");
  return ret(v, a.back());
}
int32_t arrInsert(Thread* v) {
  auto& a = items(v);
  int32_t i = arg(v, 1).toInt();
  // An insert index may equal the size, which appends. remove below needs an index strictly below
  // the size.
  if (i < 0 || i > static_cast<int32_t>(a.size())) v->raisef("index out of range");
  Value x = arg(v, 2);
  a.insert(a.begin() + i, x);
  return ret(v, arg(v, 0));
}
int32_t arrRemove(Thread* v) {
  auto& a = items(v);
  int32_t i = arg(v, 1).toInt();
  if (i < 0 || i >= static_cast<int32_t>(a.size())) v->raisef("index out of range");
  Value r = a[i];
  a.erase(a.begin() + i);
  return ret(v, r);
}
int32_t arrResize(Thread* v) {
  int32_t n = arg(v, 1).toInt();
  if (n < 0) v->raisef("negative size");
  if (n > v->ss->maxContainer) v->raisef("array size too large");
  // New slots get the optional fill value or null. Shrinking drops elements from the end.
  Value fill = argc(v) > 2 ? arg(v, 2) : Value();
  items(v).resize(n, fill);
  return ret(v, arg(v, 0));
}
int32_t arrReverse(Thread* v) {
  std::reverse(items(v).begin(), items(v).end());
  return ret(v, arg(v, 0));
}
int32_t arrSlice(Thread* v) {
  auto& a = items(v);
  int start, end;
  sliceBounds(v, static_cast<int>(a.size()), start, end);
  auto* r = new Array(*v->ss);
  Value rv(kArray, r);
  // The copy uses the bounds from sliceBounds, so a negative start or end counts from the array's
  // end here as well.
  r->items.assign(a.begin() + start, a.begin() + end);
  return ret(v, rv);
}
int32_t arrClear(Thread* v) {
  items(v).clear();
  return ret(v, arg(v, 0));
}

// A merge sort: stays in bounds whatever the comparison function returns.
int32_t arrSort(Thread* v) {
  // A bottom-up merge sort on a copy of the items, with run width doubling 1, 2, 4 and so on. Each
  // pass merges neighbouring runs [lo, mid) and [mid, hi) into tmp. All indexes are bounded by mid
  // and hi, never by comparison results. On a tie the left element is taken first, so equal
  // elements keep their order. The sorted copy replaces the items at the end, discarding any
  // change the comparator made to the array meanwhile.
  Value self = arg(v, 0);
  Value cmp = argc(v) > 1 ? arg(v, 1) : Value();
  std::vector<Value> a = self.array()->items;
  std::vector<Value> tmp(a.size());
  auto less = [&](const Value& x, const Value& y) {
    // Without a comparator, v->compare orders the values. A comparator must return a number, and a
    // negative result puts x before y.
    if (cmp.isNull()) return v->compare(x, y) < 0;
    Value r = v->call(cmp, v->rootTable, {x, y});
    if (!r.isNumeric()) v->raisef("invalid result of the compare function");
    return r.toInt() < 0;
  };
  for (size_t width = 1; width < a.size(); width *= 2) {
    for (size_t lo = 0; lo < a.size(); lo += 2 * width) {
      size_t mid = std::min(lo + width, a.size());
      // The last run of a pass may be short or alone. With 5 elements at width 1, lo = 4 gives mid
      // = hi = 5, so element 4 is copied through unmerged.
      size_t hi = std::min(lo + 2 * width, a.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (less(a[j], a[i])) {
          tmp[k++] = a[j++];
        } else {
          tmp[k++] = a[i++];
        }
      }
      while (i < mid) tmp[k++] = a[i++];
      while (j < hi) tmp[k++] = a[j++];
    }
    // Each pass writes every index of tmp, because the runs tile the whole array. Swapping
    // therefore leaves a complete, merged vector in a.
    a.swap(tmp);
  }
  self.array()->items = std::move(a);
  return ret(v, self);
}

int32_t arrMap(Thread* v) {
  Value self = arg(v, 0), fn = arg(v, 1);
  // map calls fn with the array as this and the element, over a copy, so changes fn makes to the
  // array do not alter what is visited.
  std::vector<Value> src = self.array()->items;
  auto* r = new Array(*v->ss);
  Value rv(kArray, r);
  for (auto& x : src) r->items.push_back(v->call(fn, self, {x}));
  return ret(v, rv);
}
int32_t arrApply(Thread* v) {
  Value self = arg(v, 0), fn = arg(v, 1);
  auto& a = self.array()->items;
  // apply writes results back in place. The loop re-reads the size on every step, and the write is
  // skipped when fn has shrunk the array below i.
  for (size_t i = 0; i < a.size(); ++i) {
    Value x = a[i];
    Value r = v->call(fn, self, {x});
    if (i < a.size()) a[i] = std::move(r);
  }
  return ret(v, self);
}
int32_t arrReduce(Thread* v) {
  Value self = arg(v, 0), fn = arg(v, 1);
  std::vector<Value> src = self.array()->items;
  // An empty array returns no value. A single element is returned without calling fn. [1, 2, 3]
  // with addition computes (1 + 2) + 3.
  if (src.empty()) return 0;
  Value acc = src[0];
  for (size_t i = 1; i < src.size(); ++i) acc = v->call(fn, self, {acc, src[i]});
  return ret(v, acc);
}
int32_t arrFilter(Thread* v) {
  Value self = arg(v, 0), fn = arg(v, 1);
  std::vector<Value> src = self.array()->items;
  auto* r = new Array(*v->ss);
  Value rv(kArray, r);
  for (size_t i = 0; i < src.size(); ++i) {
    // Unlike map and apply, filter passes the index as well as the element, and keeps elements
    // whose result is truthy.
    if (v->call(fn, self, {Value(static_cast<int32_t>(i)), src[i]}).truthy())
      r->items.push_back(src[i]);
  }
  return ret(v, rv);
}
int32_t arrFind(Thread* v) {
  auto& a = items(v);
  for (size_t i = 0; i < a.size(); ++i) {
    // Uses equal on each element in order, returning the first matching index. No match returns no
    // value.
    if (v->equal(a[i], arg(v, 1))) return retInt(v, static_cast<int32_t>(i));
  }
  return 0;
}

// ---- functions

int32_t fnCall(Thread* v) {
  // call(this, ...args): the arguments after the function form the call list, and the first of
  // them is the callee's this. With no arguments at all, the root table is supplied as this.
  int n = argc(v);
  std::vector<Value> args;
  for (int i = 1; i < n; ++i) args.push_back(arg(v, i));
  if (args.empty()) args.push_back(v->rootTable);
  return ret(v, v->call(arg(v, 0), args.data(), static_cast<int>(args.size())));
}
int32_t fnPCall(Thread* v) {
  // raiseError is cleared for the duration of the call and restored on both normal return and
  // error. The ScriptError is still rethrown to the caller after restoring.
  bool old = v->raiseError;
  v->raiseError = false;
  try {
    int32_t r = fnCall(v);
    v->raiseError = old;
    return r;
  } catch (const ScriptError&) {
    v->raiseError = old;
    throw;
  }
}
int32_t fnACall(Thread* v) {
  // The array's items are the full argument list, with this at index 0, so an empty array raises.
  // The items are copied before the call.
  std::vector<Value> args = arg(v, 1).array()->items;
  if (args.empty()) v->raisef("wrong number of parameters");
  return ret(v, v->call(arg(v, 0), args.data(), static_cast<int>(args.size())));
}
int32_t fnPACall(Thread* v) {
  // Same save, clear and restore of raiseError as pcall, around acall.
  bool old = v->raiseError;
  v->raiseError = false;
  try {
    int32_t r = fnACall(v);
    v->raiseError = old;
    return r;
  } catch (const ScriptError&) {
    v->raiseError = old;
    throw;
  }
}
int32_t fnBindEnv(Thread* v) {
  return ret(v, bindEnvironment(v, arg(v, 0), arg(v, 1)));
}
int32_t fnGetInfos(Thread* v) {
  Value self = arg(v, 0);
  auto* t = new Table(*v->ss);
  Value tv(kTable, t);
  // For script closures, the parameters list starts with "this", then the declared names, then
  // "..." when the function takes varargs. defparams is a copy of the closure's defaults.
  if (self.type == kClosure) {
    FuncProto* p = self.closure()->proto.get();
    t->set(str(v, "native"), Value::boolean(false));
    t->set(str(v, "name"), p->name);
    t->set(str(v, "src"), p->source);
    auto* params = new Array(*v->ss);
    Value pv(kArray, params);
    params->items.push_back(str(v, "this"));
    for (auto& n : p->paramNames) params->items.push_back(n);
    if (p->varargs) params->items.push_back(str(v, "..."));
    t->set(str(v, "parameters"), pv);
    t->set(str(v, "varargs"), Value(static_cast<int32_t>(p->varargs ? 1 : 0)));
    auto* defs = new Array(*v->ss);
    Value dv(kArray, defs);
    defs->items = self.closure()->defaults;
    t->set(str(v, "defparams"), dv);
  } else {
    // Any other callee is read as a native closure. paramscheck is the stored count, and typecheck
    // lists the compiled mask entries as integers.
    NativeClosure* nc = self.native();
    t->set(str(v, "native"), Value::boolean(true));
    t->set(str(v, "name"), nc->name);
    t->set(str(v, "paramscheck"), Value(static_cast<int32_t>(nc->paramsCheck)));
    auto* mask = new Array(*v->ss);
    Value mv(kArray, mask);
    for (uint32_t m : nc->typeMask) mask->items.push_back(Value(static_cast<int32_t>(m)));
    t->set(str(v, "typecheck"), mv);
  }
  return ret(v, tv);
}

// ---- generators and threads

int32_t genGetStatus(Thread* v) {
  // Any state other than suspended or running reports "dead".
  switch (arg(v, 0).generator()->state) {
    case Generator::kSuspended:
      return retString(v, "suspended");
    case Generator::kRunning:
      return retString(v, "running");
    default:
      return retString(v, "dead");
  }
}

int32_t threadCall(Thread* v) {
  Thread* t = arg(v, 0).thread();
  // Only an idle thread that is not the caller itself can be called.
  if (t->state != Thread::kIdle) v->raisef("wrong status");
  if (t == v) v->raisef("cannot call a running thread");
  std::vector<Value> args;
  // The thread's own root table is passed as this, followed by the caller's extra arguments. The
  // function comes from stack slot 0, where newthread put it.
  args.push_back(t->rootTable);
  for (int i = 1; i < argc(v); ++i) args.push_back(arg(v, i));
  Value fn = t->stack[0];
  Value r;
  try {
    r = t->call(fn, args.data(), static_cast<int>(args.size()));
  } catch (const ScriptError&) {
    // An error inside the thread is re-raised in the caller using the thread's lastError.
    v->raise(t->lastError);
  }
  return ret(v, r);
}
int32_t threadWakeup(Thread* v) {
  Thread* t = arg(v, 0).thread();
  // Only a suspended thread can be woken. The optional argument, or null, is handed to wakeup.
  if (t->state == Thread::kIdle) v->raisef("cannot wakeup a idle thread");
  if (t->state == Thread::kRunning) v->raisef("cannot wakeup a running thread");
  Value r;
  try {
    t->wakeup(argc(v) > 1 ? arg(v, 1) : Value(), &r);
  } catch (const ScriptError&) {
    // After a failed wakeup the thread is reset to idle before its error is raised in the caller.
    t->state = Thread::kIdle;
    v->raise(t->lastError);
  }
  return ret(v, r);
}
int32_t threadGetStatus(Thread* v) {
  switch (arg(v, 0).thread()->state) {
    case Thread::kIdle:
      return retString(v, "idle");
    case Thread::kRunning:
      return retString(v, "running");
    default:
      // Every state other than idle and running reports "suspended".
      return retString(v, "suspended");
  }
}
int32_t threadGetStackInfos(Thread* v) {
  // The level counts frames of the target thread, not of the caller.
  return ret(v, stackInfos(arg(v, 0).thread(), arg(v, 1).toInt()));
}

// ---- classes and instances

int32_t classGetAttributes(Thread* v) {
  Class* c = arg(v, 0).cls();
  // Called without a key, or with null, it returns the class's own attributes.
  if (argc(v) < 2 || arg(v, 1).isNull()) return ret(v, c->attributes);
  Value* slot = c->members->get(arg(v, 1));
  if (!slot) v->raisef("wrong index");
  int32_t code = slot->u.i;
  // The member code picks the table: a code with kField indexes fieldAttrs, and any other code
  // indexes methodAttrs.
  return ret(v, (code & Class::kField) ? c->fieldAttrs[code & Class::kIndexMask]
                                       : c->methodAttrs[code & Class::kIndexMask]);
}
int32_t classSetAttributes(Thread* v) {
  Class* c = arg(v, 0).cls();
  Value old;
  // A null key replaces the class-level attributes. Either way the previous attributes are
  // returned.
  if (arg(v, 1).isNull()) {
    old = c->attributes;
    c->attributes = arg(v, 2);
    return ret(v, old);
  }
  Value* slot = c->members->get(arg(v, 1));
  if (!slot) v->raisef("wrong index");
  int32_t code = slot->u.i;
  Value& target = (code & Class::kField) ? c->fieldAttrs[code & Class::kIndexMask]
                                         : c->methodAttrs[code & Class::kIndexMask];
  old = target;
  target = arg(v, 2);
  return ret(v, old);
}
int32_t classNewMember(Thread* v) {
  Class* c = arg(v, 0).cls();
  // newmember(key[, value[, attrs[, flag]]]). Omitted value and attrs become null, and the last
  // argument is passed by its truthiness.
  if (!c->newMember(arg(v, 1), argc(v) > 2 ? arg(v, 2) : Value(), argc(v) > 3 ? arg(v, 3) : Value(),
                    argc(v) > 4 && arg(v, 4).truthy()))
    v->raisef("trying to modify a class that has already been instantiated");
  return 0;
}
int32_t classInstance(Thread* v) {
  // Builds the instance directly through the Instance constructor and returns it.
  return ret(v, Value(kInstance, new Instance(*v->ss, arg(v, 0).cls())));
}
int32_t classGetBase(Thread* v) {
  Class* c = arg(v, 0).cls();
  // A class without a base returns no value. getclass below does the same for an instance without
  // a class.
  if (!c->base) return 0;
  return ret(v, Value(kClass, c->base.get()));
}
int32_t instGetClass(Thread* v) {
  Instance* i = arg(v, 0).instance();
  if (!i->cls) return 0;
  return ret(v, Value(kClass, i->cls.get()));
}
int32_t weakRef(Thread* v) {
  Value self = arg(v, 0);
  // ref() on a value that is not a weak reference returns the value itself. Otherwise it returns
  // the reference's target.
  if (self.type != kWeakRef) return ret(v, self);
  return ret(v, self.weakRef()->target());
}

// Each entry is a name, function, parameter count and mask. The count includes this: print uses 2
// for this plus the message. The first mask letter applies to this, so global functions start
// their masks with '.'.
const NativeEntry kBaseMethods[] = {
    {"print", basePrint, 2, nullptr},
    {"error", baseError, 2, nullptr},
    {"assert", baseAssert, -2, nullptr},
    {"array", baseArray, -2, ".n"},
    {"getroottable", baseGetRootTable, 1, nullptr},
    {"setroottable", baseSetRootTable, 2, ".t"},
    {"getconsttable", baseGetConstTable, 1, nullptr},
    {"setconsttable", baseSetConstTable, 2, ".t"},
    {"seterrorhandler", baseSetErrorHandler, 2, ".c|o"},
    {"enabledebuginfo", baseEnableDebugInfo, 2, nullptr},
    {"compilestring", baseCompileString, -2, ".ss"},
    {"collectgarbage", baseCollectGarbage, 1, nullptr},
    {"setdebughook", baseSetDebugHook, 2, ".c|o"},
    {"resurrectunreachable", baseResurrect, 1, nullptr},
    {"type", baseType, 2, nullptr},
    {"callee", baseCallee, 1, nullptr},
    {"newthread", baseNewThread, 2, ".c"},
    {"suspend", baseSuspend, -1, nullptr},
    {"getstackinfos", baseGetStackInfos, 2, ".n"},
};

const NativeEntry kNumberMethods[] = {
    {"tofloat", numToFloat, 1, nullptr},   {"tointeger", numToInteger, 1, nullptr},
    {"tostring", anyToString, 1, nullptr}, {"tochar", numToChar, 1, nullptr},
    {"weakref", anyWeakRef, 1, nullptr},
};
// Spaces in masks such as "s n n" only separate positions.
const NativeEntry kStringMethods[] = {
    {"len", strLen, 1, "s"},
    {"tointeger", strToInteger, -1, "sn"},
    {"tofloat", strToFloat, 1, "s"},
    {"tostring", anyToString, 1, nullptr},
    {"slice", strSlice, -1, "s n n"},
    {"find", strFind, -2, "s s n"},
    {"tolower", strToLower, 1, "s"},
    {"toupper", strToUpper, 1, "s"},
    {"weakref", anyWeakRef, 1, nullptr},
};
const NativeEntry kTableMethods[] = {
    {"len", tabLen, 1, "t"},
    {"rawget", tabRawGet, 2, "t"},
    {"rawset", tabRawSet, 3, "t"},
    {"rawdelete", tabRawDelete, 2, "t"},
    {"rawin", tabRawIn, 2, "t"},
    {"weakref", anyWeakRef, 1, nullptr},
    {"tostring", anyToString, 1, nullptr},
    {"clear", tabClear, 1, "t"},
    {"setdelegate", tabSetDelegate, 2, "t t|o"},
    {"getdelegate", tabGetDelegate, 1, "t"},
};
// append and push are two names for the same function.
const NativeEntry kArrayMethods[] = {
    {"len", arrLen, 1, "a"},
    {"append", arrAppend, 2, "a"},
    {"push", arrAppend, 2, "a"},
    {"extend", arrExtend, 2, "aa"},
    {"pop", arrPop, 1, "a"},
    {"top", arrTop, 1, "a"},
    {"insert", arrInsert, 3, "an"},
    {"remove", arrRemove, 2, "an"},
    {"resize", arrResize, -2, "an"},
    {"sort", arrSort, -1, "ac"},
    {"reverse", arrReverse, 1, "a"},
    {"slice", arrSlice, -1, "ann"},
    {"weakref", anyWeakRef, 1, nullptr},
    {"tostring", anyToString, 1, nullptr},
    {"clear", arrClear, 1, "a"},
    {"map", arrMap, 2, "ac"},
    {"apply", arrApply, 2, "ac"},
    {"reduce", arrReduce, 2, "ac"},
    {"filter", arrFilter, 2, "ac"},
    {"find", arrFind, 2, "a."},
};
const NativeEntry kClosureMethods[] = {
    {"call", fnCall, -1, "c"},           {"pcall", fnPCall, -1, "c"},
    {"acall", fnACall, 2, "ca"},         {"pacall", fnPACall, 2, "ca"},
    {"weakref", anyWeakRef, 1, nullptr}, {"tostring", anyToString, 1, nullptr},
    {"bindenv", fnBindEnv, 2, "c"},      {"getinfos", fnGetInfos, 1, "c"},
};
const NativeEntry kGeneratorMethods[] = {
    {"getstatus", genGetStatus, 1, "g"},
    {"weakref", anyWeakRef, 1, nullptr},
    {"tostring", anyToString, 1, nullptr},
};
const NativeEntry kThreadMethods[] = {
    {"call", threadCall, -1, "v"},          {"wakeup", threadWakeup, -1, "v"},
    {"getstatus", threadGetStatus, 1, "v"}, {"weakref", anyWeakRef, 1, nullptr},
    {"tostring", anyToString, 1, nullptr},  {"getstackinfos", threadGetStackInfos, 2, "vn"},
};
// rawget, rawset and rawin reuse the table functions, which branch on the type of self.
const NativeEntry kClassMethods[] = {
    {"getattributes", classGetAttributes, -1, "y"},
    {"setattributes", classSetAttributes, 3, "y"},
    {"rawget", tabRawGet, 2, "y"},
    {"rawset", tabRawSet, 3, "y"},
    {"rawin", tabRawIn, 2, "y"},
    {"weakref", anyWeakRef, 1, nullptr},
    {"tostring", anyToString, 1, nullptr},
    {"newmember", classNewMember, -3, "y"},
    {"instance", classInstance, 1, "y"},
    {"getbase", classGetBase, 1, "y"},
};
const NativeEntry kInstanceMethods[] = {
    {"getclass", instGetClass, 1, "x"},  {"rawget", tabRawGet, 2, "x"},
    {"rawset", tabRawSet, 3, "x"},       {"rawin", tabRawIn, 2, "x"},
    {"weakref", anyWeakRef, 1, nullptr}, {"tostring", anyToString, 1, nullptr},
};
const NativeEntry kWeakRefMethods[] = {
    {"ref", weakRef, 1, "r"},
    {"weakref", anyWeakRef, 1, nullptr},
    {"tostring", anyToString, 1, nullptr},
};

// Creates a fresh table filled with the given natives, to serve as one type's delegate.
Value delegateTable(SharedState& ss, const NativeEntry* e, size_t n) {
  Value t(kTable, new Table(ss));
  registerNatives(ss, t.table(), e, n);
  return t;
}

}  // namespace

// Installs the global functions and constants into the root table, then builds one delegate table
// per value type and stores it on the shared state.
void registerBaseLibrary(Thread* vm) {
  SharedState& ss = *vm->ss;
  Table* root = vm->root();
  registerNatives(ss, root, kBaseMethods);
  root->set(ss.makeString("_version_"), ss.makeString("Squirrel 3.0.3 stable"));
  root->set(ss.makeString("_versionnumber_"), Value(303));
  // The size constants match the types this file uses: one-byte chars, int32_t integers and float
  // numbers.
  root->set(ss.makeString("_charsize_"), Value(1));
  root->set(ss.makeString("_intsize_"), Value(4));
  root->set(ss.makeString("_floatsize_"), Value(4));
  ss.numberDelegate = delegateTable(ss, kNumberMethods, std::size(kNumberMethods));
  ss.stringDelegate = delegateTable(ss, kStringMethods, std::size(kStringMethods));
  ss.tableDelegate = delegateTable(ss, kTableMethods, std::size(kTableMethods));
  ss.arrayDelegate = delegateTable(ss, kArrayMethods, std::size(kArrayMethods));
  ss.closureDelegate = delegateTable(ss, kClosureMethods, std::size(kClosureMethods));
  ss.generatorDelegate = delegateTable(ss, kGeneratorMethods, std::size(kGeneratorMethods));
  ss.threadDelegate = delegateTable(ss, kThreadMethods, std::size(kThreadMethods));
  ss.classDelegate = delegateTable(ss, kClassMethods, std::size(kClassMethods));
  ss.instanceDelegate = delegateTable(ss, kInstanceMethods, std::size(kInstanceMethods));
  ss.weakRefDelegate = delegateTable(ss, kWeakRefMethods, std::size(kWeakRefMethods));
}

}  // namespace tsumugi::squirrel
