// Arbitrary bytes through the cursor parser (.cur/.ico directories, bitmap and PNG images, the
// first frame of .ani files). A picture it returns must have the size it claims, a hot spot on
// the picture and every byte written (summing them lets ASan/UBSan see each one).
#include <cstddef>
#include <cstdint>

#include "image/cursor_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto picture = tsumugi::decodeCursorFile({data, size});
  if (!picture.ok()) return 0;
  const tsumugi::CursorPicture& p = *picture;
  if (p.width < 1 || p.height < 1 || p.width > tsumugi::kMaxCursorFileSide ||
      p.height > tsumugi::kMaxCursorFileSide ||
      p.rgba.size() != static_cast<size_t>(p.width) * p.height * 4 || p.hotX < 0 ||
      p.hotX >= p.width || p.hotY < 0 || p.hotY >= p.height) {
    __builtin_trap();
  }
  uint32_t sum = 0;
  for (uint8_t b : p.rgba) sum += b;
  return sum == 0x12345678u ? 1 : 0;
}
