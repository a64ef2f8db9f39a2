// The interpreter on a tight loop of integer arithmetic and an if, against the same loop in
// Lua 5.2 with locals, measured in the same run.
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

void BM_OwnLanguageLoop(benchmark::State& state) {
  platform::setHeadlessBoxes(true);
  fs::path folder = fs::temp_directory_path() / "tsumugi_bench_loop";
  if (!loadGame(folder, kOwnLoop)) {
    state.SkipWithError("cannot build the benchmark game");
    return;
  }
  int32_t result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    script::variables().clear();
    script::resetInterpreter();
    script::prepareStartScripts();
    state.ResumeTiming();
    script::runInterpreter();
    result = *script::variables().findInt("s");
  }
  benchmark::DoNotOptimize(result);
  state.counters["loop_iter/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLoopIterations, benchmark::Counter::kIsRate);
  // cal, if and next run every iteration; the second cal about once in 330.
  state.counters["statements/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLoopIterations * 3, benchmark::Counter::kIsRate);
  script::resetInterpreter();
  script::resetScriptFiles();
  fs::remove_all(folder);
}
BENCHMARK(BM_OwnLanguageLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LuaLoop_Reference(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, kLuaLoop) != LUA_OK) {
    state.SkipWithError("lua load failed");
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    lua_call(L, 0, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  state.counters["loop_iter/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLoopIterations, benchmark::Counter::kIsRate);
  lua_close(L);
}
BENCHMARK(BM_LuaLoop_Reference)->Unit(benchmark::kMillisecond)->Iterations(3);

TSUMUGI_BENCH_REFERENCE(BM_OwnLanguageLoop, BM_LuaLoop_Reference);
}  // namespace
