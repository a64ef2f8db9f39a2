/*
 * Builds and tears down a machine, compiles source into a closure, and produces the standard error
 * report. openMachine creates the shared state, a main thread holding one count, and that thread's
 * root table, then registers the base library; closeMachine undoes this in reverse order.
 * compileClosure wraps a compiled prototype in a closure, or records and optionally reports the
 * compile error. The standard error handler prints the message, then the call stack and each
 * script frame's live locals.
 */
#include "squirrel/machine.h"

#include <cstdio>

#include "squirrel/native_support.h"

namespace tsumugi::squirrel {

Thread* openMachine(int stackSize) {
  auto* ss = new SharedState();
  auto* t = new Thread(*ss, stackSize);
  // This count belongs to the returned handle; closeMachine's release drops it.
  t->addRef();
  ss->mainThread = t;
  t->rootTable = Value(kTable, new Table(*ss));
  registerBaseLibrary(t);
  return t;
}

void closeMachine(Thread* vm) {
  SharedState* ss = vm->ss;
  ss->mainThread = nullptr;
  // The thread's references are cut and its count dropped before `ss` is deleted, because the
  // objects it holds sit in that state's object chain and string table.
  vm->clearReferences();
  vm->release();
  delete ss;
}

Value compileClosure(Thread* vm, std::string_view source, std::string_view name, bool report,
                     CompileError* errorOut) {
  CompileError err;
  Ref<FuncProto> p = compileSource(*vm->ss, source, name, vm->ss->debugInfo, err);
  if (!p) {
    if (report && vm->ss->errorFn) {
      std::string n(name);
      vm->ss->errorFn(apiHandle(vm), "%s line = (%d) column = (%d) : error %s\n", n.c_str(),
                      err.line, err.column, err.message.c_str());
    }
    // lastError is set even when `report` is false; the caller gets a null Value.
    vm->lastError = vm->makeString(err.message);
    if (errorOut) *errorOut = err;
    return Value();
  }
  return Value(kClosure, new Closure(*vm->ss, p.get()));
}

namespace {

std::string describeValue(Thread* vm, const Value& v) {
  char buf[64];
  switch (v.type) {
    case kNull:
      return "NULL";
    case kInteger:
      std::snprintf(buf, sizeof buf, "%d", v.u.i);
      return buf;
    case kFloat:
      return formatFloat(v.u.f);
    case kBool:
      return v.u.i ? "true" : "false";
    case kString:
      return "\"" + std::string(v.str()->view()) + "\"";
    case kUserPointer:
      std::snprintf(buf, sizeof buf, "USERPOINTER");
      return buf;
    default: {
      (void)vm;
      std::string t = typeName(v.type);
      // ASCII-only upper-casing of the type name, so "table" prints as "TABLE".
      for (char& c : t) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      return t;
    }
  }
}

int32_t standardErrorHandler(Thread* vm) {
  // Prints nothing without an error function; the handler returns 0 in every case.
  if (!vm->ss->errorFn) return 0;
  Value e = arg(vm, 1);
  if (e.isString()) {
    vm->ss->errorFn(apiHandle(vm), "\nAN ERROR HAS OCCURED [%s]\n", e.str()->c_str());
  } else {
    vm->ss->errorFn(apiHandle(vm), "\nAN ERROR HAS OCCURED [unknown]\n");
  }
  printCallStack(vm);
  return 0;
}

}  // namespace

void printCallStack(Thread* vm) {
  auto out = vm->ss->errorFn;
  if (!out) return;
  out(apiHandle(vm), "\nCALLSTACK\n");
  // Skip the error handler's own frame.
  int last = static_cast<int>(vm->frames.size()) - 1;
  if (last >= 0 && vm->frames[last].callee.type == kNativeClosure &&
      vm->frames[last].callee.native()->fn == standardErrorHandler)
    --last;
  for (int i = last; i >= 0; --i) {
    Frame& f = vm->frames[i];
    if (f.callee.type == kClosure) {
      FuncProto* p = f.callee.closure()->proto.get();
      // `ip` points past the instruction being run, so one is subtracted: ip at code.data()+5
      // gives pc 4.
      int pc = static_cast<int>(f.ip - p->code.data()) - 1;
      out(apiHandle(vm), "*FUNCTION [%s()] %s line [%d]\n",
          p->name.isString() ? p->name.str()->c_str() : "unknown",
          p->source.isString() ? p->source.str()->c_str() : "unknown", p->lineAt(pc));
    } else {
      NativeClosure* nc = f.callee.native();
      out(apiHandle(vm), "*FUNCTION [%s()] NATIVE line [-1]\n",
          nc->name.isString() ? nc->name.str()->c_str() : "unknown");
    }
  }
  out(apiHandle(vm), "\nLOCALS\n");
  for (int i = last; i >= 0; --i) {
    Frame& f = vm->frames[i];
    if (f.callee.type != kClosure) continue;
    FuncProto* p = f.callee.closure()->proto.get();
    int pc = static_cast<int>(f.ip - p->code.data()) - 1;
    for (auto& l : p->locals) {
      // A local is shown only while pc lies in [startPc, endPc): with startPc 2 and endPc 9 it
      // appears at pc 4 but not at pc 9.
      if (pc < l.startPc || pc >= l.endPc || !l.name.isString()) continue;
      const char* n = l.name.str()->c_str();
      // Names starting with '@' are left out of the report.
      if (n[0] == '@') continue;
      out(apiHandle(vm), "[%s] %s\n", n, describeValue(vm, vm->stack[f.base + l.reg]).c_str());
    }
  }
}

void setStandardErrorHandler(Thread* vm) {
  vm->ss->errorHandler = makeNative(*vm->ss, standardErrorHandler, "errorhandler");
}

}  // namespace tsumugi::squirrel
