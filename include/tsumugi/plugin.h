/* The Tsumugi plugin interface: the functions and data the engine executable exports to the
 * shared libraries a game loads from its "plugin" folder with `loadLibrary "name.dll"` (which
 * also finds "name.so").
 *
 * A plugin is an ordinary shared library built with any C or C++ compiler against this header
 * and <squirrel.h> beside it (add this folder to the include path); it is not linked against the
 * engine: the engine's symbols are resolved when the library is loaded (leave undefined symbols
 * allowed, the default for shared libraries). Only plain C types cross the boundary.
 *
 * Setting up: the engine calls nothing in a plugin when it loads it. A plugin sets itself up in
 * a load-time constructor, `__attribute__((constructor))`, which runs inside `loadLibrary`:
 * there it takes the script machines with getVMLua and getVMSquirrel and registers its
 * functions on them (a machine that does not exist yet is null; the game loads its Lua or
 * Squirrel first). The constructor runs on the main thread, as every export must be called.
 *
 * Optional hooks, found by name: `void DeviceLost(void)` is called before the engine releases
 * its GL resources (window size or mode changes, `setMultiSample`, a lost context) and
 * `void DeviceReset(void)` after it has made them again, each for every plugin in load order.
 * GL objects a plugin made with the engine's context must be released in DeviceLost and made
 * again in DeviceReset.
 *
 * Platform decisions of this interface:
 * - Functions that pass text as a C++ string object elsewhere take `const char*` (with a length
 *   where the text may hold NUL bytes) and write their result into the caller's buffer with its
 *   size: the text is cut to fit and always NUL-terminated (when size > 0), and the result's
 *   full length is returned, so a caller can ask again with a larger buffer.
 * - getGLContext hands over the SDL window, its OpenGL 3.3 core context and a GL function
 *   loader; getAudioDevice the SDL audio device the engine mixes into.
 * - writeTexture2 and writeTexture3 upload pixels into a GL texture (a sprite's, from
 *   getSpriteTexture) on the main thread with the engine's context current.
 * - Names that are aliases are one function with two names (same address).
 * - "ul" in a conversion's name means 32 bits (`unsigned`), as on the system these names come
 *   from; "ll" and "ull" mean 64 bits.
 * Engine text (file names, messages) is code page 932 bytes, as scripts see it.
 *
 * Every name marked TSUMUGI_EXPORT (and every SQUIRREL_API function of <squirrel.h>) is exported
 * by the executable, and nothing else is. */
#ifndef TSUMUGI_PLUGIN_H
#define TSUMUGI_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#include "squirrel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TSUMUGI_EXPORT extern

struct lua_State;
struct SDL_Window;

/* The image record of the image library. pixels: width x height 32-bit words 0xAARRGGBB,
 * rows top first, 16-byte aligned; depth 24 when alpha carries no information, else 32.
 * name, left, top, mode: the layer tags of formats that hold them. */
typedef struct Image {
  char name[256];
  int32_t left;
  int32_t top;
  int32_t mode;
  int32_t width;
  int32_t height;
  int32_t depth;
  int32_t pixelCount;
  uint32_t* pixels;
} Image;

/* Host and devices. */
/* Error report with the script position (errorc) or without (errord): a message box when
 * boxFlag is nonzero, and a line in "Information.txt". */
TSUMUGI_EXPORT void errorc(const char* message, int boxFlag);
TSUMUGI_EXPORT void errord(const char* message, int boxFlag);
/* *out = the name of the command now running (NUL-terminated, engine-owned). */
TSUMUGI_EXPORT void getErrorCmd(char** out);
/* Handles one waiting window event. */
TSUMUGI_EXPORT void nowMessage(void);
/* The pointer in game coordinates. */
TSUMUGI_EXPORT void getCursorPos(int* x, int* y);
/* Game coordinates to window coordinates, in place. */
TSUMUGI_EXPORT void getDisplayPos(int* x, int* y);
/* Moves the pointer over `speed` milliseconds (0: at once); game coordinates when
 * gameCoordinates is nonzero, else window coordinates. */
TSUMUGI_EXPORT void setCursorPos(int x, int y, int speed, int gameCoordinates);
/* -128 while the key (a Windows virtual-key code, as scripts use) is held, else 0. */
TSUMUGI_EXPORT int getPushKey(int virtualKey);
TSUMUGI_EXPORT int getScreenWidth(void);
TSUMUGI_EXPORT int getScreenHeight(void);
/* The game window, its GL context (an SDL_GLContext) and SDL_GL_GetProcAddress; each out
 * pointer may be null. Null values before the window exists. */
TSUMUGI_EXPORT void getGLContext(struct SDL_Window** window, void** context,
                                 void* (**getProcAddress)(const char* name));
/* The GL texture of sprite number `sprite` (0..999) and its storage size, or 0 when the sprite
 * shows no plain texture (none loaded, or tiled). */
TSUMUGI_EXPORT unsigned getSpriteTexture(int sprite, int* width, int* height);
/* Upload `pixels` (32-bit 0xAARRGGBB words, rows of *width pixels, *height rows) into level
 * `level & 0xFF` of the GL texture *texture; the sizes are shifted right by the level. The rest
 * of the texture up to *paddedWidth x *paddedHeight is cleared. writeTexture3 writes the tile
 * (tileX, tileY) of a picture cut into tiles of the maximum texture size, *usedWidth x
 * *usedHeight pixels of it. Failures are reported; 0 then, else 1. */
TSUMUGI_EXPORT int writeTexture2(const unsigned* texture, const uint32_t* pixels, int level,
                                 const int* width, const int* height, const int* paddedWidth,
                                 const int* paddedHeight);
TSUMUGI_EXPORT int writeTexture3(const unsigned* texture, const uint32_t* pixels, int level,
                                 const int* width, const int* height, const int* paddedWidth,
                                 const int* paddedHeight, int tileX, int tileY,
                                 const int* usedWidth, const int* usedHeight);
/* The SDL audio device the engine plays through (an SDL_AudioDeviceID), 0 while none is open. */
TSUMUGI_EXPORT void getAudioDevice(uint32_t* device);
/* Pointers to a pair of settings: kind 0 StreamBufferSize and GlobalFocus, 1 MasterVolume and
 * MasterMute, 2 Movie, 3 Bgm, 4 Se, 5 SysSe, 6 Vo, 7 SysVo (volume and mute). */
TSUMUGI_EXPORT void getVolumeMute(int kind, int** first, int** second);
TSUMUGI_EXPORT void getSoundFlag(int** first, int** second);
TSUMUGI_EXPORT void getSoundMaster(int** first, int** second);
TSUMUGI_EXPORT void getSoundMovie(int** first, int** second);
TSUMUGI_EXPORT void getSoundBgm(int** first, int** second);
TSUMUGI_EXPORT void getSoundSe(int** first, int** second);
TSUMUGI_EXPORT void getSoundSysSe(int** first, int** second);
TSUMUGI_EXPORT void getSoundVo(int** first, int** second);
TSUMUGI_EXPORT void getSoundSysVo(int** first, int** second);
/* The sound commands sd (load and play a file on a channel: 0, or -1 when it did not load),
 * sd_status and sd_stop. */
TSUMUGI_EXPORT int sd(int channel, const char* file, int fade, int delay, int volume, int pan,
                      int loops, long long start);
TSUMUGI_EXPORT int sd_status(int channel);
TSUMUGI_EXPORT int sd_stop(int channel, int fade, int delay);
/* The script machines (null before the game's first loadLua / loadSqu). The Lua state is the
 * process's Lua 5.2 library: call its lua_* functions directly. */
TSUMUGI_EXPORT void getVMLua(struct lua_State** out);
TSUMUGI_EXPORT void getVMSquirrel(HSQUIRRELVM* out);
/* A native function in the root table. */
TSUMUGI_EXPORT void sq_register_func(HSQUIRRELVM v, const SQChar* name, SQFUNCTION function);
/* An integer constant in the root table. */
TSUMUGI_EXPORT void sq_const_int(HSQUIRRELVM v, const SQChar* name, SQInteger value);
/* A class in the root table with one native method per entry of `members`, ended by an entry
 * with a null name; each member gets its parameter check (nparamscheck, typemask). */
TSUMUGI_EXPORT void sq_register_class(HSQUIRRELVM v, const SQChar* name,
                                      const SQRegFunction* members);
/* Reads a resource (archives or the game folder). *size 0 asks for the whole resource and
 * receives its length; *buffer is reused when *capacity holds the size, else replaced by a
 * 16-byte aligned block (release it with freeMemory). 1 on success, 0 after a reported
 * failure. */
TSUMUGI_EXPORT int loadFile(const char* name, unsigned char** buffer, unsigned* size,
                            unsigned* capacity);
/* The addresses of the engine's shared scratch buffer pointer and capacity; passing them to
 * loadFile loads into that buffer. */
TSUMUGI_EXPORT void getFileMemory(unsigned char*** buffer, unsigned** capacity);
TSUMUGI_EXPORT void freeMemory(void* block);

/* Hashes and arithmetic. */
TSUMUGI_EXPORT unsigned crc32_hash(const char* text);
TSUMUGI_EXPORT unsigned crc32_hash2(const void* data, unsigned length);
TSUMUGI_EXPORT unsigned long long crc64_hash(const char* text);
TSUMUGI_EXPORT unsigned long long crc64_hash2(const void* data, unsigned length);
TSUMUGI_EXPORT float atan2_fast(int y, int x);
TSUMUGI_EXPORT float (*sin_simd)(float);
TSUMUGI_EXPORT float (*cos_simd)(float);
TSUMUGI_EXPORT void (*sincos_simd)(float angle, float* sine, float* cosine);
TSUMUGI_EXPORT float (*sqrt_simd)(float);
TSUMUGI_EXPORT float (*rsqrt_simd)(float);
TSUMUGI_EXPORT void* (*memcpy_simd)(void* destination, const void* source, size_t size);
TSUMUGI_EXPORT int DurtyTransparency(Image* image, int radius);

/* The image library. Functions that answer an int give 1 (or 0 for "nothing done") and print
 * their failures as one line; operations on Image** may replace the record. */
TSUMUGI_EXPORT Image* createImage(int width, int height, int depth);
TSUMUGI_EXPORT int freeImage(Image** image);
TSUMUGI_EXPORT int copyImage(Image** destination, const Image* source);
TSUMUGI_EXPORT void loadHeader(const void* data, size_t size, int* width, int* height, int* bits);
TSUMUGI_EXPORT Image* loadImage(const void* data, size_t size);
TSUMUGI_EXPORT int loadImageData(Image* image, const void* data, size_t size, void* scratch,
                                 size_t scratchSize);
TSUMUGI_EXPORT int loadTags(const void* data, size_t size, int* left, int* top, int* mode);
/* path: engine text, relative to the game folder. format: 0 BMP, 1 PNG, 2 JPEG, 3 TLG, 4 TGA;
 * a, b, c: bits per pixel (0: the depth) and the format's two values (PNG: zlib level and
 * interlace; JPEG: quality and options; TLG: nonzero for TLG6; TGA: RLE). */
TSUMUGI_EXPORT int saveImage(const char* path, Image* image, int format, int a, int b, int c);
TSUMUGI_EXPORT int bcImage(Image* image, int brightness, int contrast);
TSUMUGI_EXPORT int blendImage(Image** destination, const Image* source, int mode, int x, int y,
                              int opacity, int grow);
TSUMUGI_EXPORT int blurImage(Image* image, int radiusX, int radiusY);
TSUMUGI_EXPORT int clippingImage(Image** destination, const Image* source, int x, int y, int width,
                                 int height);
TSUMUGI_EXPORT int clippingImage2(Image** image, int x, int y, int width, int height);
TSUMUGI_EXPORT int colImage(Image* image, int mode, uint32_t colour);
TSUMUGI_EXPORT int color2colorImage(Image* image, uint32_t from, uint32_t to, int pick);
TSUMUGI_EXPORT int colorImage(Image* image, int red, int green, int blue);
TSUMUGI_EXPORT int compositeImage(Image** destination, const Image* source, int mode, int x, int y,
                                  int grow);
TSUMUGI_EXPORT int differenceImage(Image** a, const Image* b, int mode, int fill);
TSUMUGI_EXPORT int eraseImage(Image* image, int x, int y, int width, int height);
TSUMUGI_EXPORT int flipHorizontalImage(Image** destination, const Image* source);
TSUMUGI_EXPORT int flipHorizontalImage2(Image** image);
TSUMUGI_EXPORT int flipVerticalImage(Image** destination, const Image* source);
TSUMUGI_EXPORT int flipVerticalImage2(Image** image);
TSUMUGI_EXPORT int grayscalImage(Image* image);
TSUMUGI_EXPORT int hslImage(Image* image, int hue, int saturation, int lightness);
TSUMUGI_EXPORT int mosaicImage(Image* image, int width, int height);
TSUMUGI_EXPORT int negaposiImage(Image* image);
/* Resizing: unit 0 takes width and height in percent, 1 in pixels (0 for one of them keeps the
 * aspect), 2 as factors. */
TSUMUGI_EXPORT int resizeImage(Image** destination, const Image* source, double width,
                               double height, int unit, int shrinkFilter, int growFilter);
TSUMUGI_EXPORT int resizeImage2(Image** image, double width, double height, int unit,
                                int shrinkFilter, int growFilter);
TSUMUGI_EXPORT int rotateImage(Image** destination, const Image* source, double degrees,
                               double scale, int filter);
TSUMUGI_EXPORT int rotateImage2(Image** image, double degrees, double scale, int filter);
TSUMUGI_EXPORT int trimmingImage(Image** destination, const Image* source, int sides, int centred,
                                 int align);
TSUMUGI_EXPORT int trimmingImage2(Image** image, int sides, int centred, int align);

/* Numbers as text into the caller's buffer (see above): bases 16 and 32 print the unsigned
 * value in upper case. */
TSUMUGI_EXPORT size_t itos10(int value, char* buffer, size_t size);
TSUMUGI_EXPORT size_t itos16(unsigned value, char* buffer, size_t size);
TSUMUGI_EXPORT size_t itos32(unsigned value, char* buffer, size_t size);
TSUMUGI_EXPORT size_t lltos10(long long value, char* buffer, size_t size);
TSUMUGI_EXPORT size_t ultos10(unsigned value, char* buffer, size_t size);
TSUMUGI_EXPORT size_t ttos10(unsigned value, char* buffer, size_t size);
TSUMUGI_EXPORT size_t ulltos10(unsigned long long value, char* buffer, size_t size);
TSUMUGI_EXPORT size_t ulltos16(unsigned long long value, char* buffer, size_t size);
TSUMUGI_EXPORT size_t ulltos32(unsigned long long value, char* buffer, size_t size);
TSUMUGI_EXPORT size_t dtos10(double value, char* buffer, size_t size);
TSUMUGI_EXPORT size_t ftos10(float value, char* buffer, size_t size);
/* Text of `length` bytes (read up to its end or a NUL byte) as a number. stoi10 and stoul10
 * are one function, as are stoll10 and stoull10. */
TSUMUGI_EXPORT int stoi10(const char* text, size_t length);
TSUMUGI_EXPORT unsigned stoul10(const char* text, size_t length);
TSUMUGI_EXPORT unsigned stoi16(const char* text, size_t length);
TSUMUGI_EXPORT unsigned stoi32(const char* text, size_t length);
TSUMUGI_EXPORT long long stoll10(const char* text, size_t length);
TSUMUGI_EXPORT unsigned long long stoull10(const char* text, size_t length);
TSUMUGI_EXPORT unsigned long long stoull16(const char* text, size_t length);
TSUMUGI_EXPORT unsigned long long stoull32(const char* text, size_t length);
TSUMUGI_EXPORT double stod10(const char* text, size_t length);
TSUMUGI_EXPORT float stof10(const char* text, size_t length);
/* NUL-terminated text as a number. atoi10 and atoul10 are one function, as are atoll10 and
 * atoull10. */
TSUMUGI_EXPORT int atoi10(const char* text);
TSUMUGI_EXPORT unsigned atoul10(const char* text);
TSUMUGI_EXPORT int atoi16(const char* text);
TSUMUGI_EXPORT int atoi32(const char* text);
TSUMUGI_EXPORT long long atoll10(const char* text);
TSUMUGI_EXPORT unsigned long long atoull10(const char* text);
TSUMUGI_EXPORT unsigned long long atoull16(const char* text);
TSUMUGI_EXPORT unsigned long long atoull32(const char* text);
TSUMUGI_EXPORT double atod10(const char* text);
TSUMUGI_EXPORT float atof10(const char* text);
/* A number as text in a buffer the engine owns, one per function, valid until the next call
 * of the same function. ultoa10 and ttoa10 are one function. */
TSUMUGI_EXPORT char* itoa10(int value);
TSUMUGI_EXPORT char* itoa16(int value);
TSUMUGI_EXPORT char* itoa32(int value);
TSUMUGI_EXPORT char* lltoa10(long long value);
TSUMUGI_EXPORT char* ultoa10(unsigned value);
TSUMUGI_EXPORT char* ttoa10(unsigned value);
TSUMUGI_EXPORT char* ulltoa10(unsigned long long value);
TSUMUGI_EXPORT char* ulltoa16(unsigned long long value);
TSUMUGI_EXPORT char* ulltoa32(unsigned long long value);
TSUMUGI_EXPORT char* dtoa10(double value);
TSUMUGI_EXPORT char* ftoa10(float value);
/* Encodings (code page 932, UTF-8, UTF-16 in 16-bit units). *length: in, the input length in
 * bytes; out, the output length in bytes without the terminator. The result is a malloc block
 * (release with free), or null. sjis_to_utf8_s with a nonzero capacity writes the result back
 * into `text` when it fits and returns `text`, else null. */
TSUMUGI_EXPORT uint16_t* sjis_to_utf16(const char* text, unsigned* length);
TSUMUGI_EXPORT char* sjis_to_utf8(const char* text, unsigned* length);
TSUMUGI_EXPORT char* sjis_to_utf8_s(char* text, unsigned* length, unsigned capacity);
TSUMUGI_EXPORT char* utf16_to_sjis(const uint16_t* units, unsigned* length);
TSUMUGI_EXPORT char* utf16_to_utf8(const uint16_t* units, unsigned* length);
TSUMUGI_EXPORT char* utf8_to_sjis(const char* text, unsigned* length);
TSUMUGI_EXPORT uint16_t* utf8_to_utf16(const char* text, unsigned* length);

#ifdef __cplusplus
}
#endif

#endif /* TSUMUGI_PLUGIN_H */
