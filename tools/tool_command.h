// The author's tool is a table of subcommands. Each command family (archives, hashes, and later
// scripts and images) lives in its own file and hands its rows to the one list in
// command_list.cpp; main.cpp only dispatches. A command prints its own errors and returns the
// process exit code: 0 done, 1 bad or damaged input, 2 a bad command line. Single-threaded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::tool {

struct ToolCommand {
  std::string_view name;
  std::string_view summary;  // one line for the command list
  std::string_view help;     // the whole --help text
  int (*run)(std::span<const std::string> args);
};

// The families.
std::span<const ToolCommand> archiveCommands();
std::span<const ToolCommand> hashCommands();
std::span<const ToolCommand> scriptCommands();
std::span<const ToolCommand> imageCommands();
std::span<const ToolCommand> movieCommands();
std::span<const ToolCommand> soundCommands();
std::span<const ToolCommand> squirrelCommands();
std::span<const ToolCommand> saveCommands();
std::span<const ToolCommand> commandTableCommands();
std::span<const ToolCommand> newGameCommands();

// `info` on a movie: whether the first bytes are a movie's, and its description.
bool isMovieFile(std::span<const uint8_t> head);
int printMovieInfo(const std::string& path, std::vector<uint8_t> bytes);

// Every command, in the order `tsumugi-tool --help` lists them.
std::vector<ToolCommand> allCommands();

}  // namespace tsumugi::tool
