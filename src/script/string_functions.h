// The string functions of the system commands ("count", "mid", "upper", "lower", "match",
// "split"): byte strings of engine text, scanned with the double-byte rule so that the second
// byte of a character never counts as a character of its own. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::script {

// Whether `text` is exactly one character: one byte, or a lead byte and its second byte.
bool isOneCharacter(std::string_view text);

// Occurrences of the one character `ch` in `text`; nullopt when `ch` is not one character.
std::optional<int> countCharacter(std::string_view text, std::string_view ch);

// Byte position of the first occurrence of the one character `ch`: nullopt when `ch` is not
// one character, -1 when it does not occur.
std::optional<int> findCharacter(std::string_view text, std::string_view ch);

// Pieces of `text` between occurrences of the one character `separator` (nullopt when it is
// not one character); n separators give n + 1 pieces.
std::optional<std::vector<std::string>> splitAtCharacter(std::string_view text,
                                                         std::string_view separator);

// The value an integer variable receives from a "split" piece: decimal, or hexadecimal when
// the second character is 'x' (0x1F).
int32_t splitPieceValue(std::string_view piece);

// At most `count` bytes of `source` from `start` (from 0); empty when start is outside.
std::string midBytes(std::string_view source, int64_t start, int64_t count);

// ASCII letters converted in place; double-byte characters are left alone.
void asciiUpper(std::string& text);
void asciiLower(std::string& text);

}  // namespace tsumugi::script
