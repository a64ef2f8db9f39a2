// tsumugi-tool sq: runs a Squirrel script (source or compiled) with the standard libraries, the
// way a game author tries a script before putting it in the game, or compiles one to a file
// with -o. print goes to stdout; errors, with the call stack, go to stderr; an uncaught error
// or running out of memory gives exit code 1.
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <new>
#include <sstream>

#include "squirrel/bytecode.h"
#include "squirrel/machine.h"
#include "tool_command.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

namespace sq = tsumugi::squirrel;

constexpr std::string_view kSqHelp =
    "Usage: tsumugi-tool sq FILE [ARGS...]\n"
    "       tsumugi-tool sq -o OUT.cnut FILE.nut\n"
    "\n"
    "Runs the Squirrel script FILE with the standard libraries: source text, or a compiled\n"
    "file as writeclosuretofile() or -o writes it. The script's `vargv` holds ARGS as strings\n"
    "and `this` is the root table. print() writes to stdout; compile errors and uncaught\n"
    "errors, with the call stack, are written to stderr and make the exit code 1; a script\n"
    "that fills the memory ends with \"out of memory\" and exit code 1. Integers and floats\n"
    "are 32 bits wide.\n"
    "With -o, compiles FILE.nut into the compiled file OUT.cnut and runs nothing.\n";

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

// Compiles the script and runs it (or writes it compiled to `output`); returns the exit code.
int compileAndRun(sq::Thread* vm, const std::string& source, std::span<const std::string> args,
                  const std::string& output) {
  const bool compiled = source.size() >= 2 && static_cast<unsigned char>(source[0]) == 0xFA &&
                        static_cast<unsigned char>(source[1]) == 0xFA;
  sq::Value main;
  if (compiled) {
    std::string error;
    main = sq::readBytecode(*vm->ss, std::string_view(source).substr(2), error);
    if (main.isNull()) return fail("sq", args[0] + ": " + error);
  } else {
    main = sq::compileClosure(vm, source, args[0], true);
    if (main.isNull()) return kExitBadInput;  // reported by the machine
  }
  if (!output.empty()) {
    std::string bytes("\xFA\xFA");
    std::string body;
    std::string error;
    if (!sq::writeBytecode(*main.closure(), body, error)) return fail("sq", error);
    bytes += body;
    std::ofstream out(output, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return fail("sq", "cannot write \"" + output + "\"");
    return kExitOk;
  }
  std::vector<sq::Value> callArgs{vm->rootTable};
  for (size_t i = 1; i < args.size(); ++i) callArgs.push_back(vm->makeString(args[i]));
  try {
    vm->call(main, callArgs.data(), static_cast<int>(callArgs.size()));
  } catch (const sq::ScriptError&) {
    return kExitBadInput;
  }
  return kExitOk;
}

int runSq(std::span<const std::string> args) {
  std::string output;
  if (!args.empty() && args[0] == "-o") {
    if (args.size() != 3) return usageError("sq", "-o takes an output file and one script");
    output = args[1];
    args = args.subspan(2);
  }
  if (args.empty()) return usageError("sq", "expected a script file");
  std::ifstream in(args[0], std::ios::binary);
  if (!in) return fail("sq", "cannot open \"" + args[0] + "\"");
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();

  sq::Thread* vm = sq::openMachine(1024);
  vm->ss->printFn = printToStdout;
  vm->ss->errorFn = printToStderr;
  sq::registerStandardLibraries(vm);
  sq::setStandardErrorHandler(vm);
  int code;
  try {
    code = compileAndRun(vm, source, args, output);
  } catch (const std::bad_alloc&) {
    // The script's data still fills memory: the message is written without making any more,
    // and closing the machine makes none either.
    std::fflush(stdout);
    std::fputs("tsumugi-tool sq: out of memory\n", stderr);
    code = kExitBadInput;
  }
  std::fflush(stdout);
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
