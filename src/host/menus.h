// The window's menus: the menu bar with its Screen menu and six sub-menus, the system menu's
// two menu-bar items, their English and native texts, and when the bar shows (attached to a
// window with a fixed bar, or popped down at the top edge by the pointer or the Alt key).
// Drawn as an interface panel; choosing an item posts the WM_COMMAND (or WM_SYSCOMMAND) that
// the window procedure handles, the same message a scripted `menu ID` delivers.
// Main thread only.
#pragma once

#include "platform/messages.h"

namespace tsumugi::host {

// Registers the menu panels and their characters with the interface layer (once per window).
void installMenus();

// The window procedure's part for the menus: pointer near the top, Alt alone, Alt+Space and
// the system menu's items. May consume the message.
void menuWindowMessage(platform::Message& message);

// 0 hidden, 1 shown by the pointer, 2 shown by the Alt key.
int menuBarShown();
bool menuBarVisible();

void resetMenus();

}  // namespace tsumugi::host
