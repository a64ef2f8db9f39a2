// The game's own mouse cursor: the `CursorFile` setting made into the pointer's picture, each
// time setCursor sets it and each time the settings are read (start-up installs loadCustomCursor
// as the settings' cursor listener). .cur and .ani files come straight from disk when the path
// names a file there, else from the archives, and are parsed in memory by the image library's
// cursor parser; any other file is loaded as an image and becomes an alpha cursor with its hot
// spot at the top left. An empty path gives the system arrow back. A file that cannot be used
// is reported through the error box and the cursor shown before stays.
//
// Main thread only (the platform changes the cursor only there).
#pragma once

#include <string>

#include "image/cursor_file.h"

namespace tsumugi::host {

// Loads the cursor `path` names (engine text).
void loadCustomCursor(const std::string& path);

// The picture the pointer shows now, as handed to the platform; null for the system arrow.
const CursorPicture* customCursorPicture();

// Back to the system arrow (shut-down, tests).
void resetCustomCursor();

}  // namespace tsumugi::host
