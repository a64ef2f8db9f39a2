// The Find window that `findText` opens: a modeless interface window over the game with the
// find field (80 bytes of engine text with its terminator, so 79 bytes of text), "Match case",
// the direction (down at first) and Find Next / Cancel; whole-word matching is not offered.
// Each Find Next, and the closing of the window, posts the engine's Find message (wParam: the
// flags below, text: the find text in UTF-8); the window procedure turns it into the pending
// Find event that the event poll returns to the script as 263 with the flags and the text, and
// the game does the searching. While the window has the keyboard focus its keys are its own:
// they reach neither the script nor the window's shortcuts. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace tsumugi::host {

// The flag bits of a Find request, with the values the games compare them with.
enum FindFlag : uint32_t {
  kFindDown = 0x1,
  kFindWholeWord = 0x2,
  kFindMatchCase = 0x4,
  kFindNext = 0x8,
  kFindDialogTerm = 0x40,
  kFindHideWholeWord = 0x10000,
};

// Bytes of the find buffer, terminator included.
constexpr size_t kFindBufferBytes = 80;

// Opens the window with the keyboard in its field; an open window is brought forward.
void openFindWindow();
bool findWindowOpen();
// A scripted press of one of its buttons by either language's label; false when the window is
// closed or has no such button.
bool pressFindButton(const std::string& label);

void resetFindWindow();

}  // namespace tsumugi::host
