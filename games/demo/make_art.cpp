// Draws the demo game's pictures at build time: the starter pictures (starter_art.h), the frame
// of the title's movie and, with a second folder, the movie's own frames.
// Usage: make_art OUT_DIR [MOVIE_FRAMES_DIR]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "image/codecs.h"
#include "image/image.h"
#include "platform/files.h"
#include "starter_art.h"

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

}  // namespace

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
  if (auto written = tsumugi::tool::writeStarterArt(argv[1]); !written) {
    std::fprintf(stderr, "make_art: %s\n", written.error().c_str());
    return 1;
  }
  return save(fs::path(argv[1]) / "image/movie_frame.png", 176, 106, movieBorder) ? 0 : 1;
}
