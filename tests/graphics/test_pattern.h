// A test picture with what scaling filters get wrong: hard one-pixel edges, a checkerboard,
// smooth gradients in every channel, saturated colour bars and a band of partial alpha.
#pragma once

#include "graphics/scaling.h"

namespace tsumugi::graphics {

inline Rgba8Image makeTestPattern(int width, int height) {
  Rgba8Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  static constexpr uint8_t kBars[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                          {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.at(x, y);
      uint8_t r, g, b, a = 255;
      if (y < height / 4) {  // checkerboard of single pixels
        r = g = b = ((x + y) & 1) ? 255 : 0;
      } else if (y < height / 2) {  // gradients
        r = static_cast<uint8_t>(x * 255 / (width - 1));
        g = static_cast<uint8_t>(y * 255 / (height - 1));
        b = static_cast<uint8_t>(255 - r);
      } else if (y < height * 3 / 4) {  // colour bars
        const uint8_t* c = kBars[(x * 6) / width];
        r = c[0], g = c[1], b = c[2];
      } else {  // a thin frame and alpha steps
        bool edge = x == 0 || x == width - 1 || y == height - 1 || x == width / 2;
        r = edge ? 255 : 40;
        g = edge ? 255 : 80;
        b = edge ? 255 : 120;
        a = static_cast<uint8_t>((x * 4 / width) * 85);
      }
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
  }
  return image;
}

}  // namespace tsumugi::graphics
