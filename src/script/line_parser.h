// The line parser of the own script language: cuts one script line into the token list the
// interpreter runs (a code line becomes [name, argumentText, name, argumentText, ...], any other
// line stays whole), and splits an argument text into its arguments. The script loader calls
// parseLine for every line of every script it reads, and collects the "defsub", "funcLua" and
// "funcSqu" names met on the way for the user-command tables; commands call splitArguments
// when they run. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::script {

using TokenList = std::vector<std::string>;
using ScriptLines = std::vector<TokenList>;

// The class of a line, decided by its first byte: nothing (empty), an ASCII letter (code), '*'
// (label), anything else (text, a message).
enum class LineClass { Empty, Code, Label, Text };

inline LineClass classifyLine(std::string_view line) {
  if (line.empty()) return LineClass::Empty;
  unsigned char c = static_cast<unsigned char>(line.front());
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return LineClass::Code;
  if (c == '*') return LineClass::Label;
  return LineClass::Text;
}

// The names that lines declare as they are loaded, by CRC-32: "defsub" names (trimmed) and the
// first argument of "funcLua" and "funcSqu".
struct DeclaredNames {
  std::vector<uint32_t> userCommands;
  std::vector<uint32_t> scriptFunctions;
};

// Appends the tokens of `line` to `out` (which the caller normally passes empty). A code line
// gives one [name, argumentText] pair per statement; any other line gives one element, the
// line itself. With `found`, the names its statements declare are appended there.
void parseLine(std::string_view line, TokenList& out, DeclaredNames* found = nullptr);

// `s` without the white space (blank, tab, CR, LF) at both ends.
std::string_view trimWhiteSpace(std::string_view s);

// Splits `text` at `separator` outside quoted parts and trims white space from every piece.
// A text without separators gives one piece; the empty text gives none.
std::vector<std::string> splitArguments(std::string_view text, char separator);

}  // namespace tsumugi::script
