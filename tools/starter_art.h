// The pictures a game starts with, drawn by code so that no art file is kept in the tree: the
// title background (bg/title.png), a logo (image/logo.png), two buttons (button/start.png, a
// bar, and button/moon.png, a disc whose corners are transparent; each holds two cells side by
// side, plain and lit), a room (bg/room.png), a character (chara/girl.png) and a swirl rule for
// dissolves (rule/swirl.png), all for a 640x360 game. The demo game draws them at build time and
// `tsumugi-tool new` into a new game.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace tsumugi::tool {

// Writes every picture as PNG under `folder`, making the subfolders.
Result<void> writeStarterArt(const std::filesystem::path& folder);

}  // namespace tsumugi::tool
