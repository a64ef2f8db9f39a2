// The interpreter against Lua 5.2 in the same run: a tight loop of integer arithmetic and an
// if (Lua with locals), and a typical script workload: string variables, mid and len, a user
// command with parameters, one command call per line.
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include "reference.h"

#include <filesystem>

#include "app/command_families.h"
#include "core/process_state.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "resources/archive_writer.h"
#include "script/command_registry.h"
#include "script/interpreter.h"
#include "script/script_files.h"
#include "script/variables.h"

namespace {

namespace fs = std::filesystem;
using namespace tsumugi;

constexpr int kLoopIterations = 10'000'000;

const char kOwnLoop[] =
    "int i, s\n"
    "for %i, 1, 10000000\n"
    "cal %s += %i % 7\n"
    "if(%s > 1000) cal %s -= 1000\n"
    "next\n";

const char kLuaLoop[] =
    "local s = 0\n"
    "for i = 1, 10000000 do\n"
    "  s = s + i % 7\n"
    "  if s > 1000 then s = s - 1000 end\n"
    "end\n"
    "return s\n";

constexpr int kWorkloadIterations = 200'000;

// Each pass: two string commands, a user command whose body reads its parameters, adds and
// tests, and a string concatenation.
const char kOwnWorkload[] =
    "int i, n, k, total\n"
    "string s, t, w, joined\n"
    "defsub addWord\n"
    "cal $s = \"The quick brown fox jumps over the lazy dog\"\n"
    "for %i, 1, 200000\n"
    "mid $t, $s, %i % 40, 4\n"
    "len %n, $t\n"
    "addWord $t, %n\n"
    "cal $joined = $t + \"/\"\n"
    "next\n"
    "end\n"
    "*addWord\n"
    "getParam $w, %k\n"
    "cal %total += %k + %i % 3\n"
    "if(%total > 100000) cal %total = 0\n"
    "return\n";

const char kLuaWorkload[] =
    "local s = \"The quick brown fox jumps over the lazy dog\"\n"
    "local total, joined = 0, \"\"\n"
    "local function addWord(w, k, i)\n"
    "  total = total + k + i % 3\n"
    "  if total > 100000 then total = 0 end\n"
    "end\n"
    "for i = 1, 200000 do\n"
    "  local t = string.sub(s, i % 40 + 1, i % 40 + 4)\n"
    "  local n = string.len(t)\n"
    "  addWord(t, n, i)\n"
    "  joined = t .. \"/\"\n"
    "end\n"
    "return total\n";

// Writes a game folder whose start script is `text`, and loads it.
bool loadGame(const fs::path& folder, const std::string& text) {
  fs::create_directories(folder);
  core::programFolder = folder;
  core::gameTitle = "Bench";
  ArchiveMember member{"script/0.txt", std::vector<uint8_t>(text.begin(), text.end()),
                       EntryMode::Packed};
  member.extraWordKey = script::scriptTitleKeyFor(core::gameTitle);
  auto archive = buildArchive(std::span(&member, 1), ArchiveLayout::Acv1);
  if (!archive) return false;
  if (!platform::writeFileAtomic(folder / "scripC.dat", *archive)) return false;
  script::resetScriptFiles();
  app::buildAllCommands();
  return script::loadScripts(false);
}

// Runs `script` as a game's start script once per benchmark iteration; the integer variable
// `resultName` holds its result.
void runOwnScript(benchmark::State& state, const char* script, const char* resultName,
                  int32_t& result) {
  platform::setHeadlessBoxes(true);
  fs::path folder = fs::temp_directory_path() / "tsumugi_bench_loop";
  if (!loadGame(folder, script)) {
    state.SkipWithError("cannot build the benchmark game");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    script::variables().clear();
    script::resetInterpreter();
    core::quitRequest = 0;
    script::prepareStartScripts();
    state.ResumeTiming();
    script::runInterpreter();
    const int32_t* value = script::variables().findInt(resultName);
    if (value == nullptr) {
      state.SkipWithError("the script did not declare its result");
      break;
    }
    result = *value;
  }
  benchmark::DoNotOptimize(result);
  script::resetInterpreter();
  script::resetScriptFiles();
  fs::remove_all(folder);
}

// Runs the Lua chunk once per iteration; it returns its result.
void runLuaScript(benchmark::State& state, const char* chunk, int32_t& result) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, chunk) != LUA_OK) {
    state.SkipWithError("lua load failed");
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    lua_call(L, 0, 1);
    result = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  benchmark::DoNotOptimize(result);
  lua_close(L);
}

void BM_OwnLanguageLoop(benchmark::State& state) {
  int32_t result = 0;
  runOwnScript(state, kOwnLoop, "s", result);
  state.counters["loop_iter/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLoopIterations, benchmark::Counter::kIsRate);
  // cal, if and next run every iteration; the second cal about once in 330.
  state.counters["statements/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLoopIterations * 3, benchmark::Counter::kIsRate);
  state.counters["result"] = result;
}
BENCHMARK(BM_OwnLanguageLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LuaLoop_Reference(benchmark::State& state) {
  int32_t result = 0;
  runLuaScript(state, kLuaLoop, result);
  state.counters["loop_iter/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLoopIterations, benchmark::Counter::kIsRate);
  state.counters["result"] = result;
}
BENCHMARK(BM_LuaLoop_Reference)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OwnLanguageWorkload(benchmark::State& state) {
  int32_t result = 0;
  runOwnScript(state, kOwnWorkload, "total", result);
  state.counters["loop_iter/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kWorkloadIterations, benchmark::Counter::kIsRate);
  state.counters["result"] = result;
}
BENCHMARK(BM_OwnLanguageWorkload)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LuaWorkload_Reference(benchmark::State& state) {
  int32_t result = 0;
  runLuaScript(state, kLuaWorkload, result);
  state.counters["loop_iter/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kWorkloadIterations, benchmark::Counter::kIsRate);
  state.counters["result"] = result;
}
BENCHMARK(BM_LuaWorkload_Reference)->Unit(benchmark::kMillisecond)->Iterations(5);

TSUMUGI_BENCH_REFERENCE(BM_OwnLanguageLoop, BM_LuaLoop_Reference);
TSUMUGI_BENCH_REFERENCE(BM_OwnLanguageWorkload, BM_LuaWorkload_Reference);
}  // namespace
