// Draws the demo game's pictures at build time (starter_art.h).
// Usage: make_art OUT_DIR (the folders bg/, image/, button/ and chara/ are made inside).
#include <cstdio>

#include "starter_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_art OUT_DIR\n");
    return 2;
  }
  if (auto written = tsumugi::tool::writeStarterArt(argv[1]); !written) {
    std::fprintf(stderr, "make_art: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
