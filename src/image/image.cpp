/*
 * Creates, copies and frees Image records and routes the library's messages. createImage checks
 * the size, then allocates a zeroed record with calloc and a separate 16-byte aligned pixel block
 * whose tail is zeroed. copyImage reuses a destination of the same size, or builds a new record
 * before freeing the old one. imageMessage and setImageMessageSink share one mutex, so installing
 * a sink and printing lines never overlap.
 */
#include "image/image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tsumugi {

bool imageSizeAllowed(int64_t width, int64_t height) {
  // The product is taken in 64 bits, so 16384 x 16384 is refused without overflow; 16384 x 4096 is
  // exactly 64 << 20 pixels and passes.
  return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

Image* createImage(int width, int height, int depth) {
  if (!imageSizeAllowed(width, height)) return nullptr;
  auto* image = static_cast<Image*>(std::calloc(1, sizeof(Image)));
  if (image == nullptr) return nullptr;
  const size_t pixelCount = size_t(width) * size_t(height);
  // Pixels, one spare row and `height` spare bytes. For 3 x 2 that is (6 + 3) * 4 + 2 = 38 bytes,
  // rounded up to 48 because aligned_alloc takes a size that is a multiple of the alignment.
  const size_t bytes = (pixelCount + size_t(width)) * 4 + size_t(height);
  auto* pixels = static_cast<uint32_t*>(std::aligned_alloc(16, (bytes + 15) & ~size_t{15}));
  if (pixels == nullptr) {
    std::free(image);
    return nullptr;
  }
  // Only the tail past the pixels is zeroed (width * 4 + height bytes); the pixel area stays
  // uninitialised.
  std::memset(pixels + pixelCount, 0, bytes - pixelCount * 4);
  image->width = width;
  image->height = height;
  image->depth = depth;
  image->pixelCount = static_cast<int32_t>(pixelCount);
  image->pixels = pixels;
  return image;
}

int freeImage(Image** image) {
  if (image == nullptr || *image == nullptr) return 0;
  std::free((*image)->pixels);
  std::free(*image);
  *image = nullptr;
  return 1;
}

int copyImage(Image** dst, const Image* src) {
  if (dst == nullptr || src == nullptr) return 0;
  // Copying a record onto itself has nothing to do and counts as success.
  if (*dst == src) return 1;
  if (*dst == nullptr || (*dst)->width != src->width || (*dst)->height != src->height) {
    Image* fresh = createImage(src->width, src->height, src->depth);
    if (fresh == nullptr) return 0;
    freeImage(dst);
    *dst = fresh;
  }
  std::memcpy((*dst)->pixels, src->pixels, size_t(src->pixelCount) * 4);
  return 1;
}

void setImageName(Image& image, std::string_view name) {
  // Keeps at most 255 bytes and zero-fills the rest, so the name is always terminated.
  const size_t n = std::min(name.size(), sizeof image.name - 1);
  std::memcpy(image.name, name.data(), n);
  std::memset(image.name + n, 0, sizeof image.name - n);
}

namespace {

// Function-local statics are built on first use, so messages printed during static initialisation
// still find a valid mutex and sink.
std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}
ImageMessageSink& sink() {
  static ImageMessageSink installed;
  return installed;
}

}  // namespace

void setImageMessageSink(ImageMessageSink newSink) {
  std::lock_guard lock(sinkMutex());
  sink() = std::move(newSink);
}

void imageMessage(std::string_view line) {
  // Loader threads report too, so lines are written whole, one at a time.
  std::lock_guard lock(sinkMutex());
  if (sink()) {
    sink()(line);
  } else {
    // Without a sink each line gets its own line feed and is flushed while the lock is still held.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

}  // namespace tsumugi
