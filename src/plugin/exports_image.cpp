// The exported image library, hashes and fast math: C shapes over the engine's image library
// (image/), hashes and trigonometry (resources/). The record crosses the boundary as it is.
#include <cstddef>

#include "core/process_state.h"
#include "image/codecs.h"
#include "image/image.h"
#include "image/image_files.h"
#include "image/image_ops.h"
#include "platform/text_edge.h"
#include "resources/fast_math.h"
#include "resources/hashes.h"
#include "tsumugi/plugin.h"

// The engine's tsumugi::Image and the exported C Image must match in size and in the offsets of
// left, depth and pixels. That is what lets the own and theirs casts hand one object across the
// boundary without a copy. A checked field moved or resized on either side stops the build.
static_assert(sizeof(Image) == sizeof(tsumugi::Image));
static_assert(offsetof(Image, left) == offsetof(tsumugi::Image, left));
static_assert(offsetof(Image, depth) == offsetof(tsumugi::Image, depth));
static_assert(offsetof(Image, pixels) == offsetof(tsumugi::Image, pixels));

namespace {

// Gives the same record under the engine's type; reinterpret_cast only changes the pointer's type,
// so the engine works on the plugin's object itself.
tsumugi::Image* own(Image* image) {
  return reinterpret_cast<tsumugi::Image*>(image);
}
const tsumugi::Image* own(const Image* image) {
  return reinterpret_cast<const tsumugi::Image*>(image);
}
// The pointer-to-pointer form lets an engine call that takes Image** store through it straight
// into the plugin's own variable.
tsumugi::Image** own(Image** image) {
  return reinterpret_cast<tsumugi::Image**>(image);
}
// The reverse direction, used for the images createImage and loadImage hand back to the plugin.
Image* theirs(tsumugi::Image* image) {
  return reinterpret_cast<Image*>(image);
}

// The pointers a plugin calls through forward to the versions the engine chose at start-up.
float sinForward(float x) {
  return tsumugi::sin_simd(x);
}
float cosForward(float x) {
  return tsumugi::cos_simd(x);
}
void sincosForward(float x, float* s, float* c) {
  tsumugi::sincos_simd(x, s, c);
}
float sqrtForward(float x) {
  return tsumugi::sqrt_simd(x);
}
float rsqrtForward(float x) {
  return tsumugi::rsqrt_simd(x);
}
void* memcpyForward(void* d, const void* s, size_t n) {
  return tsumugi::memcpy_simd(d, s, n);
}

}  // namespace

extern "C" {

// These are exported as writable function-pointer variables, not as functions. Each one starts at
// its forwarder above, and a plugin calls through the variable. Storing another function into one
// changes what every later call through that variable reaches.
float (*sin_simd)(float) = sinForward;
float (*cos_simd)(float) = cosForward;
void (*sincos_simd)(float, float*, float*) = sincosForward;
float (*sqrt_simd)(float) = sqrtForward;
float (*rsqrt_simd)(float) = rsqrtForward;
void* (*memcpy_simd)(void*, const void*, size_t) = memcpyForward;

// A null text is hashed as the empty string instead of being passed on, so crc32_hash(nullptr) and
// crc32_hash("") give the same value.
unsigned crc32_hash(const char* text) {
  return text != nullptr ? tsumugi::crc32_hash(text) : tsumugi::crc32_hash("");
}
// The counted form passes data and length through unchanged, with no null handling of its own.
unsigned crc32_hash2(const void* data, unsigned length) {
  return tsumugi::crc32_hash2(data, length);
}
unsigned long long crc64_hash(const char* text) {
  return text != nullptr ? tsumugi::crc64_hash(text) : tsumugi::crc64_hash("");
}
unsigned long long crc64_hash2(const void* data, unsigned length) {
  return tsumugi::crc64_hash2(data, length);
}
float atan2_fast(int y, int x) {
  return tsumugi::atan2_fast(y, x);
}
// The image goes to the engine under its own type; radius and the int result pass through
// unchanged.
int DurtyTransparency(Image* image, int radius) {
  return tsumugi::DurtyTransparency(own(image), radius);
}

Image* createImage(int width, int height, int depth) {
  return theirs(tsumugi::createImage(width, height, depth));
}
// The plugin's variable itself is passed, so the engine call can write the pointer it holds.
int freeImage(Image** image) {
  return tsumugi::freeImage(own(image));
}
int copyImage(Image** destination, const Image* source) {
  return tsumugi::copyImage(own(destination), own(source));
}
// Nothing is returned; the header's values come back only through the three out pointers.
void loadHeader(const void* data, size_t size, int* width, int* height, int* bits) {
  tsumugi::loadHeader(data, size, width, height, bits);
}
Image* loadImage(const void* data, size_t size) {
  return theirs(tsumugi::loadImage(data, size));
}
// The caller supplies both the target image and the scratch memory with its size; none of them is
// allocated here.
int loadImageData(Image* image, const void* data, size_t size, void* scratch, size_t scratchSize) {
  return tsumugi::loadImageData(own(image), data, size, scratch, scratchSize);
}
int loadTags(const void* data, size_t size, int* left, int* top, int* mode) {
  return tsumugi::loadTags(data, size, left, top, mode);
}
// A null path returns 0 before any conversion. Otherwise the path is converted from engine text to
// UTF-8. A relative path is joined to programFolder when that is set; for example "shot.png" under
// "/games/a" becomes "/games/a/shot.png". With programFolder empty, a relative path is left as it
// is. An absolute path is never changed.
int saveImage(const char* path, Image* image, int format, int a, int b, int c) {
  if (path == nullptr) return 0;
  std::filesystem::path file(tsumugi::platform::engineToUtf8(path));
  if (file.is_relative() && !tsumugi::core::programFolder.empty()) {
    file = tsumugi::core::programFolder / file;
  }
  return tsumugi::saveImage(file, own(image), format, a, b, c);
}
int bcImage(Image* image, int brightness, int contrast) {
  return tsumugi::bcImage(own(image), brightness, contrast);
}
int blendImage(Image** destination, const Image* source, int mode, int x, int y, int opacity,
               int grow) {
  return tsumugi::blendImage(own(destination), own(source), mode, x, y, opacity, grow);
}
int blurImage(Image* image, int radiusX, int radiusY) {
  return tsumugi::blurImage(own(image), radiusX, radiusY);
}
int clippingImage(Image** destination, const Image* source, int x, int y, int width, int height) {
  return tsumugi::clippingImage(own(destination), own(source), x, y, width, height);
}
// The forms ending in 2 take one image through Image** and change it in place. The forms without
// it read source and write into destination.
int clippingImage2(Image** image, int x, int y, int width, int height) {
  return tsumugi::clippingImage2(own(image), x, y, width, height);
}
// The colour word is passed through as it is; this layer neither splits nor reorders it.
int colImage(Image* image, int mode, uint32_t colour) {
  return tsumugi::colImage(own(image), mode, colour);
}
int color2colorImage(Image* image, uint32_t from, uint32_t to, int pick) {
  return tsumugi::color2colorImage(own(image), from, to, pick);
}
int colorImage(Image* image, int red, int green, int blue) {
  return tsumugi::colorImage(own(image), red, green, blue);
}
int compositeImage(Image** destination, const Image* source, int mode, int x, int y, int grow) {
  return tsumugi::compositeImage(own(destination), own(source), mode, x, y, grow);
}
int differenceImage(Image** a, const Image* b, int mode, int fill) {
  return tsumugi::differenceImage(own(a), own(b), mode, fill);
}
int eraseImage(Image* image, int x, int y, int width, int height) {
  return tsumugi::eraseImage(own(image), x, y, width, height);
}
int flipHorizontalImage(Image** destination, const Image* source) {
  return tsumugi::flipHorizontalImage(own(destination), own(source));
}
int flipHorizontalImage2(Image** image) {
  return tsumugi::flipHorizontalImage2(own(image));
}
int flipVerticalImage(Image** destination, const Image* source) {
  return tsumugi::flipVerticalImage(own(destination), own(source));
}
int flipVerticalImage2(Image** image) {
  return tsumugi::flipVerticalImage2(own(image));
}
int grayscalImage(Image* image) {
  return tsumugi::grayscalImage(own(image));
}
int hslImage(Image* image, int hue, int saturation, int lightness) {
  return tsumugi::hslImage(own(image), hue, saturation, lightness);
}
int mosaicImage(Image* image, int width, int height) {
  return tsumugi::mosaicImage(own(image), width, height);
}
int negaposiImage(Image* image) {
  return tsumugi::negaposiImage(own(image));
}
// Width and height stay double and go with unit to the engine unconverted, as do both filter
// choices.
int resizeImage(Image** destination, const Image* source, double width, double height, int unit,
                int shrinkFilter, int growFilter) {
  return tsumugi::resizeImage(own(destination), own(source), width, height, unit, shrinkFilter,
                              growFilter);
}
int resizeImage2(Image** image, double width, double height, int unit, int shrinkFilter,
                 int growFilter) {
  return tsumugi::resizeImage2(own(image), width, height, unit, shrinkFilter, growFilter);
}
int rotateImage(Image** destination, const Image* source, double degrees, double scale,
                int filter) {
  return tsumugi::rotateImage(own(destination), own(source), degrees, scale, filter);
}
int rotateImage2(Image** image, double degrees, double scale, int filter) {
  return tsumugi::rotateImage2(own(image), degrees, scale, filter);
}
int trimmingImage(Image** destination, const Image* source, int sides, int centred, int align) {
  return tsumugi::trimmingImage(own(destination), own(source), sides, centred, align);
}
int trimmingImage2(Image** image, int sides, int centred, int align) {
  return tsumugi::trimmingImage2(own(image), sides, centred, align);
}

}  // extern "C"
