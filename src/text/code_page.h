// The game's code page: which double-byte code page the game's text is written in, and how a
// character code of that text becomes the Unicode code point whose glyph is drawn. This is the
// one place that decides it.
//
// A game is in code page 932 (Shift_JIS) unless its folder holds `codepage.txt` whose first
// line is `936` or `gbk` (case ignored): then it is in code page 936 (GBK). The file is read
// the first time the code page is asked for (tests set it directly).
//
// The text engine's special characters (the full-width space, the two pause marks, the opening
// brackets that start a line flush, the closing punctuation that may not start a line) are the
// same characters in either code page; specialCodes() gives their codes in the game's one, so
// the layout code never spells a Shift_JIS value itself.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tsumugi::text {

enum class CodePage : uint16_t { ShiftJis = 932, Gbk = 936 };

CodePage gameCodePage();
void setGameCodePage(CodePage page);
// Back to "not read yet" (module reset).
void resetCodePage();

// The codes of the special characters in the game's code page.
struct SpecialCodes {
  uint16_t fullWidthSpace;    // U+3000: advances a full cell, draws nothing
  uint16_t comma;             // U+3001 、 : a pause mark and no line start
  uint16_t period;            // U+3002 。 : a pause mark and no line start
  uint16_t openParen;         // U+FF08 （ : opening brackets set flush at a line start
  uint16_t openCorner;        // U+300C 「
  uint16_t openWhiteCorner;   // U+300E 『
  uint16_t closeParen;        // U+FF09 ） : no line start
  uint16_t closeCorner;       // U+300D 」
  uint16_t closeWhiteCorner;  // U+300F 』
  uint16_t speakerOpen;       // U+3010 【 : a speaker name runs from here ...
  uint16_t speakerClose;      // U+3011 】 : ... to here
  bool isPauseMark(uint16_t code) const { return code == comma || code == period; }
  bool isOpeningBracket(uint16_t code) const {
    return code == openParen || code == openCorner || code == openWhiteCorner;
  }
  bool isNoLineStart(uint16_t code) const {
    return code == comma || code == period || code == closeParen || code == closeCorner ||
           code == closeWhiteCorner;
  }
};
const SpecialCodes& specialCodes();

// The Unicode code point drawn for a character code of the game's text (lead byte x 256 +
// trail byte, or a single byte): the replacement set by setReplacementCode when there is one,
// else the code page's mapping; 0 when the code has none.
uint32_t glyphCodePoint(uint16_t code);
// `setReCode`: draw `code` as the glyph the game's code page gives `glyphCode` (0 removes it).
void setReplacementCode(uint16_t code, uint16_t glyphCode);

// Game text to UTF-8 and back, in the game's code page (font names for fontconfig, the names
// fontconfig lists). Characters the code page lacks become U+FFFD going out and are refused
// coming back (nullopt-like: an empty result with ok false).
std::string gameTextToUtf8(std::string_view text);
bool utf8ToGameText(std::string_view utf8, std::string& out);

}  // namespace tsumugi::text
