/*
 * Keeps the renderer's border pattern in step with the `WallPaper` setting and the display state.
 * `updateWallpaper` checks whether the current mode wants a wallpaper, loads the named picture,
 * repacks its pixels as RGBA bytes and hands them to the renderer; `drop` clears the pattern
 * instead. The file-local state remembers the name now shown and the last name that failed, so a
 * bad picture is loaded and reported once, until `setWallpaperName` names a picture again.
 */
#include "host/wallpaper.h"

#include <string>
#include <vector>

#include "core/errors.h"
#include "graphics/image_cache.h"
#include "graphics/renderer.h"
#include "host/window.h"
#include "platform/messages.h"
#include "platform/text_edge.h"
#include "settings/game_settings.h"

namespace tsumugi::host {
namespace {

struct WallpaperState {
  bool shown = false;
  std::string shownName;
  std::string failedName;  // reported already: not loaded again until named again
};

WallpaperState ws;

// True only after the `screen` set-up, with a device, in full screen mode 2 or 3 and with a
// non-empty name; any other state clears the pattern.
bool wanted() {
  const settings::GameSettings& s = settings::gameSettings();
  return window().setUp && graphics::deviceCreated() && s.FullScreen != 0 &&
         (s.FullMode == 2 || s.FullMode == 3) && !s.WallPaper.empty();
}

// The borders change: the window is painted again.
void repaint() {
  ++window().redrawCount;
  platform::invalidateWindow();
}

// Clears the renderer and repaints only when a pattern was actually up, so repeated calls in
// black-border states cost nothing.
void drop() {
  if (ws.shown && graphics::deviceCreated()) {
    graphics::clearBorderPattern();
    repaint();
  }
  ws.shown = false;
  ws.shownName.clear();
}

}  // namespace

void updateWallpaper(bool reload) {
  if (!wanted()) {
    drop();
    return;
  }
  const std::string& name = settings::gameSettings().WallPaper;
  // An unchanged name already shown is kept unless `reload` asks for a fresh read.
  if (ws.shown && ws.shownName == name && !reload) return;
  if (name == ws.failedName) {
    drop();
    return;
  }
  ImagePtr picture = graphics::loadImageFile(name, false, false, nullptr);
  if (!picture) {
    // The loader has said what was wrong.
    ws.failedName = name;
    drop();
    return;
  }
  // Pixel words are read as red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, and alpha
  // is forced opaque: 0x00336699 becomes the bytes 0x33, 0x66, 0x99, 0xFF.
  std::vector<uint8_t> rgba(static_cast<size_t>(picture->width) * picture->height * 4);
  for (size_t i = 0; i < rgba.size() / 4; ++i) {
    uint32_t p = picture->pixels[i];
    rgba[i * 4] = static_cast<uint8_t>(p >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(p);
    rgba[i * 4 + 3] = 0xFF;
  }
  if (auto r = graphics::setBorderPattern(picture->width, picture->height, rgba.data()); !r) {
    core::errorBox(platform::utf8ToEngine(r.error()));
    ws.failedName = name;
    drop();
    return;
  }
  // Success forgets any earlier failure, so a later failing name is reported again.
  ws.shown = true;
  ws.shownName = name;
  ws.failedName.clear();
  repaint();
}

void setWallpaperName(std::string_view name) {
  settings::gameSettings().WallPaper = settings::limitText(name);
  ws.failedName.clear();
  updateWallpaper(true);
}

bool wallpaperShown() {
  return ws.shown;
}

void resetWallpaper() {
  ws = WallpaperState{};
}

}  // namespace tsumugi::host
