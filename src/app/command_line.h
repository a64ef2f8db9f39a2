// The command line: `tsumugi [options] [GAME_DIR] [game arguments…]`.
// Options come before GAME_DIR ("--" ends them); everything after GAME_DIR is kept for the
// script's getArg. The argument "LC=0", byte for byte and anywhere (the program name too),
// selects the English interface, the English script archives and the "saveE" folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tsumugi::app {

struct CommandLine {
  std::filesystem::path gameDir = ".";
  bool english = false;  // "LC=0" seen
  bool headless = false;
  bool fixedClock = false;
  bool help = false;
  bool version = false;
  bool titleGiven = false;
  std::string title;                   // UTF-8, as typed
  std::string audioCapture;            // --audio-capture FILE.wav (empty: none)
  std::filesystem::path inputFile;     // --input: scripted input events
  std::filesystem::path recordFile;    // --record: where to write this session's input
  std::vector<std::string> arguments;  // argument 0 is the program, then game arguments
};

Result<CommandLine> parseCommandLine(const std::vector<std::string>& argv);

std::string usageText();

// The game folder a path on the command line stands for, as a file manager hands over a game
// opened by a double click: a file stands for its folder, and a folder without a script
// archive (scripC.dat, scriptE.dat) for the nearest folder above it that has one. When no
// folder above has one, the folder itself; a path that does not exist comes back unchanged.
std::filesystem::path findGameFolder(const std::filesystem::path& given);

}  // namespace tsumugi::app
