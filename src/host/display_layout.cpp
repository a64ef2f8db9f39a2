/*
 * Holds the pure size arithmetic for windows and display modes, with no state. It supplies preset
 * window sizes for the game's aspect, the limits on a dragged width, preset labels, and the source
 * and destination rectangles of display modes 1 to 4 inside an area. Those modes are stretched
 * (1), centred at game size (2), fitted keeping aspect (3) and covering keeping aspect (4).
 * largestClient builds on the fitted rectangle from chooseModeRects; clientToGame and gameToClient
 * map points through one destination rectangle.
 */
#include "host/display_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace tsumugi::host {
namespace {

constexpr std::array<Size, 10> k43 = {{{400, 300},
                                       {640, 480},
                                       {800, 600},
                                       {960, 720},
                                       {1024, 768},
                                       {1200, 900},
                                       {1280, 960},
                                       {1400, 1050},
                                       {1440, 1080},
                                       {1600, 1200}}};
constexpr std::array<Size, 10> k169 = {{{480, 270},
                                        {640, 360},
                                        {800, 450},
                                        {960, 540},
                                        {1024, 576},
                                        {1280, 720},
                                        {1366, 768},
                                        {1440, 810},
                                        {1600, 900},
                                        {1920, 1080}}};

std::array<Size, 10> transposed(const std::array<Size, 10>& list) {
  std::array<Size, 10> out;
  for (size_t i = 0; i < list.size(); ++i) out[i] = {list[i].height, list[i].width};
  return out;
}

Rect centred(int mw, int mh, int w, int h) {
  int left = (mw - w) / 2, top = (mh - h) / 2;
  return {left, top, left + w, top + h};
}

}  // namespace

// The ratio is reduced by its gcd, so 1280x720 becomes 16:9. With screenAspect 1 a 16:9 game gets
// the 4:3 list. Any other ratio, or a non-positive size, gets ten copies of the game size.
std::array<Size, 10> sizePresets(int gw, int gh, int screenAspect) {
  std::array<Size, 10> same;
  same.fill({gw, gh});
  if (gw <= 0 || gh <= 0) return same;
  int g = std::gcd(gw, gh);
  int aw = gw / g, ah = gh / g;
  if (aw == 4 && ah == 3) return k43;
  if (aw == 16 && ah == 9) return screenAspect == 1 ? k43 : k169;
  if (aw == 3 && ah == 4) return transposed(k43);
  if (aw == 9 && ah == 16) return transposed(k169);
  return same;
}

// The lower bound is the smallest positive preset width (at least 1) but never above widest.
// widest is the fit width, or the width itself when fit has none.
int limitDraggedWidth(int width, const std::array<Size, 10>& presets, Size fit) {
  int smallest = 0;
  for (const Size& preset : presets) {
    if (preset.width > 0 && (smallest == 0 || preset.width < smallest)) smallest = preset.width;
  }
  int widest = fit.width > 0 ? fit.width : width;
  return std::clamp(width, std::min(std::max(smallest, 1), widest), widest);
}

std::string presetLabel(Size size) {
  char text[32];
  // %4d pads each number to four places, so 640x480 reads "640x 480" with one leading space on
  // each number.
  std::snprintf(text, sizeof text, "%4dx%4d", size.width, size.height);
  return text;
}

Size displayModeSize(int screenAspect) {
  return screenAspect == 1 ? Size{800, 600} : Size{1280, 720};
}

ModeRects chooseModeRects(int mw, int mh, int gw, int gh) {
  ModeRects r;
  if (mw <= 0 || mh <= 0 || gw <= 0 || gh <= 0) return r;
  Rect whole{0, 0, gw, gh};
  for (int mode = 1; mode <= 4; ++mode) r.source[mode] = whole;
  r.dest[1] = {0, 0, mw, mh};
  r.dest[2] = centred(mw, mh, gw, gh);
  // mw/gw <= mh/gh: the width limits the fit (and the height limits the cover).
  bool widthLimits = static_cast<int64_t>(mw) * gh <= static_cast<int64_t>(mh) * gw;
  if (widthLimits) {
    r.dest[3] = centred(mw, mh, mw, static_cast<int>(int64_t{mw} * gh / gw));
    int w = static_cast<int>(std::lround(static_cast<double>(gw) * mh / gh));
    r.dest[4] = centred(mw, mh, w, mh);
  } else {
    r.dest[3] = centred(mw, mh, static_cast<int>(int64_t{gw} * mh / gh), mh);
    int h = static_cast<int>(std::lround(static_cast<double>(mw) / gw * gh));
    r.dest[4] = centred(mw, mh, mw, h);
  }
  // zoomMinX and zoomMinY are zero or negative: how far the cover rectangle overshoots, e.g. 1920
  // - 2133 = -213.
  r.zoomMinX = std::min(0, mw - r.dest[4].width());
  r.zoomMinY = std::min(0, mh - r.dest[4].height());
  return r;
}

Size largestClient(int mw, int mh, int gw, int gh, int fw, int fh) {
  if (gw <= 0 || gh <= 0) return {};
  ModeRects rects = chooseModeRects(mw, mh, gw, gh);
  int fitW = rects.dest[3].width(), fitH = rects.dest[3].height();
  // The frame is subtracted, plus one more pixel when the frame size is odd. The relatively larger
  // side is then recomputed from the other with rounding. If that would make the client plus frame
  // too big for the area, the other side is reduced instead.
  int cw = fitW - fw - (fw % 2), ch = fitH - fh - (fh % 2);
  int wFromH = (ch * gw + gh / 2) / gh;
  int hFromW = (cw * gh + gw / 2) / gw;
  if (static_cast<double>(ch) / gh > static_cast<double>(cw) / gw) {
    if (wFromH + fw <= mw) {
      cw = wFromH;
    } else {
      ch = hFromW;
    }
  } else {
    if (hFromW + fh <= mh) {
      ch = hFromW;
    } else {
      cw = wFromH;
    }
  }
  return {cw, ch};
}

void clientToGame(const Rect& d, int gw, int gh, int x, int y, int& gx, int& gy) {
  int dw = d.width() > 0 ? d.width() : 1, dh = d.height() > 0 ? d.height() : 1;
  // Offsets are scaled in 64 bits. Division truncates toward zero, so points just left of or above
  // d map to game coordinate 0, and points farther out become negative.
  gx = static_cast<int>(static_cast<int64_t>(x - d.left) * gw / dw);
  gy = static_cast<int>(static_cast<int64_t>(y - d.top) * gh / dh);
}

void gameToClient(const Rect& d, int gw, int gh, int gx, int gy, int& x, int& y) {
  int w = gw > 0 ? gw : 1, h = gh > 0 ? gh : 1;
  // This is the inverse scaling of clientToGame, guarding only against a non-positive game size.
  x = d.left + static_cast<int>(static_cast<int64_t>(gx) * d.width() / w);
  y = d.top + static_cast<int>(static_cast<int64_t>(gy) * d.height() / h);
}

}  // namespace tsumugi::host
