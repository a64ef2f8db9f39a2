// Closing a Squirrel machine when memory has run out: the close must not allocate, whatever the
// machine holds and wherever the run stopped. This program replaces the global allocator with
// one that counts allocations and can be told to fail them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string_view>

#include "squirrel/machine.h"

namespace {

long allocations = 0;
long allowed = -1;  // allocations still allowed before each one fails; -1: no limit

void* allocate(size_t n) {
  if (allowed == 0) throw std::bad_alloc();
  if (allowed > 0) --allowed;
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t n) {
  return allocate(n);
}
void* operator new[](size_t n) {
  return allocate(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}

namespace tsumugi::squirrel {
namespace {

void quiet(SQVM*, const char*, ...) {}

Thread* machine() {
  Thread* vm = openMachine(1024);
  vm->ss->printFn = quiet;
  vm->ss->errorFn = quiet;
  registerStandardLibraries(vm);
  setStandardErrorHandler(vm);
  return vm;
}

// Every kind of object, in cycles, in suspended generators and threads, behind weak references
// and in a long chain.
constexpr std::string_view kFullMachine = R"(
class Node { next = null; value = null; constructor(v) { value = v; } }
local head = null;
for (local i = 0; i < 20000; i++) { local n = Node(i); n.next = head; head = n; }
::chain <- head;
local a = {}, b = { a = a };
a.b <- b;
a.self <- a;
::cycle <- [a, b, a.weakref(), [1, 2.5, "s"]];
function counter() { local n = 0; local bump = function() { return ++n; }; while (true) yield bump; }
::gen <- counter();
resume ::gen;
function worker(x) { local held = { x = x }; suspend(held); return held; }
::thread <- newthread(worker);
::thread.call(5);
::blob <- blob(64);
::re <- regexp("a+b");
)";

TEST(SquirrelTeardown, ClosingAFullMachineAllocatesNothing) {
  Thread* vm = machine();
  Value main = compileClosure(vm, kFullMachine, "full", false);
  ASSERT_FALSE(main.isNull());
  vm->call(main, vm->rootTable, {});
  main.setNull();
  allocations = 0;
  closeMachine(vm);
  EXPECT_EQ(allocations, 0);
}

// The script fills memory until an allocation fails, at many different points of the run; the
// failure leaves the interpreter with its frames still in place, and memory stays full while
// the machine is closed.
TEST(SquirrelTeardown, MachineClosesAfterMemoryRanOutAnywhereInARun) {
  constexpr std::string_view kGrow = R"(
class Point { x = 0; y = 0; constructor(a, b) { x = a; y = b; } }
function gen(n) { for (local i = 0; i < n; i++) yield { i = i }; }
function deep(n) { return n == 0 ? [] : [deep(n - 1), Point(n, "p" + n)]; }
local keep = [];
while (true) {
  keep.append({ a = [1, 2, 3], s = "x" + keep.len(), p = Point(keep.len(), 2.5) });
  foreach (v in gen(3)) keep.append(v);
  keep.append(deep(20));
  local t = newthread(function(k) { suspend(k); return k; });
  t.call(keep.len());
  keep.append(t);
}
)";
  for (long budget : {0L, 1L, 7L, 60L, 400L, 2500L, 9000L, 30000L}) {
    Thread* vm = machine();
    Value main = compileClosure(vm, kGrow, "grow", false);
    ASSERT_FALSE(main.isNull());
    allowed = budget;
    bool ranOut = false;
    try {
      vm->call(main, vm->rootTable, {});
    } catch (const std::bad_alloc&) {
      ranOut = true;
    }
    main.setNull();
    allocations = 0;
    closeMachine(vm);
    allowed = -1;
    EXPECT_TRUE(ranOut) << budget;
    EXPECT_EQ(allocations, 0) << budget;
  }
}

}  // namespace
}  // namespace tsumugi::squirrel
