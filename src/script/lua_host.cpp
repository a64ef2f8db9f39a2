#include "script/lua_host.h"

#include <lua5.2/lauxlib.h>
#include <lua5.2/lua.h>
#include <lua5.2/lualib.h>

#include <string>

#include "core/errors.h"
#include "core/process_state.h"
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

// Reports the error value on the top of the stack, pops it and collects garbage.
void reportFailure(lua_State* thread) {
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
  removeUnsafeFunctions(s);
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
  if (luaL_loadbuffer(s, text->data(), text->size(), chunkName.c_str()) != LUA_OK) {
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
