// The settings take-over window: a list of the sibling games whose settings this game may start
// from, with "Ok" and "End". It opens the game window early (before `screen`), titled like the
// window, runs its own message loop drawn as a modal interface panel, asks its questions through
// the engine's boxes, and afterwards closes the window again, so that `screen` makes window and
// renderer from the settings as read. Scripted input presses a button or selects a row by
// naming it in a `dialog` event. Start-up installs it as the settings' take-over chooser.
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace tsumugi::host {

// Shows the candidates (UTF-8 folder names) and returns the one chosen and confirmed, or empty.
// "End", the close box and a quit from the system set core::quitRequest. A headless run without
// a scripted press for the window chooses none.
std::string runTakeOverWindow(const std::vector<std::string>& candidates);

}  // namespace tsumugi::host
