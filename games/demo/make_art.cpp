// Draws the demo game's pictures at build time, so that no art file is kept in the tree: the
// title background, the logo, two buttons (a bar and a round one whose hot area is its disc),
// the scene background, a character and the frame of the title's movie. Each button holds two
// cells side by side, plain and lit. With a second folder, the movie's frames are drawn there.
// Usage: make_art OUT_DIR [MOVIE_FRAMES_DIR] (the folders bg/, image/, button/ and chara/ are
// made inside OUT_DIR).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>

#include "image/codecs.h"
#include "image/image.h"
#include "platform/files.h"

namespace {

using namespace tsumugi;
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

bool save(const fs::path& path, int w, int h, const std::function<uint32_t(int, int)>& pixel) {
  ImagePtr image = makeImage(w, h, 32);
  if (!image) return false;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) image->pixels[size_t(y) * w + x] = pixel(x, y);
  }
  auto png = encodeImage(*image, kSavePng, {32, 9, 0});
  fs::create_directories(path.parent_path());
  if (!png || !platform::writeFileAtomic(path, *png)) {
    std::fprintf(stderr, "make_art: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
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

// A rule picture for the dissolve into the first scene: a spiral from the centre, so that the
// room opens as an unwinding swirl (darker pixels open first).
uint32_t swirl(int x, int y) {
  const double dx = x + 0.5 - 320, dy = y + 0.5 - 180;
  const double turn = (std::atan2(dy, dx) + std::numbers::pi) / (2 * std::numbers::pi);
  const double reach = std::hypot(dx, dy) / std::hypot(320.0, 180.0);
  const int v =
      std::clamp(int(255 * (0.35 * std::fmod(turn + 3 * reach, 1.0) + 0.65 * reach)), 0, 255);
  return argb(255, v, v, v);
}

}  // namespace

// The title's movie, 160 x 90: a paper lantern drifting up past twinkling stars, 24 frames
// that loop (the lantern sways and glows; frame i of kMovieFrames).
constexpr int kMovieFrames = 24;
uint32_t movieFrame(int i, int x, int y) {
  const double phase = 2 * 3.14159265 * i / kMovieFrames;
  const double t = y / 90.0;
  int r = int(16 + 40 * t), g = int(20 + 24 * t), b = int(60 + 60 * t);
  const uint32_t hash = uint32_t(x * 73856093u) ^ uint32_t(y * 19349663u);
  if (hash % 211 == 0 && std::sin(phase + hash % 7) > 0) r = g = b = 220;
  const double cx = 80 + 18 * std::sin(phase), cy = 52 - 10 * std::sin(phase / 2 + 1);
  const double glow = 0.6 + 0.4 * std::sin(phase * 2);
  const double halo = std::clamp(1 - std::hypot(x - cx, (y - cy) * 0.8) / 34, 0.0, 1.0);
  r += int(120 * halo * glow), g += int(70 * halo * glow), b += int(10 * halo * glow);
  const double body = disc(std::hypot((x - cx) * 1.3, y - cy), 12);
  r = int(r + (250 - r) * body), g = int(g + (160 - g) * body), b = int(b + (60 - b) * body);
  return argb(255, r, g, b);
}

// A gilded frame around the movie: 176 x 106, its inner 160 x 90 clear.
uint32_t movieBorder(int x, int y) {
  if (x >= 8 && x < 168 && y >= 8 && y < 98) return 0;
  const double shine = 0.75 + 0.25 * std::sin((x + y) / 9.0);
  return argb(255, int(200 * shine), int(160 * shine), int(70 * shine));
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_art OUT_DIR [MOVIE_FRAMES_DIR]\n");
    return 2;
  }
  if (argc == 3) {
    // The movie's frames, frame00.png ... frame23.png, made into a movie by the tool.
    for (int i = 0; i < kMovieFrames; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frame%02d.png", i);
      if (!save(fs::path(argv[2]) / name, 160, 90,
                [i](int x, int y) { return movieFrame(i, x, y); })) {
        return 1;
      }
    }
  }
  const fs::path out = argv[1];
  bool ok = save(out / "bg/title.png", 640, 360, titleSky) &&
            save(out / "image/logo.png", 360, 96, logo) &&
            save(out / "button/start.png", 320, 48, barButton) &&
            save(out / "button/moon.png", 192, 96, roundButton) &&
            save(out / "bg/room.png", 640, 360, room) &&
            save(out / "chara/girl.png", 200, 300, character) &&
            save(out / "rule/swirl.png", 640, 360, swirl) &&
            save(out / "image/movie_frame.png", 176, 106, movieBorder);
  return ok ? 0 : 1;
}
