/*
 * Holds one screenshot image in a static Shot. setScreenShot reads the scene target back into a
 * 24-bit image, or composes one in software from the front slots of the screen's list when
 * fast-forwarding or when the read yields nothing. It then cuts the image to 16:9 for a switchable
 * 4:3 display and resizes it on request. saveScreenShot checks its arguments and writes the held
 * image. The test flag makes exactly one later read-back fail.
 */
#include "graphics/screenshot.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "graphics/motion.h"
#include "graphics/renderer.h"
#include "graphics/sprite.h"
#include "image/codecs.h"
#include "image/image_files.h"
#include "image/image_ops.h"
#include "platform/text_edge.h"
#include "resources/archive_index.h"
#include "script/interpreter.h"
#include "settings/game_settings.h"

namespace tsumugi::graphics {
namespace {

struct Shot {
  ImagePtr image;
  bool failRead = false;
};
Shot& shot() {
  static Shot s;
  return s;
}

void report(std::u8string_view text) {
  core::errorc(platform::engineText(text), 1);
}

// The scene target read back; null when it cannot be.
ImagePtr readBack() {
  // The flag is cleared as it is read, so only one read fails.
  if (std::exchange(shot().failRead, false)) return nullptr;
  Rgba8Image scene = readScene();
  // An empty read-back gives null, and setScreenShot then composes the picture in software.
  if (scene.pixels.empty()) return nullptr;
  ImagePtr image = makeImage(scene.width, scene.height, 24);
  if (!image) {
    report(u8"スクリーンショットのメモリの確保に失敗しました");
    return nullptr;
  }
  for (size_t i = 0; i < size_t(scene.width) * size_t(scene.height); ++i) {
    const uint8_t* p = &scene.pixels[i * 4];
    // Scene pixels are 4 bytes each, red first; they are packed as opaque 0xAARRGGBB with alpha
    // forced to FF, so bytes 10, 20, 30 give 0xFF0A141E.
    image->pixels[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  return image;
}

// Lays one cell of a sprite's kept pixels onto the picture with the sprite's alpha.
void layOver(Image& dst, const SpriteImage& slot, int left, int top) {
  const Image& src = *slot.pixels;
  const int cw = slot.imageWidth, ch = slot.imageHeight;
  const int rows = slot.rows();
  // Cells run down each column first. With rows 2, cell 3 is column 1, row 1, starting at (cw,
  // ch). The index is clamped to the last cell, and layout 0 always uses cell 0.
  const int cell = slot.cellLayout == 0 ? 0 : std::clamp(slot.p.cell, 0, slot.columns() * rows - 1);
  const int sx0 = (cell / rows) * cw, sy0 = (cell % rows) * ch;
  const uint32_t alpha = uint32_t(std::clamp(slot.p.alpha, 0, 255));
  for (int y = 0; y < ch; ++y) {
    const int dy = top + y, sy = sy0 + y;
    // Rows and columns falling outside the picture or past the source image are skipped.
    if (dy < 0 || dy >= dst.height || sy >= src.height) continue;
    for (int x = 0; x < cw; ++x) {
      const int dx = left + x, sx = sx0 + x;
      if (dx < 0 || dx >= dst.width || sx >= src.width) continue;
      const uint32_t s = src.pixels[size_t(sy) * src.width + sx];
      uint32_t& d = dst.pixels[size_t(dy) * dst.width + dx];
      // The pixel's own alpha is scaled by the sprite's alpha with rounding (255 and 128 give
      // 128), and each channel is mixed and rounded over an opaque result.
      const uint32_t a = ((s >> 24) * alpha + 127) / 255;
      uint32_t out = 0xFF000000u;
      for (int shift : {16, 8, 0}) {
        const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
      }
      d = out;
    }
  }
}

// The picture put together from the screen's sprites as their pixels were loaded (position and
// anchor only; scale and rotation are left out, and so are text sprites, frame sequences and
// the message window's layer).
ImagePtr softwareCapture(int width, int height) {
  // The picture is at least 1 by 1 and starts as opaque black.
  ImagePtr image = makeImage(std::max(1, width), std::max(1, height), 24);
  if (!image) {
    report(u8"スクリーンショットのメモリの確保に失敗しました");
    return nullptr;
  }
  std::fill(image->pixels, image->pixels + size_t(image->width) * image->height, 0xFF000000u);
  std::vector<int> order = spriteList(0);
  // The list runs from the top of the picture down; paint from the bottom up.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int n = *it;
    Sprite& s = *spriteAt(n);
    const SpriteImage* f = s.frontSlot();
    if (f == nullptr || f->p.alpha == 0 || (f->p.flags & kFlagMessageLayer) || s.textMarker != 0 ||
        (s.sourceKind & kSourceSequence) || spritePlaysSequence(n) || !f->pixels) {
      continue;
    }
    // Anchor 0, 1 and 2 put x at the left edge, the centre or the right edge: x 320, anchor 1 and
    // width 100 give left 270.
    const int left = int(f->p.x) - f->p.anchorX * f->imageWidth / 2;
    const int top = int(f->p.y) - f->p.anchorY * f->imageHeight / 2;
    layOver(*image, *f, left, top);
  }
  return image;
}

}  // namespace

void setScreenShot(std::optional<int32_t> width, std::optional<int32_t> height) {
  Shot& st = shot();
  // The old image is dropped first, so a failed capture leaves none held.
  st.image.reset();
  const SpriteScreen& screen = spriteScreen();
  // The cut applies when the screen allows switching and the ScreenAspect setting is 1.
  const bool cut = screen.aspectSwitchable && settings::gameSettings().ScreenAspect == 1;
  ImagePtr image = script::fastForwarding() ? nullptr : readBack();
  if (image) {
    if (cut) {
      // The cut keeps width * 9 / 16 rows, capped at the height: 640 wide keeps 360 rows.
      const int rows = std::min(image->height, image->width * 9 / 16);
      Image* raw = image.release();
      // The record is passed by address and owned again afterwards.
      clippingImage2(&raw, 0, 0, raw->width, rows);
      image.reset(raw);
    }
  } else {
    const int w = screen.gameWidth;
    const int h = cut ? std::min(screen.gameHeight, w * 9 / 16) : screen.gameHeight;
    image = softwareCapture(w, h);
    if (!image) return;
  }
  // A width or height of 0, or none at all, keeps that side: a width of 160 alone gives 160 by the
  // current height.
  const int w = width.value_or(0), h = height.value_or(0);
  if ((w != 0 && w != image->width) || (h != 0 && h != image->height)) {
    Image* raw = image.release();
    resizeImage2(&raw, w != 0 ? w : raw->width, h != 0 ? h : raw->height, 1, 2, 1);
    image.reset(raw);
  }
  st.image = std::move(image);
}

void checkSaveArguments(int32_t format, int32_t& depth, int32_t& level, int32_t& option) {
  // Each bad value is reported and replaced so that saving still goes ahead. Formats other than
  // PNG and JPEG have only their depth checked.
  if (depth != 0 && depth != 8 && depth != 24 && depth != 32) {
    report(u8"対応していない深度です");
    depth = 0;
  }
  if (format == kSavePng) {
    if (level < 0 || level > 9) {
      report(u8"対応していない圧縮値です");
      level = 9;
    }
    if (option < 0 || option > 1) {
      report(u8"対応していないPNG-OPです");
      option = 0;
    }
  } else if (format == kSaveJpeg) {
    if (level < 0 || level > 100) {
      report(u8"対応していない品質値です");
      level = 100;
    }
    if (option < 0 || option > 2) {
      report(u8"-FMT: 対応していないJPEG-OPです");
      option = 1;
    }
  }
}

void saveScreenShot(std::string_view file, int32_t format, int32_t depth, int32_t level,
                    int32_t option) {
  checkSaveArguments(format, depth, level, option);
  // The file name goes through loosePath and the held image is passed as it is.
  saveImage(loosePath(file), shot().image.get(), format, depth, level, option);
}

const Image* screenshotImage() {
  return shot().image.get();
}

void failNextSceneReadForTests() {
  shot().failRead = true;
}

void resetScreenshot() {
  shot() = Shot{};
}

}  // namespace tsumugi::graphics
