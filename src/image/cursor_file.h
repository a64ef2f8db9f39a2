// Mouse cursor pictures from files: .cur and .ico files (a directory of images, each a PNG or a
// device-independent bitmap with its colour part and its 1-bit AND mask), the first frame of an
// animated .ani cursor (a RIFF "ACON" file whose frames are .cur/.ico files), and the alpha
// cursor made from any image the codecs read. The result is straight-alpha RGBA with a hot
// spot, ready for the platform's colour cursor. Every read goes through ByteReader and every
// size is checked before anything is allocated.
//
// Callers: the window side's custom cursor (host), the cursor fuzz target, tests.
// Threads: re-entrant; no shared state.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/image.h"
#include "platform/result.h"

namespace tsumugi {

// Cursor files hold images of at most 256 x 256 pixels.
inline constexpr int kMaxCursorFileSide = 256;
// An image made into a cursor may be larger, up to this side.
inline constexpr int kMaxImageCursorSide = 1024;

struct CursorPicture {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<uint8_t> rgba;  // red, green, blue, alpha bytes; rows top first, no padding
};

// A .cur or .ico file. Of several images the one nearest 32 x 32 is chosen (the larger one on a
// tie), then the deepest; when it cannot be decoded the next choices are tried.
Result<CursorPicture> decodeCursor(std::span<const uint8_t> data);
// The frame an .ani file shows first (the first step of its sequence, else frame 0).
Result<CursorPicture> decodeAnimatedCursor(std::span<const uint8_t> data);
// Either of the two, told apart by the first bytes ("RIFF" starts an .ani file).
Result<CursorPicture> decodeCursorFile(std::span<const uint8_t> data);

// An image as an alpha cursor with its hot spot at the top left: pixels whose alpha is below
// 0x80 are transparent, the others keep their colour and alpha.
Result<CursorPicture> cursorFromImage(const Image& image);

}  // namespace tsumugi
