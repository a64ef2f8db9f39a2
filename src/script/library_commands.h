// The rows of the system command library: string and number functions, kana, regular
// expressions, local time, paths, data files, file operations, plugin libraries, file lists
// and the text buffer, as families of the command table in the system part's order. The rows
// say which languages get them: the forms only Lua and Squirrel get ("getFileList",
// "getFolderList") and the commands only the own language gets are marked. Main thread.
#pragma once

#include <span>

#include "script/command_registry.h"

namespace tsumugi::script {

// The rows between "inform" and "int" ("itos16" .. "freeLibrary").
std::span<const CommandRow> libraryCommands();
// The rows after "cal" ("rand" .. "clearText", and the foreign list forms).
std::span<const CommandRow> libraryCommands2();
// "setPosition", "existFile2", "systemMessage", and the game's name and arguments
// ("getGameName", "getArg"), listed with the engine commands.
std::span<const CommandRow> libraryEngineCommands();

// The last path parsed by a path command (tests), and its reset to none.
struct PathParts;
const PathParts& lastParsedPath();
void resetLastParsedPath();

}  // namespace tsumugi::script
