// The frame that the Lua and Squirrel hosts share: the hosts themselves (behind ScriptHost),
// the script-function table that "funcLua"/"funcSqu" fill and the interpreter calls through,
// the "execLua"/"execSqu" bodies, the three commands each language adds (one template over the
// language) and the loading of a foreign script file's text. The commands a foreign language sees
// are the rows of the command table that serve it (forEachForeignCommand, command_registry.h). A
// host plugs in by implementing ScriptHost and registering it; it binds each row's core through its
// own accessors and never touches the command rows. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "script/argument_accessors.h"
#include "script/command_binder.h"
#include "script/command_registry.h"
#include "script/script_value.h"

namespace tsumugi::script {

// Result kinds of a bound function.
inline constexpr int kResultNone = 0;
inline constexpr int kResultInt = 1;
inline constexpr int kResultString = 2;

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // Calls the global function `name` with the values (numbers and strings only). With
  // resultKind 1 or 2 the function's result is stored into `result` (kind 1 an integer as a
  // number, kind 2 a string). Reports its own failures and returns false.
  virtual bool callFunction(std::string_view name, std::span<const ScriptValue> arguments,
                            int resultKind, ScriptValue& result) = 0;
};

// The host of Lua or Squirrel; null when that language is not built in.
void registerScriptHost(Language language, ScriptHost* host);
ScriptHost* scriptHost(Language language);

// Own-language body of "funcLua"/"funcSqu": name, result kind.
void bindScriptFunction(Language language, OwnCall& call);
// Statement dispatch: runs the bound function of that name hash with the statement's argument
// text; false when no function is bound to the name.
bool callBoundScriptFunction(uint32_t nameHash, std::string_view argumentText);
// Foreign-language body of "execLua"/"execSqu": function name, argument text (own-language
// expressions), result kind; returns the result.
void execScriptFunction(Language language, std::string_view name, OutValue& result,
                        std::optional<std::string_view> argumentText,
                        std::optional<int32_t> resultKind);

// A foreign script file from the resources as its compiler reads it: cut into lines the way
// own-language scripts are cut (a line feed after a lead byte belongs to its character; a last
// line of one byte is dropped) and joined with line feeds. Nothing when the file cannot be
// loaded (the loader reports it).
std::optional<std::string> loadForeignScriptText(std::string_view file);

// The three commands each foreign language adds to the table: "load…" (runs a file through the
// host's loader), "func…" (binds a function for the own language) and "exec…" (calls one from
// the other foreign language). They differ only by the language and its loader.
template <Language kLanguage, bool (*kLoadFile)(std::string_view)>
struct ForeignLanguageCommands {
  static void load(std::string_view file) { kLoadFile(file); }
  static void bind(OwnCall& call) { bindScriptFunction(kLanguage, call); }
  static void exec(std::string_view name, OutValue& result,
                   std::optional<std::string_view> argumentText,
                   std::optional<int32_t> resultKind) {
    execScriptFunction(kLanguage, name, result, argumentText, resultKind);
  }

  // The rows carry the place of the host that lists them.
  static consteval std::array<CommandRow, 3> rows(
      std::string_view loadName, std::string_view funcName, std::string_view execName,
      core::SourcePlace where = core::SourcePlace::current()) {
    return {command<load>(loadName, kAllLanguages, where),
            ownTextRow(funcName, bind, "name, result kind", where),
            command<exec>(execName, kForeignLanguages, where)};
  }
};

void resetScriptFunctions();

}  // namespace tsumugi::script
