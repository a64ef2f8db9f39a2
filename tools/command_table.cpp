// tsumugi-tool commands: the engine's command table as the engine builds it, one line per row,
// for authors looking a command up and for newcomers looking for the family that owns it.
#include <cstdio>
#include <string>

#include "app/command_families.h"
#include "engine_commands.h"
#include "tool_command.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

constexpr std::string_view kCommandsHelp =
    "Usage: tsumugi-tool commands\n"
    "\n"
    "Lists every script command of the engine, one line each, in registration order:\n"
    "  NAME  FAMILY  SIGNATURE  LANGUAGES  [no effect yet]\n"
    "with the fields apart by at least two blanks.\n"
    "FAMILY is the part of the engine that owns the command. SIGNATURE lists the arguments in\n"
    "the engine's own language: int, uint, number, text, value (a number or a text), out int /\n"
    "out text / out value (a variable that receives a result; Lua and Squirrel get it as a\n"
    "returned value instead), inout text (a string variable changed in place), [optional],\n"
    "and ... for any number more. Commands that parse their own arguments (control flow,\n"
    "declarations) describe them in words. LANGUAGES names the script languages that have\n"
    "the command: own, lua, squirrel. \"no effect yet\" marks a command that stores its value\n"
    "while the part of the engine that would use it is not built.\n"
    "A name listed twice has one form for the own language and another for Lua and Squirrel.\n";

std::string languagesOf(const script::CommandRow& row) {
  std::string out;
  auto add = [&](std::string_view name) {
    if (!out.empty()) out += ' ';
    out += name;
  };
  if (row.servesOwn()) add("own");
  if ((row.languages & script::kLuaLanguage) != 0 && row.servesForeign()) add("lua");
  if ((row.languages & script::kSquirrelLanguage) != 0 && row.servesForeign()) add("squirrel");
  return out;
}

// Pads `text` to `width` columns, with at least two blanks after it: fields are told apart by
// runs of two blanks (a signature holds single ones).
std::string column(std::string_view text, size_t width) {
  std::string out(text);
  out.append(out.size() + 2 <= width ? width - out.size() : 2, ' ');
  return out;
}

int runCommands(std::span<const std::string> args) {
  auto parsed = parseArguments(args, {});
  if (!parsed) return usageError("commands", parsed.error());
  if (!parsed->positional.empty()) return usageError("commands", "expected no arguments");
  for (const script::CommandFamily& family : app::commandFamilies()) {
    for (const script::CommandRow& row : family.rows()) {
      std::string line = column(row.name, 24) + column(family.name, 16) +
                         column(row.signature.empty() ? "-" : row.signature, 52) + languagesOf(row);
      if (row.effectPending) line += "  no effect yet";
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
  }
  return kExitOk;
}

constexpr ToolCommand kCommandTableCommands[] = {
    {"commands", kCommandsSummary, kCommandsHelp, runCommands},
};

}  // namespace

std::span<const ToolCommand> commandTableCommands() {
  return kCommandTableCommands;
}

}  // namespace tsumugi::tool
