#include "starter_art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>

#include "image/codecs.h"
#include "image/image.h"
#include "platform/files.h"

namespace tsumugi::tool {
namespace {

namespace fs = std::filesystem;

uint32_t argb(int a, int r, int g, int b) {
  auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Coverage of a disc of radius r at distance d from its centre, with a one-pixel soft edge.
double disc(double d, double r) {
  return std::clamp(r - d + 0.5, 0.0, 1.0);
}

// Coverage of a rounded rectangle [0, w) x [0, h) with corner radius r at pixel (x, y).
double roundedBox(int x, int y, int w, int h, double r) {
  const double px = x + 0.5, py = y + 0.5;
  const double cx = std::clamp(px, r, w - r), cy = std::clamp(py, r, h - r);
  return disc(std::hypot(px - cx, py - cy), r);
}

Result<void> save(const fs::path& path, int w, int h,
                  const std::function<uint32_t(int, int)>& pixel) {
  ImagePtr image = makeImage(w, h, 32);
  if (!image)
    return Error{"cannot make a " + std::to_string(w) + "x" + std::to_string(h) + " picture"};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) image->pixels[size_t(y) * w + x] = pixel(x, y);
  }
  auto png = encodeImage(*image, kSavePng, {32, 9, 0});
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (!png) return Error{"cannot encode " + path.string()};
  if (auto written = platform::writeFileAtomic(path, *png); !written) return written;
  return success();
}

// A night sky: a gradient, scattered stars and a dark hill along the bottom.
uint32_t titleSky(int x, int y) {
  const double t = y / 360.0;
  int r = int(20 + 60 * t), g = int(24 + 30 * t), b = int(70 + 80 * t);
  const uint32_t hash = uint32_t(x * 73856093u) ^ uint32_t(y * 19349663u);
  if (y < 250 && hash % 997 == 0) r = g = b = 230;
  const double hill = 300 - 30 * std::sin(x / 90.0) - 15 * std::cos(x / 37.0);
  if (y > hill) r = 14, g = 20, b = 34;
  return argb(255, r, g, b);
}

// The logo: a translucent plate with three linked rings.
uint32_t logo(int x, int y) {
  const double plate = roundedBox(x, y, 360, 96, 20);
  double ring = 0;
  for (int i = 0; i < 3; ++i) {
    const double d = std::hypot(x + 0.5 - (120 + 60 * i), y + 0.5 - 48);
    ring = std::max(ring, disc(d, 30) - disc(d, 22));
  }
  const int a = int(255 * std::max(plate * 0.55, ring));
  const int light = int(255 * ring);
  return argb(a, 40 + light * 3 / 4, 40 + light * 2 / 3, 90 + light / 2);
}

// A bar button: cell 0 plain, cell 1 lit (x 160 onwards).
uint32_t barButton(int x, int y) {
  const bool lit = x >= 160;
  const int cx = x % 160;
  const double cover = roundedBox(cx, y, 160, 48, 14);
  const double rim = cover - roundedBox(cx - 3, y - 3, 154, 42, 11);
  const int base = lit ? 200 : 120;
  return argb(int(255 * cover), base - 60 + int(rim * 100), base - 30 + int(rim * 80),
              base + int(rim * 55));
}

// A round button: a disc in a square cell; everything outside the disc is transparent.
uint32_t roundButton(int x, int y) {
  const bool lit = x >= 96;
  const double d = std::hypot((x % 96) + 0.5 - 48, y + 0.5 - 48);
  const double cover = disc(d, 44);
  const int glow = lit ? 90 : 0;
  return argb(int(255 * cover), 210 + glow / 3, 190 + glow / 2, 80 + glow);
}

uint32_t room(int x, int y) {
  if (y > 250) return argb(255, 110 + (x / 40 % 2) * 12, 80, 60);  // floor boards
  const bool window = x > 380 && x < 560 && y > 50 && y < 190;
  if (window) return argb(255, 120, 170, 230 - y / 3);
  return argb(255, 200 - y / 6, 185 - y / 6, 160 - y / 8);
}

// A character: a head and a dress, cut out of a transparent picture.
uint32_t character(int x, int y) {
  const double head = disc(std::hypot(x + 0.5 - 100, y + 0.5 - 60), 40);
  const double halfWidth = 30 + (y - 100) * 0.35;
  const double dress =
      (y >= 100 && y < 296) ? std::clamp(halfWidth - std::abs(x + 0.5 - 100), 0.0, 1.0) : 0;
  if (head > 0) return argb(int(255 * head), 245, 215, 190);
  return argb(int(255 * dress), 200, 70, 110);
}

// A rule picture for a dissolve into a scene: a spiral from the centre, so that the picture
// opens as an unwinding swirl (darker pixels open first).
uint32_t swirl(int x, int y) {
  const double dx = x + 0.5 - 320, dy = y + 0.5 - 180;
  const double turn = (std::atan2(dy, dx) + std::numbers::pi) / (2 * std::numbers::pi);
  const double reach = std::hypot(dx, dy) / std::hypot(320.0, 180.0);
  const int v =
      std::clamp(int(255 * (0.35 * std::fmod(turn + 3 * reach, 1.0) + 0.65 * reach)), 0, 255);
  return argb(255, v, v, v);
}

}  // namespace

Result<void> writeStarterArt(const fs::path& out) {
  for (auto [name, w, h, pixel] : {std::tuple{"bg/title.png", 640, 360, &titleSky},
                                   {"image/logo.png", 360, 96, logo},
                                   {"button/start.png", 320, 48, barButton},
                                   {"button/moon.png", 192, 96, roundButton},
                                   {"bg/room.png", 640, 360, room},
                                   {"chara/girl.png", 200, 300, character},
                                   {"rule/swirl.png", 640, 360, swirl}}) {
    if (auto saved = save(out / name, w, h, pixel); !saved) return saved;
  }
  return success();
}

}  // namespace tsumugi::tool
