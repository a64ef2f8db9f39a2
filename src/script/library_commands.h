// The rows of the system command library, one family each: numbers, strings (with kana),
// regular expressions, paths, data files and file operations, file lists, local time, the
// text buffer, the game's name and arguments, and the two commands that only
// record their names. The rows say which languages get them: the forms only Lua and Squirrel
// get ("getFileList", "getFolderList") and the commands only the own language gets are marked.
// Main thread.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::script {

std::span<const CommandRow> numberCommands();      // itos16, stoi16, rand
std::span<const CommandRow> stringCommands();      // count, len, mid, upper, lower, kana, ...
std::span<const CommandRow> regexpCommands();      // the regexp_ commands
std::span<const CommandRow> pathCommands();        // the parts of a path
std::span<const CommandRow> fileCommands();        // data files and file operations
std::span<const CommandRow> fileListCommands();    // setFileList, getFileList, getFolderList
std::span<const CommandRow> localTimeCommands();   // getLocalTime, getLocalTime2, getWeek
std::span<const CommandRow> textBufferCommands();  // loadText .. clearText
std::span<const CommandRow> gameCommands();        // getGameName, getArg
// setPosition and systemMessage: accepted, and only their names recorded.
std::span<const CommandRow> inertCommands();

// The last path parsed by a path command (tests), and its reset to none.
struct PathParts;
const PathParts& lastParsedPath();
void resetLastParsedPath();

}  // namespace tsumugi::script
