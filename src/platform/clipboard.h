// The system clipboard, through SDL (UTF-8 text). Needs SDL's video started; without it the
// clipboard cannot be opened and nothing happens. Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace tsumugi::platform {

// Puts `utf8` on the clipboard as text; an empty text leaves an empty clipboard. False when
// the clipboard could not be opened.
bool setClipboardText(std::string_view utf8);
// The clipboard's text; empty when there is none or it cannot be read.
std::string clipboardText();

}  // namespace tsumugi::platform
