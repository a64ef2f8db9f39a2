// Image operations: cut, trim, flip, rotate, resize, blend and composite, colour adjustments,
// difference layers and the fast math exports. The engine uses them when it loads sprite
// images (layer composition, clip rectangles, trimming, the sp_* colour adjustments) and for
// screenshots; plugins call them through the export table, so names, argument orders and the
// in-place/replace conventions are a binary interface.
//
// Public API. Operations that may change the size take a pointer to the destination pointer:
// the "2" forms work in place, the others take (destination, source) and reuse a destination of
// the right size. A replaced destination is freed only after its replacement exists. Results:
// 1 done, 0 failed, with one line through imageMessage() saying why ("-RES: …").
//
// Threads: operations are not synchronised; one record is never used from two threads at once.
// Bilinear resize and rotation split their output rows over the workers that
// initImageLibrary chose (one after another on the calling thread under the fixed clock);
// results are byte-identical for any worker count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"

namespace tsumugi {

// Start-up: the worker count (with `threads`, the number of processors the process may use,
// rounded down to even, at most 16; otherwise 1). The instruction-set switches are accepted for
// the settings' sake; every path computes identical results.
void initImageLibrary(bool threads, bool mmx, bool sse, bool sse2);
void setImageWorkers(int count);  // 1..16 (tests and benchmarks)
int imageWorkers();

int clippingImage(Image** dst, const Image* src, int x, int y, int w, int h);
int clippingImage2(Image** image, int x, int y, int w, int h);
int trimmingImage(Image** dst, const Image* src, int sides, int centred, int align);
int trimmingImage2(Image** image, int sides, int centred, int align);
int flipHorizontalImage(Image** dst, const Image* src);
int flipVerticalImage(Image** dst, const Image* src);
int flipHorizontalImage2(Image** image);
int flipVerticalImage2(Image** image);
int rotateImage(Image** dst, const Image* src, double degrees, double scale, int filter);
int rotateImage2(Image** image, double degrees, double scale, int filter);
int resizeImage(Image** dst, const Image* src, double w, double h, int unit, int shrinkFilter,
                int growFilter);
int resizeImage2(Image** image, double w, double h, int unit, int shrinkFilter, int growFilter);

// Blend modes 0-21 at an opacity (256 and above: full); composite modes 0-8 (3 is not valid).
// With grow, a destination the source reaches past is enlarged to hold both.
int blendImage(Image** dst, const Image* src, int mode, int x, int y, int opacity, int grow);
int compositeImage(Image** dst, const Image* src, int mode, int x, int y, int grow);

int eraseImage(Image* image, int x, int y, int w, int h);
int color2colorImage(Image* image, uint32_t from, uint32_t to, int pick);
int colImage(Image* image, int mode, uint32_t colour);
int bcImage(Image* image, int brightness, int contrast);
int colorImage(Image* image, int red, int green, int blue);
int hslImage(Image* image, int hue, int saturation, int lightness);
int grayscalImage(Image* image);
int negaposiImage(Image* image);
int blurImage(Image* image, int rx, int ry);
int mosaicImage(Image* image, int w, int h);
int differenceImage(Image** a, const Image* b, int mode, int fill);
int DurtyTransparency(Image* image, int radius);

// T(d, s) of a blend mode (1-21) for one colour byte; the operations use the same tables.
uint8_t blendByte(int mode, uint8_t d, uint8_t s);

// The exported fast math functions (any accurate implementation serves).
extern float (*sin_simd)(float);
extern float (*cos_simd)(float);
extern void (*sincos_simd)(float, float*, float*);
extern float (*sqrt_simd)(float);
extern float (*rsqrt_simd)(float);
extern void* (*memcpy_simd)(void*, const void*, size_t);

}  // namespace tsumugi
