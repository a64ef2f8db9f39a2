/*
 * Gives tsumugi-tool rows for tone, commands and new whose run replaces this process with
 * tsumugi-tool-engine, passing it the same command name and arguments. The engine program is
 * looked for beside this program's own executable, found through /proc/self/exe. If that link
 * cannot be read, the bare name is used instead; execv does not search PATH, so a bare name
 * resolves against the working folder. Each row has empty help so that main forwards --help as
 * well.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine_commands.h"
#include "tool_support.h"

namespace tsumugi::tool {
namespace {

constexpr const char* kEngineTool = "tsumugi-tool-engine";

// Runs `name` in tsumugi-tool-engine from this program's own folder; returns only on failure.
int runInEngineTool(std::string_view name, std::span<const std::string> args) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path engine =
      ec ? std::filesystem::path(kEngineTool) : self.parent_path() / kEngineTool;
  std::string program = engine.string();
  std::string command(name);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kEngineTool));
  argv.push_back(command.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Flushed first, because execv drops whatever stdio output this process still buffers.
  std::fflush(stdout);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails, and errno then says why.
  return fail(name, "cannot run " + program + " (" + std::strerror(errno) +
                        "); it is installed beside tsumugi-tool");
}

int forwardTone(std::span<const std::string> args) {
  return runInEngineTool("tone", args);
}
int forwardCommands(std::span<const std::string> args) {
  return runInEngineTool("commands", args);
}
int forwardNew(std::span<const std::string> args) {
  return runInEngineTool("new", args);
}

// An empty help text makes main hand --help over as well.
constexpr ToolCommand kTone[] = {{"tone", kToneSummary, {}, forwardTone}};
constexpr ToolCommand kCommands[] = {{"commands", kCommandsSummary, {}, forwardCommands}};
constexpr ToolCommand kNew[] = {{"new", kNewSummary, {}, forwardNew}};

}  // namespace

std::span<const ToolCommand> toneForwarding() {
  return kTone;
}
std::span<const ToolCommand> commandsForwarding() {
  return kCommands;
}
std::span<const ToolCommand> newGameForwarding() {
  return kNew;
}

}  // namespace tsumugi::tool
