// Squirrel against Lua 5.2 on the same small programs, measured in the same run: a numeric loop,
// function calls, table reads and writes, string building and method calls on class instances.
// Each pair is BM_Squirrel/NAME and BM_Lua/NAME; the goal is Squirrel within 1.5x of Lua.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "reference.h"
#include "squirrel/machine.h"

namespace {

namespace sq = tsumugi::squirrel;

// One test program written twice, once per language; name becomes the suffix of both benchmark
// names.
struct Program {
  const char* name;
  const char* squirrel;
  const char* lua;
};

// registerAll turns each entry into one Squirrel and one Lua benchmark, so adding a program here
// adds a compared pair.
const Program kPrograms[] = {
    {"numeric_loop",
     "local s = 0; for (local i = 0; i < 200000; i++) { s += i * 2 - 1; } return s;",
     "local s = 0; for i = 0, 199999 do s = s + i * 2 - 1 end return s"},
    {"function_calls",
     "local fib = null; fib = function(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); };"
     "return fib(20);",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
     "return fib(20)"},
    {"table_access",
     "local t = {}; for (local i = 0; i < 1000; i++) t[i] <- i;"
     "local u = { a = 1, b = 2, c = 3 }; local s = 0;"
     "for (local i = 0; i < 20000; i++) { s += t[i % 1000] + u.a + u.b; u.c = s; t[i % 1000] = s; }"
     "return s;",
     "local t = {} for i = 0, 999 do t[i] = i end "
     "local u = { a = 1, b = 2, c = 3 } local s = 0 "
     "for i = 0, 19999 do s = s + t[i % 1000] + u.a + u.b u.c = s t[i % 1000] = s end return s"},
    {"string_building",
     "local s = \"\"; for (local i = 0; i < 2000; i++) { s += \"x\" + i; } return s.len();",
     "local s = \"\" for i = 0, 1999 do s = s .. \"x\" .. i end return #s"},
    {"method_calls",
     "class P { x = 0; constructor(v) { x = v; } function add(d) { x += d; return x; } }"
     "local p = P(1); local s = 0; for (local i = 0; i < 50000; i++) s += p.add(1); return s;",
     "local P = {} P.__index = P function P.new(v) return setmetatable({x = v}, P) end "
     "function P:add(d) self.x = self.x + d return self.x end "
     "local p = P.new(1) local s = 0 for i = 0, 49999 do s = s + p:add(1) end return s"},
};

// Takes both the print and the error output, so script prints and compile messages write nothing
// during the run.
void noPrint(SQVM*, const char*, ...) {}

void BM_Squirrel(benchmark::State& state, const Program& p) {
  sq::Thread* vm = sq::openMachine(1024);
  vm->ss->printFn = noPrint;
  vm->ss->errorFn = noPrint;
  // Compiled once, outside the timed loop, so each iteration measures only the call; a null value
  // means compilation failed, and the machine is still closed below.
  sq::Value fn = sq::compileClosure(vm, p.squirrel, p.name, false);
  if (fn.isNull()) {
    state.SkipWithError("compile error");
  } else {
    for (auto _ : state) {
      // Called with the root table as its environment and no arguments; keeping the result's
      // integer field alive stops the call being optimised away.
      sq::Value r = vm->call(fn, vm->rootTable, {});
      benchmark::DoNotOptimize(r.u.i);
    }
  }
  // Drops this reference to the closure while its machine still exists, before closeMachine.
  fn.setNull();
  sq::closeMachine(vm);
}

void BM_Lua(benchmark::State& state, const Program& p) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // On success the compiled chunk is left on top of the stack, and luaL_ref pops it into the
  // registry; on failure the error message is there instead.
  if (luaL_loadstring(L, p.lua) != 0) {
    state.SkipWithError(lua_tostring(L, -1));
  } else {
    int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
      lua_call(L, 0, 1);
      benchmark::DoNotOptimize(lua_tonumber(L, -1));
      // Popping the one result keeps the stack from growing across iterations.
      lua_pop(L, 1);
    }
  }
  lua_close(L);
}

int registerAll() {
  for (const Program& p : kPrograms) {
    const std::string squirrel = std::string("BM_Squirrel/") + p.name;
    const std::string lua = std::string("BM_Lua/") + p.name;
    benchmark::RegisterBenchmark(squirrel.c_str(), BM_Squirrel, p)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(lua.c_str(), BM_Lua, p)->Unit(benchmark::kMicrosecond);
    // Pairs the names for the reference report, e.g. "BM_Squirrel/numeric_loop" with
    // "BM_Lua/numeric_loop".
    tsumugi::bench::referencePairs()[squirrel] = lua;
  }
  return 0;
}

// Initialising this namespace-scope constant runs the registration before main.
const int kRegistered = registerAll();

}  // namespace
