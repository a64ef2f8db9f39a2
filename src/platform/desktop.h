// The desktop around the game: opening a folder in the player's file manager, starting a
// companion program of the game, the font the interface layer draws with, and the mouse cursor
// image. Programs are started with posix_spawn and an argument list, never through a shell, so
// no path or argument can change what runs. Headless runs start nothing and say on stderr what
// they would have started. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tsumugi::platform {

// Opens a folder with the desktop's handler (xdg-open).
Result<void> openFolder(const std::filesystem::path& folder);

// Starts `program` (a path to an executable file) with `arguments`, not waiting for it.
Result<void> startProgram(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments);

// Whether `path` names an executable regular file.
bool isExecutableFile(const std::filesystem::path& path);

// An installed font that holds the Chinese and Japanese interface texts, found through
// fontconfig; `faceIndex` is the face inside a collection. Empty when there is none.
std::string interfaceFontFile(int& faceIndex);

// The display's pixels per inch over 96, across and down (1 where the system does not say).
void displayDpiScale(double& x, double& y);

// The pointer's image: RGBA pixels, rows top first, hot spot in pixels. A failure says why
// and leaves the previous cursor in place. Headless runs accept the picture and show nothing.
// Hiding and showing the pointer (showCursor) keeps whichever cursor is set.
Result<void> setCursorImage(const uint8_t* rgba, int width, int height, int hotX, int hotY);
// Back to the system's arrow.
void clearCursorImage();
bool cursorImageSet();

}  // namespace tsumugi::platform
