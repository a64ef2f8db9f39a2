// The script languages, as one tag shared by the error reporter (which formats the script
// position per language) and the command table (which installs each language's argument
// accessors). The running language is process-wide and switched on the main thread only:
// the script engine sets it whenever it starts running code of a language.
#pragma once

namespace tsumugi::core {

// The numbers are the ones error messages print before the position.
enum class Language : int { None = 0, Own = 1, Lua = 2, Squirrel = 3 };

// The language of the code now running; Own at start.
Language runningLanguage();
void setRunningLanguage(Language language);

}  // namespace tsumugi::core
