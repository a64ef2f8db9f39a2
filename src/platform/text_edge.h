// Conversions between the engine's double-byte text and UTF-8, used only at the edges:
// file names on disk, window titles, message boxes, the terminal, the clipboard.
// Engine text is Shift-JIS (code page 932) bytes; a byte 0x81..0xFE starts a two-byte
// character. Thread-safe (each call uses its own converter state).
#pragma once

#include <string>
#include <string_view>

namespace tsumugi::platform {

// Engine bytes to UTF-8. Bytes that are not valid in the code page become U+FFFD.
std::string engineToUtf8(std::string_view engineText);

// UTF-8 to engine bytes. Characters the code page lacks become '?'.
std::string utf8ToEngine(std::string_view utf8Text);

// The engine's own message texts are written in UTF-8 in the source and converted once.
inline std::string engineText(std::u8string_view utf8) {
  return utf8ToEngine(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

}  // namespace tsumugi::platform
