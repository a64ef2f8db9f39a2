/*
 * A fixed table of named reset functions is handed out as a span, and its entries run in table
 * order. Several entries are lambdas that clear a container or replace the text buffer with a
 * fresh one.
 */
#include "script/script_resets.h"

#include "script/command_registry.h"
#include "script/evaluator.h"
#include "script/file_list.h"
#include "script/interpreter.h"
#include "script/library_commands.h"
#include "script/lua_host.h"
#include "script/script_files.h"
#include "script/script_functions.h"
#include "script/script_random.h"
#include "script/squirrel_host.h"
#include "script/text_buffer.h"
#include "script/user_commands.h"
#include "script/variables.h"

namespace tsumugi::script {
namespace {

// Entries run top to bottom. The Squirrel host, whose closures hold row addresses, is closed
// before the command table is reset.
constexpr core::ModuleReset kScriptResets[] = {
    {"interpreter", resetInterpreter},
    {"user commands", resetUserCommands},
    {"variables", [] { variables().clear(); }},
    {"expression cache", clearExpressionCache},
    {"script files", resetScriptFiles},
    {"Lua host", resetLuaHost},
    {"Squirrel host", resetSquirrelHost},
    {"script functions", resetScriptFunctions},
    {"text buffer", [] { textBuffer() = TextBuffer(); }},
    {"file list", [] { fileList().clear(); }},
    {"random generator", resetRandom},
    {"last path", resetLastParsedPath},
    {"command table", resetCommandRegistry},
};

}  // namespace

std::span<const core::ModuleReset> scriptResets() {
  return kScriptResets;
}

}  // namespace tsumugi::script
