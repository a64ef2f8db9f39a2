// tsumugi-tool COMMAND [arguments]: finds the command in the table and runs it.
#include <cstdio>
#include <string>
#include <vector>

#include "tool_command.h"
#include "tool_support.h"

namespace {

void printUsage(std::FILE* out) {
  std::fputs(
      "Usage: tsumugi-tool COMMAND [arguments]\n"
      "\n"
      "The author's tool: builds and inspects what the engine reads.\n"
      "\n"
      "Commands:\n",
      out);
  // Names are padded to 10 columns, and a longer name pushes its summary right rather than being
  // cut.
  for (const auto& c : tsumugi::tool::allCommands()) {
    std::fprintf(out, "  %-10.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
  }
  std::fputs(
      "\nRun 'tsumugi-tool COMMAND --help' for a command's arguments, 'tsumugi-tool --version'\n"
      "for the tool's version.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tsumugi::tool;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Usage goes to stderr as a usage error when no arguments are given, and to stdout as success
  // when it is asked for.
  if (args.empty()) {
    printUsage(stderr);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printUsage(stdout);
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::puts("tsumugi-tool 0.1.0");
    return kExitOk;
  }
  // Names are matched exactly in allCommands order, and the first match runs.
  for (const ToolCommand& c : allCommands()) {
    if (c.name != args[0]) continue;
    std::span<const std::string> rest(args.data() + 1, args.size() - 1);
    // A command with empty help gets --help among its own arguments instead, which lets forwarded
    // commands show the engine program's help.
    if (wantsHelp(rest) && !c.help.empty()) {
      std::fwrite(c.help.data(), 1, c.help.size(), stdout);
      return kExitOk;
    }
    // Called only once a command is about to run, after the lookup and the help check.
    reportResourceErrorsOnStderr();
    return c.run(rest);
  }
  std::fprintf(stderr, "tsumugi-tool: unknown command \"%s\" (see tsumugi-tool --help)\n",
               args[0].c_str());
  return kExitUsage;
}
