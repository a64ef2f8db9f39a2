// The image cache and the one loader of sprite images. loadImageFile turns a resource name into a
// decoded Image the caller owns, choosing the high-resolution "z/" variant when the game is
// rendered above its design size, and keeps a private 32-bit copy of each decoded picture in a
// byte-limited cache (least recently used entries go first), keyed by the CRC-64 of the name.
// Callers always get a copy, so a cached record is never shared and may be evicted at any time.
//
// Called by the sprite commands, transitions and save restore (loadImageFile), by the look-ahead
// collector (cacheInsert, cacheTouch), by window creation (the limit) and by `screen` (the
// render scale). Threads: every function may run on any thread; the cache maps are guarded by
// one lock, held only while the maps change or a cached record is copied, never while a file is
// read or decoded. Messages for the player go through the error reporter with the script
// position.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "image/image.h"

namespace tsumugi::graphics {

// Loads the picture `name` (engine text). useCache 0 skips the cache both ways; allowHighRes
// lets the "z/" variant replace the name when the render scale is above 1. *variant (may be
// null) receives 2 when the variant was used, else 1. Null when the file cannot be read or
// decoded (reported).
ImagePtr loadImageFile(std::string_view name, bool useCache, bool allowHighRes, int* variant);

// The cache key of a name: CRC-64 of its bytes up to the first NUL.
uint64_t cacheKey(std::string_view name);

// Takes ownership of a decoded record (no copy) and stores it under key, evicting least
// recently used entries first; an entry already stored under key is replaced. False (and the
// record freed) when the cache is off (limit 0) or the record is null.
bool cacheInsert(uint64_t key, ImagePtr image);
// Marks the entry of `name` as just used; false when it is not cached.
bool cacheTouch(std::string_view name);
bool cacheContains(std::string_view name);

// The byte limit; 0 turns the cache off (nothing is stored, every load decodes). Lowering the
// limit takes effect at the next insertion.
void setCacheLimit(int64_t bytes);
int64_t cacheLimit();
// Pixel bytes held (4 per pixel; headers and spare rows are not counted).
int64_t cacheUsedBytes();
// The cached keys, least recently used first.
std::vector<uint64_t> cacheOrder();

// The byte limit for the memory the machine has free when the cache sizes itself: above 1 GiB
// 512 MiB, above 512 MiB 256 MiB, from 256 MiB the configured limit less 192 MiB (never below
// 0), and below that the cache is off.
int64_t autoSizedCacheLimit(uint64_t availableBytes, int64_t configuredBytes);
// Sets the limit from the settings (CacheAutoSize, CacheMaxSize) and the machine's free memory.
// The setting itself is left as configured.
void applyCacheSettings();

// Game pixels to rendered pixels (Resolution / game width); set by `screen`, 1 before that.
void setRenderScale(double scale);
double renderScale();

// Whether a resource exists, asked without reporting anything: an archive entry of that name,
// or else a loose file.
bool resourceExists(std::string_view name);

// Empties the cache and restores the start state: limit 0, render scale 1 (tests).
void resetImageCache();

}  // namespace tsumugi::graphics
