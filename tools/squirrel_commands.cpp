// tsumugi-tool sq: runs a Squirrel script with the standard libraries, the way a game author
// tries a script before putting it in the game. print goes to stdout; errors, with the call
// stack, go to stderr; an uncaught error gives exit code 1.
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "squirrel/machine.h"
#include "tool_command.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

namespace sq = tsumugi::squirrel;

constexpr std::string_view kSqHelp =
    "Usage: tsumugi-tool sq FILE.nut [ARGS...]\n"
    "\n"
    "Compiles and runs the Squirrel script FILE.nut with the standard libraries. The script's\n"
    "`vargv` holds ARGS as strings and `this` is the root table. print() writes to stdout;\n"
    "compile errors and uncaught errors, with the call stack, are written to stderr and make\n"
    "the exit code 1. Integers and floats are 32 bits wide.\n";

void printToStdout(SQVM*, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
}

void printToStderr(SQVM*, const char* fmt, ...) {
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

int runSq(std::span<const std::string> args) {
  if (args.empty()) return usageError("sq", "expected a script file");
  std::ifstream in(args[0], std::ios::binary);
  if (!in) return fail("sq", "cannot open \"" + args[0] + "\"");
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();

  sq::Thread* vm = sq::openMachine(1024);
  vm->ss->printFn = printToStdout;
  vm->ss->errorFn = printToStderr;
  sq::registerStandardLibraries(vm);
  sq::setStandardErrorHandler(vm);
  int code = kExitOk;
  sq::Value main = sq::compileClosure(vm, source, args[0], true);
  if (main.isNull()) {
    code = kExitBadInput;
  } else {
    std::vector<sq::Value> callArgs{vm->rootTable};
    for (size_t i = 1; i < args.size(); ++i) callArgs.push_back(vm->makeString(args[i]));
    try {
      vm->call(main, callArgs.data(), static_cast<int>(callArgs.size()));
    } catch (const sq::ScriptError&) {
      code = kExitBadInput;
    }
  }
  std::fflush(stdout);
  main.setNull();
  sq::closeMachine(vm);
  return code;
}

constexpr ToolCommand kSquirrelCommands[] = {
    {"sq", "run a Squirrel script", kSqHelp, runSq},
};

}  // namespace

std::span<const ToolCommand> squirrelCommands() {
  return kSquirrelCommands;
}

}  // namespace tsumugi::tool
