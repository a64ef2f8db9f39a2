// Code-page tables and the conversions between engine text and Unicode. Engine text is code
// page 932 (Shift-JIS) bytes; the conversion functions (`sjis_to_utf16` ... `utf8_to_utf16`)
// serve the text commands and the plugin exports, and the code page 936 (GBK) table serves the
// glyph lookup of the text engine. File names, window titles and message boxes are converted by
// platform/text_edge.h instead, which needs no tables.
//
// The tables are built from the system's iconv on first use and never change afterwards, so
// every function here may be called from any thread.
//
// Code page 932 follows the Windows mapping with these choices: 0x81CA maps to U+00AC and back
// (U+FFE2 maps to 0xEEF9); U+00A5 maps to 0x5C, U+203E to 0x7E and U+2014 to 0x815C; 0x7F,
// 0x80 and the user-defined area (lead bytes 0xF0..0xF9) have no mapping. Decoding follows the
// double-byte rule except that 0xA1..0xDF are the one-byte half-width katakana. A character
// without a mapping becomes U+FFFD when decoding and '?' when encoding. UTF-16 surrogate pairs
// and four-byte UTF-8 forms are converted as pairs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsumugi {

struct CodePageTables {
  // Byte to UTF-16 code unit, 0 when the byte is no character by itself (0x00 maps to 0).
  std::array<uint16_t, 256> singleToUnicode{};
  // (first byte << 8 | second byte) to UTF-16 code unit, 0 when unmapped.
  std::array<uint16_t, 65536> doubleToUnicode{};
  // UTF-16 code unit to code: below 256 one byte, else two bytes, high byte first; 0 unmapped
  // (U+0000 itself maps to byte 0). Filled for code page 932 only.
  std::array<uint16_t, 65536> unicodeToCodePage{};
};

const CodePageTables& cp932Tables();
const CodePageTables& gbkTables();

// Conversions to and from code page 932 engine text.
std::u16string sjisToUtf16(std::string_view text);
std::string sjisToUtf8(std::string_view text);
std::string utf16ToSjis(std::u16string_view units);  // a leading U+FEFF is dropped
std::string utf16ToUtf8(std::u16string_view units);
std::string utf8ToSjis(std::string_view text);
std::u16string utf8ToUtf16(std::string_view text);

// The exported forms. `len` is in: the input length in bytes; out: the output length in bytes
// without the terminator. Each returns a buffer from std::malloc (released with std::free), or
// null when the allocation fails. UTF-16 output ends in one zero unit, UTF-8 output in three
// zero bytes, code page output in one.
char16_t* sjis_to_utf16(const char* text, uint32_t* len);
char* sjis_to_utf8(const char* text, uint32_t* len);
// With capacity 0 as sjis_to_utf8. Otherwise the result and its terminator are copied back
// into `text` when they fit in `capacity` bytes and `text` is returned; else null.
char* sjis_to_utf8_s(char* text, uint32_t* len, uint32_t capacity);
char* utf16_to_sjis(const char16_t* units, uint32_t* len);
char* utf16_to_utf8(const char16_t* units, uint32_t* len);
char* utf8_to_sjis(const char* text, uint32_t* len);
char16_t* utf8_to_utf16(const char* text, uint32_t* len);

}  // namespace tsumugi
