// The Image record: every picture the engine holds in system memory (sprites, text, effects,
// screenshots, thumbnails, plugin images). It owns the record's layout, which plugins read and
// write directly, and the functions that create, copy and free records.
//
// Public API. `createImage`, `freeImage` and `copyImage` keep the plugin calling convention
// (raw pointers, int results); C++ callers hold records in an `ImagePtr`. Pixels are 32-bit
// words 0xAARRGGBB (bytes blue, green, red, alpha), rows top to bottom without padding, followed
// by one zeroed spare row and `height` spare bytes so that vector loops may read past the end.
// Codecs live in codecs.h, operations in image_ops.h; messages for the player go through
// imageMessage() below.
//
// Threads: any thread may create, copy and free its own records; a record is never shared
// between threads while it is being written. The message sink is set once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace tsumugi {

// The record as plugins see it: these fields, in this order, without gaps.
struct Image {
  char name[256];  // layer name tag, zero-terminated code page bytes; empty when none
  int32_t left;    // layer tags: position and composition mode (image_ops.h)
  int32_t top;
  int32_t mode;
  int32_t width;   // at least 1
  int32_t height;  // at least 1
  int32_t depth;   // 24 when alpha carries no information, 32 when it does
  int32_t pixelCount;
  uint32_t* pixels;  // 16-byte aligned
};
static_assert(offsetof(Image, left) == 256 && offsetof(Image, pixelCount) == 280);

// Sizes decoders and operations refuse before allocating anything.
inline constexpr int kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t{64} << 20;
bool imageSizeAllowed(int64_t width, int64_t height);

// A new record with zeroed header and spare row and uninitialised pixels; null when a side is
// below 1, the size is above the limits or memory runs out.
Image* createImage(int width, int height, int depth);
// Frees pixels and record and stores null; 0 when *image was already null, else 1.
int freeImage(Image** image);
// Copies src's pixels into *dst. A destination of the same size keeps its tags and depth;
// otherwise a new record of src's size and depth replaces it (the old one is freed only once
// the new one exists). 0 when src is null or creation fails, else 1.
int copyImage(Image** dst, const Image* src);

struct ImageDeleter {
  void operator()(Image* image) const { freeImage(&image); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;
inline ImagePtr makeImage(int width, int height, int depth) {
  return ImagePtr(createImage(width, height, depth));
}

// The layer tags travel with formats that can hold them; savers write them only when this holds.
inline bool hasTags(const Image& image) {
  return image.name[0] != 0 || image.mode != 0;
}
// Stores a name tag (at most 255 bytes kept).
void setImageName(Image& image, std::string_view name);
inline std::string_view imageName(const Image& image) {
  return image.name;
}

// Messages the image library prints for the player (one line each, UTF-8, without the line
// feed). By default they go to standard output; the engine routes them to its console.
using ImageMessageSink = std::function<void(std::string_view)>;
void setImageMessageSink(ImageMessageSink sink);
void imageMessage(std::string_view line);

}  // namespace tsumugi
