#include "script/lua_host.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>
#include <lua5.2/lualib.h>

#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/process_state.h"
#include "platform/termination.h"
#include "platform/text_edge.h"
#include "script/argument_accessors.h"
#include "script/command_binder.h"
#include "script/evaluator.h"
#include "script/script_functions.h"

namespace tsumugi::script {
namespace {

lua_State* state = nullptr;
lua_State* runningThread = nullptr;  // the thread whose command is running, for locations
bool endRequested = false;

lua_State* L(void* ctx) {
  return static_cast<lua_State*>(ctx);
}

// ---------------------------------------------------------------------------------------------
// Accessors

int luaCount(void* ctx) {
  return lua_gettop(L(ctx));
}
int luaAfter(void* ctx, int k) {
  return lua_gettop(L(ctx)) + k;
}
int luaType(void* ctx, int i) {
  return lua_type(L(ctx), i);
}
bool luaAlways(void*, int) {
  return true;
}
double luaNumber(void* ctx, int i) {
  return lua_tonumber(L(ctx), i);
}
int32_t luaInt(void* ctx, int i) {
  return toInt32(luaNumber(ctx, i));
}
uint32_t luaUnsigned(void* ctx, int i) {
  return toUint32(luaNumber(ctx, i));
}
float luaFloat(void* ctx, int i) {
  return static_cast<float>(luaNumber(ctx, i));
}
std::string_view luaText(void* ctx, int i) {
  size_t length = 0;
  const char* text = lua_tolstring(L(ctx), i, &length);
  return text != nullptr ? std::string_view(text, length) : std::string_view();
}
void luaDrop(void* ctx) {
  if (lua_gettop(L(ctx)) > 0) lua_pop(L(ctx), 1);
}
void luaOutInt(void* ctx, int, int32_t value) {
  lua_pushinteger(L(ctx), value);
}
void luaOutText(void* ctx, int, std::string_view value) {
  lua_pushlstring(L(ctx), value.data(), value.size());
}
void luaOutNil(void* ctx) {
  lua_pushnil(L(ctx));
}
void luaBeginList(void* ctx) {
  lua_newtable(L(ctx));
}
void luaStoreElement(void* ctx, int k) {
  lua_rawseti(L(ctx), -2, k);
}
void luaNothing(void*) {}
void luaEndProgram(void*) {
  // The Lua error itself is raised by the entry function once the command has returned, so
  // that no C++ frame is unwound by Lua's longjmp.
  core::quitRequest = 1;
  endRequested = true;
}

const ArgumentAccessors kLuaAccessors = {
    luaCount,     luaAfter,        luaType,    luaAlways,     luaAlways,   luaInt,      luaUnsigned,
    luaFloat,     luaNumber,       luaText,    luaDrop,       luaOutInt,   luaOutText,  luaOutNil,
    luaBeginList, luaStoreElement, luaNothing, luaEndProgram, LUA_TNUMBER, LUA_TSTRING,
};

// While Lua code runs: the Lua accessors and a fresh value level (the shared call guard), and
// the running thread for error locations. Its destructor puts all of it back; a guard around
// a protected call also mends what a Lua error skipped when it jumped over inner guards.
class LuaRunScope {
 public:
  explicit LuaRunScope(lua_State* thread)
      : call_(Language::Lua, kLuaAccessors, thread), savedThread_(runningThread) {
    runningThread = thread;
  }
  ~LuaRunScope() { runningThread = savedThread_; }
  LuaRunScope(const LuaRunScope&) = delete;
  LuaRunScope& operator=(const LuaRunScope&) = delete;

 private:
  CallScope call_;
  lua_State* savedThread_;
};

// ---------------------------------------------------------------------------------------------
// Commands as Lua functions

[[gnu::noinline]] int runCommand(lua_State* thread, const CommandRow& command) {
  core::setCurrentCommandName(command.name);
  const int before = lua_gettop(thread);
  {
    LuaRunScope scope(thread);
    Args a(kLuaAccessors, thread);
    command.core(a);
  }
  return lua_gettop(thread) - before;
}

int commandEntry(lua_State* thread) {
  const auto* command = static_cast<const CommandRow*>(lua_touserdata(thread, lua_upvalueindex(1)));
  int results = runCommand(thread, *command);
  if (endRequested) {
    endRequested = false;
    return luaL_error(thread, "end");
  }
  return results < 0 ? 0 : results;
}

// ---------------------------------------------------------------------------------------------
// Errors

// Adds a traceback to a string error; other error objects become their __tostring text.
int messageHandler(lua_State* thread) {
  const char* message = lua_tostring(thread, 1);
  if (message != nullptr) {
    luaL_traceback(thread, thread, message, 1);
    return 1;
  }
  if (luaL_callmeta(thread, 1, "__tostring") && lua_type(thread, -1) == LUA_TSTRING) return 1;
  lua_pushliteral(thread, "(no error message)");
  return 1;
}

// A termination signal stops Lua code that never returns to the engine. The count hook looks
// every few thousand instructions; once the signal came it raises, and from then on raises at
// every instruction of that thread, so that no pcall keeps a loop going. New coroutines
// inherit the hook of the thread that makes them.
constexpr int kInstructionsBetweenChecks = 4096;

void stopOnTermination(lua_State* thread, lua_Debug*) {
  if (!platform::terminationRequested()) return;
  core::quitRequest = 1;
  lua_sethook(thread, stopOnTermination, LUA_MASKCOUNT, 1);
  luaL_error(thread, "interrupted");
}

// Reports the error value on the top of the stack, pops it and collects garbage. A run cut
// short by a termination signal is not a script error and is not reported.
void reportFailure(lua_State* thread) {
  if (platform::terminationRequested()) {
    lua_pop(thread, 1);
    return;
  }
  size_t length = 0;
  const char* text = lua_tolstring(thread, -1, &length);
  std::string message =
      text != nullptr ? std::string(text, length) : std::string("(error object is not a string)");
  lua_pop(thread, 1);
  {
    LuaRunScope scope(thread);
    core::errorc(message, 1);
  }
  lua_gc(thread, LUA_GCCOLLECT, 0);
}

std::string describeLuaError(std::string_view message) {
  std::string text = "2\x81\x46";
  text += core::currentCommandName();
  text += ' ';
  text += message;
  lua_State* thread = runningThread != nullptr ? runningThread : state;
  if (thread == nullptr) return text;
  const std::string folder = platform::utf8ToEngine(core::programFolder.string());
  lua_Debug ar;
  for (int level = 1; lua_getstack(thread, level, &ar) != 0; ++level) {
    lua_getinfo(thread, "nSl", &ar);
    std::string_view source = ar.source != nullptr ? ar.source : "?";
    if (source.starts_with('@')) source.remove_prefix(1);
    if (!folder.empty() && source.starts_with(folder)) {
      source.remove_prefix(folder.size());
      if (source.starts_with('/')) source.remove_prefix(1);
    }
    text += "\n\t";
    text += source;
    text += ':';
    text += std::to_string(ar.currentline);
    text += ": ";
    text += ar.name != nullptr ? ar.name : "main";
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// The state

void removeGlobalField(lua_State* s, const char* table, const char* field) {
  lua_getglobal(s, table);
  if (lua_istable(s, -1)) {
    lua_pushnil(s);
    lua_setfield(s, -2, field);
  }
  lua_pop(s, 1);
}

// No script runs a shell, and native code comes only through "loadLibrary" from the plugin
// folder: the shell functions, package.loadlib and the C-module searchers are removed.
void removeUnsafeFunctions(lua_State* s) {
  removeGlobalField(s, "os", "execute");
  removeGlobalField(s, "io", "popen");
  removeGlobalField(s, "package", "loadlib");
  lua_getglobal(s, "package");
  if (lua_istable(s, -1)) {
    lua_pushliteral(s, "");
    lua_setfield(s, -2, "cpath");
    lua_getfield(s, -1, "searchers");
    if (lua_istable(s, -1)) {
      lua_pushnil(s);
      lua_rawseti(s, -2, 4);
      lua_pushnil(s);
      lua_rawseti(s, -2, 3);
    }
    lua_pop(s, 1);
  }
  lua_pop(s, 1);
}

// Lua 5.2 does not verify precompiled chunks: a damaged or crafted one reads and writes any
// memory. Every way in (loadLua, load, loadstring, loadfile, dofile, require) loads source text
// only, and the refusal says why.
constexpr char kTextOnly[] = "t";
constexpr char kLuaBinaryRefusal[] = "attempt to load a binary chunk (mode is 't')";
constexpr char kPrecompiledRefused[] =
    "precompiled Lua is not loaded: only Lua source text is accepted";

// Replaces Lua's own refusal of a binary chunk at `index` with the engine's message, after
// the file name when one is given.
void explainRefusal(lua_State* s, int index, const char* file = nullptr) {
  index = lua_absindex(s, index);
  if (lua_type(s, index) != LUA_TSTRING) return;
  if (std::strcmp(lua_tostring(s, index), kLuaBinaryRefusal) != 0) return;
  if (file != nullptr) {
    lua_pushfstring(s, "%s: %s", file, kPrecompiledRefused);
  } else {
    lua_pushstring(s, kPrecompiledRefused);
  }
  lua_replace(s, index);
}

// load(chunk, name, mode, env) and loadfile(file, mode, env): the library function (upvalue 1)
// called with its mode argument (position in upvalue 2) set to text only. A missing env stays
// missing, as the library tells "no env" from nil.
int loadTextOnly(lua_State* s) {
  const int modeIndex = static_cast<int>(lua_tointeger(s, lua_upvalueindex(2)));
  if (lua_gettop(s) < modeIndex) lua_settop(s, modeIndex);
  lua_pushstring(s, kTextOnly);
  lua_replace(s, modeIndex);
  lua_pushvalue(s, lua_upvalueindex(1));
  lua_insert(s, 1);
  lua_call(s, lua_gettop(s) - 1, LUA_MULTRET);
  if (lua_gettop(s) == 2 && lua_isnil(s, 1)) explainRefusal(s, 2);
  return lua_gettop(s);
}

int dofileResults(lua_State* s) {
  return lua_gettop(s) - 1;
}

int dofileTextOnly(lua_State* s) {
  const char* file = luaL_optstring(s, 1, nullptr);
  lua_settop(s, 1);
  if (luaL_loadfilex(s, file, kTextOnly) != LUA_OK) {
    explainRefusal(s, -1);
    return lua_error(s);
  }
  lua_callk(s, 0, LUA_MULTRET, 0, dofileResults);
  return dofileResults(s);
}

// require's searcher of Lua files: package.searchpath (upvalue 2) over package.path of the
// package table (upvalue 1), then the file loaded as text.
int searchLuaSourceModule(lua_State* s) {
  const char* name = luaL_checkstring(s, 1);
  lua_settop(s, 1);
  lua_pushvalue(s, lua_upvalueindex(2));
  lua_pushvalue(s, 1);
  lua_getfield(s, lua_upvalueindex(1), "path");
  if (lua_type(s, -1) != LUA_TSTRING) return luaL_error(s, "'package.path' must be a string");
  lua_call(s, 2, 2);
  if (lua_isnil(s, 2)) return 1;  // the places it looked in
  lua_settop(s, 2);
  const char* file = lua_tostring(s, 2);
  if (luaL_loadfilex(s, file, kTextOnly) != LUA_OK) {
    explainRefusal(s, -1);
    return luaL_error(s, "error loading module '%s' from file '%s':\n\t%s", name, file,
                      lua_tostring(s, -1));
  }
  lua_insert(s, 2);
  return 2;  // the chunk and its file name
}

void wrapLoader(lua_State* s, const char* name, int modeIndex) {
  lua_getglobal(s, name);
  if (!lua_isfunction(s, -1)) {
    lua_pop(s, 1);
    return;
  }
  lua_pushinteger(s, modeIndex);
  lua_pushcclosure(s, loadTextOnly, 2);
  lua_setglobal(s, name);
}

void loadSourceTextOnly(lua_State* s) {
  wrapLoader(s, "load", 3);
  wrapLoader(s, "loadstring", 3);
  wrapLoader(s, "loadfile", 2);
  lua_pushcfunction(s, dofileTextOnly);
  lua_setglobal(s, "dofile");
  lua_getglobal(s, "package");
  if (lua_istable(s, -1)) {
    lua_getfield(s, -1, "searchers");
    lua_getfield(s, -2, "searchpath");
    if (lua_istable(s, -2) && lua_isfunction(s, -1)) {
      lua_pushvalue(s, -3);
      lua_insert(s, -2);
      lua_pushcclosure(s, searchLuaSourceModule, 2);
      lua_rawseti(s, -2, 2);
    } else {
      lua_pop(s, 1);
    }
    lua_pop(s, 1);
  }
  lua_pop(s, 1);
}

class LuaHost final : public ScriptHost {
 public:
  bool callFunction(std::string_view name, std::span<const ScriptValue> arguments, int resultKind,
                    ScriptValue& result) override {
    if (!ensureLuaState()) return false;
    lua_State* s = state;
    const int base = lua_gettop(s);
    lua_pushcfunction(s, messageHandler);
    std::string global(name);
    lua_getglobal(s, global.c_str());
    for (const ScriptValue& v : arguments) {
      if (v.kind == kNumber) {
        lua_pushnumber(s, v.number);
      } else {
        lua_pushlstring(s, v.text.data(), v.text.size());
      }
    }
    int rc;
    {
      LuaRunScope scope(s);
      rc = lua_pcall(s, static_cast<int>(arguments.size()), resultKind != kResultNone ? 1 : 0,
                     base + 1);
    }
    if (rc != LUA_OK) {
      reportFailure(s);
      lua_settop(s, base);
      return false;
    }
    if (resultKind == kResultInt) {
      result = ScriptValue::ofNumber(static_cast<double>(toInt32(lua_tonumber(s, -1))));
    } else if (resultKind == kResultString) {
      size_t length = 0;
      const char* text = lua_tolstring(s, -1, &length);
      result = ScriptValue::ofText(text != nullptr ? std::string(text, length) : std::string());
    }
    lua_settop(s, base);
    return true;
  }
};

LuaHost luaHost;

constexpr auto kLuaCommands =
    ForeignLanguageCommands<Language::Lua, loadLuaFile>::rows("loadLua", "funcLua", "execLua");

}  // namespace

lua_State* luaState() {
  return state;
}

void getVMLua(lua_State** out) {
  if (out != nullptr) *out = state;
}

const ArgumentAccessors& luaAccessors() {
  return kLuaAccessors;
}

bool ensureLuaState() {
  if (state != nullptr) return true;
  lua_State* s = luaL_newstate();
  if (s == nullptr) {
    core::errorc("luaL_newstate", 1);
    return false;
  }
  luaL_openlibs(s);
  lua_sethook(s, stopOnTermination, LUA_MASKCOUNT, kInstructionsBetweenChecks);
  removeUnsafeFunctions(s);
  loadSourceTextOnly(s);
  // The rows are static: each closure keeps its row's address.
  forEachForeignCommand([s](const CommandRow& row) {
    lua_pushlightuserdata(s, const_cast<CommandRow*>(&row));
    lua_pushcclosure(s, commandEntry, 1);
    lua_setglobal(s, std::string(row.name).c_str());
  });
  state = s;
  core::setForeignErrorDescriber(Language::Lua, describeLuaError);
  return true;
}

bool loadLuaFile(std::string_view file) {
  if (!ensureLuaState()) return false;
  const std::optional<std::string> text = loadForeignScriptText(file);
  if (!text) return false;
  lua_State* s = state;
  const int base = lua_gettop(s);
  const std::string chunkName = "@" + std::string(file);
  if (luaL_loadbufferx(s, text->data(), text->size(), chunkName.c_str(), kTextOnly) != LUA_OK) {
    explainRefusal(s, -1, std::string(file).c_str());
    reportFailure(s);
    lua_settop(s, base);
    return false;
  }
  lua_pushcfunction(s, messageHandler);
  lua_insert(s, -2);
  int rc;
  {
    LuaRunScope scope(s);
    rc = lua_pcall(s, 0, 0, base + 1);
  }
  if (rc != LUA_OK) {
    reportFailure(s);
    lua_settop(s, base);
    return false;
  }
  lua_settop(s, base);
  return true;
}

std::span<const CommandRow> luaCommands() {
  return kLuaCommands;
}

void registerLuaHost() {
  registerScriptHost(Language::Lua, &luaHost);
}

void resetLuaHost() {
  if (state != nullptr) lua_close(state);
  state = nullptr;
  runningThread = nullptr;
  endRequested = false;
  core::setForeignErrorDescriber(Language::Lua, nullptr);
}

}  // namespace tsumugi::script
