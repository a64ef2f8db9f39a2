// Arbitrary bytes as one script line and as an argument text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/line_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tsumugi::script::TokenList tokens;
  tsumugi::script::DeclaredNames found;
  tsumugi::script::parseLine(text, tokens, &found);
  // A code line gives whole pairs, at least one; any other line is kept as it is.
  if (tsumugi::script::classifyLine(text) == tsumugi::script::LineClass::Code) {
    if (tokens.empty() || tokens.size() % 2 != 0) __builtin_trap();
  } else if (tokens.size() != 1 || tokens[0] != text) {
    __builtin_trap();
  }
  for (const auto& token : tokens) {
    if (token.size() > size) __builtin_trap();
  }
  auto pieces = tsumugi::script::splitArguments(text, ',');
  if (pieces.size() > size + 1) __builtin_trap();
  if (found.userCommands.size() + found.scriptFunctions.size() > tokens.size()) __builtin_trap();
  return 0;
}
