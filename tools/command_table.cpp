// tsumugi-tool commands: the engine's command table as the engine builds it, one line per row,
// for authors looking a command up and for newcomers looking for the family that owns it.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/command_families.h"
#include "core/source_place.h"
#include "engine_commands.h"
#include "tool_command.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

constexpr std::string_view kCommandsHelp =
    "Usage: tsumugi-tool commands [--where]\n"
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
    "A name listed twice has one form for the own language and another for Lua and Squirrel.\n"
    "\n"
    "With --where, each line is instead\n"
    "  NAME  FILE:LINE\n"
    "the place in the engine's source tree (FILE relative to it) of the row that binds the\n"
    "command; the row names the function that runs it.\n";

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

// A row's place in the source tree. The compiler records a source path as it was given: absolute,
// or relative to the build folder, where the build runs it (ccache makes paths under its base
// folder relative, ../../src/... for build/release).
std::string placeOf(const core::SourcePlace& where) {
  namespace fs = std::filesystem;
  fs::path file = where.file;
  if (file.is_relative()) file = fs::path(TSUMUGI_BINARY_DIR) / file;
  file = file.lexically_normal();
  const fs::path inTree = file.lexically_relative(fs::path(TSUMUGI_SOURCE_DIR).lexically_normal());
  if (!inTree.empty() && *inTree.begin() != "..") file = inTree;
  return file.generic_string() + ":" + std::to_string(where.line);
}

// Pads `text` to `width` columns, with at least two blanks after it: fields are told apart by
// runs of two blanks (a signature holds single ones).
std::string column(std::string_view text, size_t width) {
  std::string out(text);
  out.append(out.size() + 2 <= width ? width - out.size() : 2, ' ');
  return out;
}

int runCommands(std::span<const std::string> args) {
  auto parsed = parseArguments(args, {}, {"--where"});
  if (!parsed) return usageError("commands", parsed.error());
  if (!parsed->positional.empty()) return usageError("commands", "expected no arguments");
  const bool where = parsed->option("--where").has_value();
  for (const script::CommandFamily& family : app::commandFamilies()) {
    for (const script::CommandRow& row : family.rows()) {
      std::string line;
      if (where) {
        line = column(row.name, 24) + placeOf(row.where);
      } else {
        line = column(row.name, 24) + column(family.name, 16) +
               column(row.signature.empty() ? "-" : row.signature, 52) + languagesOf(row);
        if (row.effectPending) line += "  no effect yet";
      }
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
