// The Lua host: loading files from the game folder, commands called from Lua, functions bound
// with funcLua and called as statements, execLua, error reports with their traceback, and the
// functions Lua code does not get.
#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>

#include "foreign_host_fixture.h"
#include "platform/text_edge.h"
#include "script/command_binder.h"
#include "script/messages.h"

namespace tsumugi::script {
namespace {

class LuaHostTest : public testing::ForeignHostTest {};

// The chunk `source` precompiled, as string.dump or luac writes it.
std::string precompiled(const char* source) {
  lua_State* L = luaL_newstate();
  EXPECT_EQ(luaL_loadstring(L, source), LUA_OK);
  std::string out;
  lua_dump(
      L,
      [](lua_State*, const void* p, size_t size, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
        return 0;
      },
      &out);
  lua_close(L);
  return out;
}

// A command that raises a Lua error from inside: the error jumps over the command's own call
// guard to the protected call around the chunk.
void raiseLuaError(Args& a) {
  luaL_error(static_cast<lua_State*>(a.context()), "raised inside a command");
}

TEST_F(LuaHostTest, ALuaErrorRaisedInsideACommandLeavesNoCallStateBehind) {
  static constexpr CommandRow kRaise[] = {command<raiseLuaError>("tRaise", kForeignLanguages)};
  static constexpr CommandFamily kTest[] = {
      {"test", []() -> std::span<const CommandRow> { return kRaise; }}};
  ASSERT_TRUE(buildCommandTable(kTest));
  write("raise.lua", "tRaise()\n");
  EXPECT_NE(run("loadLua", "\"raise.lua\"").find("raised inside a command"), std::string::npos);
  EXPECT_EQ(commandCallDepth(), 0u);
  EXPECT_EQ(core::runningLanguage(), Language::Own);
  EXPECT_EQ(activeLanguage().accessors, &ownAccessors());
  run("int", "n");
  EXPECT_EQ(run("getWeek", "2024, 1, 1, %n"), "");
  EXPECT_EQ(intVar("n"), 1);
}

TEST_F(LuaHostTest, BoundFunctionsReturnIntegersAndStrings) {
  write("f.lua",
        "function add(a, b) return a + b end\n"
        "function greet(s) return 'hello ' .. s end\n"
        "function viaExec() return execLua('add', '4, 5 * 2', 1) end\n");
  EXPECT_EQ(run("loadLua", "\"f.lua\""), "");
  run("funcLua", "add, 1");
  run("funcLua", "greet, 2");
  run("funcLua", "viaExec, 1");
  EXPECT_EQ(call("add", "1, 2.5, %5"), "");
  EXPECT_EQ(variables().numberedInt(5), 3);
  EXPECT_EQ(call("greet", "\"x\" + \"y\", $3"), "");
  EXPECT_EQ(variables().numberedString(3), "hello xy");
  EXPECT_EQ(call("viaExec", "%6"), "");
  EXPECT_EQ(variables().numberedInt(6), 14);
  // The result must go to a variable of the right kind; an argument must have a value.
  EXPECT_NE(call("add", "1, 2, $1").find(platform::engineToUtf8(msg(Msg::BadIntVariable))),
            std::string::npos);
  EXPECT_NE(call("add", "1, , %5").find(platform::engineToUtf8(msg(Msg::BadArgumentType))),
            std::string::npos);
  EXPECT_FALSE(callBoundScriptFunction(crc32_hash("unbound"), ""));
}

TEST_F(LuaHostTest, CommandsRunFromLuaWithTheirResults) {
  write("c.lua",
        "print('a', 1, 2.5)\n"

        "x = 7\n");
  ::testing::internal::CaptureStdout();
  run("console", "1");
  EXPECT_EQ(run("loadLua", "\"c.lua\""), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a12.5");
  run("console", "0");
  lua_State* L = nullptr;
  getVMLua(&L);
  EXPECT_EQ(L, luaState());
  ASSERT_NE(L, nullptr);
}

TEST_F(LuaHostTest, ErrorsShowTheirTraceback) {
  write("e.lua",
        "local function inner() assert(false, 'boom') end\n"
        "function outer() inner() end\n"
        "outer()\n");
  std::string box = run("loadLua", "\"e.lua\"");
  EXPECT_NE(box.find("e.lua:1: boom"), std::string::npos) << box;
  EXPECT_NE(box.find("stack traceback"), std::string::npos) << box;
  EXPECT_NE(box.find("in function 'outer'"), std::string::npos) << box;

  // The engine's "error" command replaces Lua's; raise error objects through the C API.
  ASSERT_TRUE(ensureLuaState());
  lua_register(luaState(), "raise", [](lua_State* L) { return lua_error(L); });
  write("t.lua", "raise(setmetatable({}, {__tostring = function() return 'as text' end}))\n");
  EXPECT_NE(run("loadLua", "\"t.lua\"").find("as text"), std::string::npos);
  write("n.lua", "raise({})\n");
  EXPECT_NE(run("loadLua", "\"n.lua\"").find("(no error message)"), std::string::npos);
  write("s.lua", "this is not lua\n");
  EXPECT_NE(run("loadLua", "\"s.lua\"").find("s.lua:1:"), std::string::npos);

  // Lua code sees the engine's commands, "error" and "print" included.
  write("r.lua", "error('reported')\n");
  EXPECT_NE(run("loadLua", "\"r.lua\"").find("reported\n\tr.lua:1: main"), std::string::npos);

  // A command failing inside Lua names the Lua stack: "2：" + command + message + levels.
  write("k.lua", "function g()\n  confirm()\nend\ng()\n");
  std::string located = run("loadLua", "\"k.lua\"");
  EXPECT_NE(located.find("confirm"), std::string::npos) << located;
  EXPECT_NE(located.find("\n\tk.lua:2: g"), std::string::npos) << located;
  EXPECT_NE(located.find("\n\tk.lua:4: main"), std::string::npos) << located;
}

TEST_F(LuaHostTest, MissingFileStillCreatesTheState) {
  EXPECT_NE(run("loadLua", "\"missing.lua\""), "");
  EXPECT_NE(luaState(), nullptr);
}

TEST_F(LuaHostTest, NoShellAndNoNativeLoading) {
  write("u.lua",
        "function probe() return tostring(os.execute) .. tostring(io.popen) .. "
        "tostring(package.loadlib) .. tostring(package.searchers[3]) end\n");
  run("loadLua", "\"u.lua\"");
  run("funcLua", "probe, 2");
  call("probe", "$1");
  EXPECT_EQ(variables().numberedString(1), "nilnilnilnil");
}

// Lua 5.2 runs a precompiled chunk unverified; every loader takes source text only.
TEST_F(LuaHostTest, PrecompiledChunksAreRefusedByEveryLoader) {
  constexpr const char* kSource = "ran = true";
  const std::string binary = precompiled(kSource);
  ASSERT_EQ(binary.substr(0, 4), LUA_SIGNATURE);
  const std::string refused = "precompiled Lua is not loaded";
  write("probe.lua", "path = [[" + (gameFolder_ / "chunk.lua").string() + "]]\n" + R"(
package.path = path:gsub('chunk.lua$', '?.lua')
function probe(expression)
  ran, package.loaded.chunk = nil, nil
  local chunk = assert(io.open(path, 'rb')):read('*a')
  local function reader() local c = chunk; chunk = nil; return c end
  local r = {assert(load('local chunk, reader = ...; return ' .. expression))(chunk, reader)}
  if type(r[1]) == 'function' then r[1]() end
  return tostring(ran) .. ' ' .. tostring(r[2])
end
)");
  ASSERT_EQ(run("loadLua", "\"probe.lua\""), "");
  run("funcLua", "probe, 2");
  const std::string kLoaders[] = {
      "load(chunk)",
      "loadstring(chunk)",
      "load(reader)",
      "load(chunk, 'chunk', 'b')",
      "loadfile(path)",
      "pcall(dofile, path)",
      "pcall(require, 'chunk')",
  };
  for (const std::string& expression : kLoaders) {
    for (bool isBinary : {false, true}) {
      write("chunk.lua", isBinary ? binary : kSource);
      EXPECT_EQ(call("probe", "\"" + expression + "\", $1"), "") << expression;
      const std::string& outcome = variables().numberedString(1);
      if (isBinary) {
        EXPECT_TRUE(outcome.starts_with("nil ") && outcome.find(refused) != std::string::npos)
            << expression << ": " << outcome;
      } else {
        EXPECT_TRUE(outcome.starts_with("true ")) << expression << ": " << outcome;
      }
    }
  }

  // The engine's own loadLua says which file it refused.
  write("chunk.lua", binary);
  const std::string box = run("loadLua", "\"chunk.lua\"");
  EXPECT_NE(box.find("chunk.lua: " + refused), std::string::npos) << box;
  run("funcLua", "ranProbe, 2");
  write("ran.lua", "function ranProbe() return tostring(ran) end\n");
  run("loadLua", "\"ran.lua\"");
  call("ranProbe", "$1");
  EXPECT_EQ(variables().numberedString(1), "nil");
}

TEST_F(LuaHostTest, EndFromLuaStopsTheScriptAndTheEngine) {
  write("q.lua", "end_reached = 0\n_G['end']()\nend_reached = 1\n");
  std::string box = run("loadLua", "\"q.lua\"");
  EXPECT_EQ(core::quitRequest, 1);
  run("funcLua", "probe2, 1");
  write("p.lua", "function probe2() return end_reached end\n");
  run("loadLua", "\"p.lua\"");
  call("probe2", "%1");
  EXPECT_EQ(variables().numberedInt(1), 0);
}

}  // namespace
}  // namespace tsumugi::script
