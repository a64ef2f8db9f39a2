// Kana conversion for the "kana" command: hiragana, full-width katakana and half-width
// katakana turned into each other through the 89-row kana table, the voiced and semi-voiced
// syllables first so that a two-byte half-width syllable (ｶﾞ) is replaced before its base.
// Text is Shift_JIS, where 0xA1..0xDF are one-byte half-width katakana. Pure functions: any
// thread (the table is built once, on first use).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tsumugi::script {

inline constexpr int kKanaRows = 89;

// One row: hiragana, katakana, half-width katakana (Shift_JIS bytes).
using KanaRow = std::array<std::string, 3>;
const std::array<KanaRow, kKanaRows>& kanaTable();

// Applies the conversions that the letters of `mode` select (C h c k H K; other bytes and the
// second bytes of double-byte characters are ignored), always in the order C, h, c, k, H, K.
std::string convertKana(std::string_view text, std::string_view mode);

// Replaces every occurrence of `from` that starts on a Shift_JIS character boundary, scanning
// left to right; returns how many were replaced.
int replaceAllCharacters(std::string& text, std::string_view from, std::string_view to);

}  // namespace tsumugi::script
