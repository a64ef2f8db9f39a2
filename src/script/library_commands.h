// The rows of the system command library: string and number functions, kana, regular
// expressions, local time, paths, data files, file operations, plugin libraries, file lists
// and the text buffer. The own-language rows register in the system part's order; the forms
// only Lua and Squirrel get ("getFileList", "getFolderList") go to the foreign table, and the
// commands they do not get are marked own-only. Called once at start-up, main thread.
#pragma once

namespace tsumugi::script {

// The rows registered between "inform" and "int" ("itos16" .. "freeLibrary").
void registerLibraryCommands();
// The rows registered after "cal" ("rand" .. "clearText").
void registerLibraryCommands2();
// "setPosition", "existFile2", "systemMessage", and the game's name and arguments
// ("getGameName", "getArg"), registered with the engine commands.
void registerLibraryEngineCommands();

// The last path parsed by a path command (tests).
struct PathParts;
const PathParts& lastParsedPath();

}  // namespace tsumugi::script
