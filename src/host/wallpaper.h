// The wallpaper of full-screen modes 2 (dot by dot) and 3 (fit): the picture named by the
// `WallPaper` setting, tiled over the display around the game picture; black without one or
// in the other modes. The window module asks for it whenever the display state changes, and
// for a fresh load when the window becomes active again or `setWallPaper` names a picture.
// The picture is loaded like any game picture (archives, then loose files); a picture that
// cannot be loaded is reported once per name and leaves the borders black. Main thread only.
#pragma once

#include <string_view>

namespace tsumugi::host {

// Sets or removes the renderer's border pattern for the current display state; `reload` reads
// the picture again even when it is already shown (a name that failed is not tried again).
void updateWallpaper(bool reload);
// `setWallPaper`: stores the name (engine text) and loads it when the mode shows it; a name
// that failed before is tried again.
void setWallpaperName(std::string_view name);

// Whether the wallpaper is up now (tests and the window module).
bool wallpaperShown();

void resetWallpaper();

}  // namespace tsumugi::host
