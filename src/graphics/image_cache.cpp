/*
 * Turns resource names into decoded images and keeps a 32-bit copy of each in one process-wide,
 * byte-limited LRU cache keyed by the CRC-64 of the name up to its first NUL. The Cache record
 * pairs two maps under one mutex: entries maps key to record and stamp, and order maps stamp back
 * to key, so its first element is the eviction victim. A hit copies the stored record while the
 * lock is held. A miss reads and decodes with no lock held, then stores a copy. The render scale
 * lives apart in an atomic and only steers the "z/" variant choice.
 */
#include "graphics/image_cache.h"

#include <atomic>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "core/errors.h"
#include "image/codecs.h"
#include "platform/system_info.h"
#include "platform/text_edge.h"
#include "resources/archive_index.h"
#include "resources/file_loading.h"
#include "resources/hashes.h"
#include "settings/game_settings.h"

namespace tsumugi::graphics {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// stamp is this entry's key in Cache::order; every change to one map is mirrored in the other.
struct Entry {
  ImagePtr image;
  uint64_t stamp = 0;
};

struct Cache {
  std::mutex lock;
  // 0 means the cache is off: lookups are skipped and nothing is stored, though entries already
  // held stay until replaced or reset.
  int64_t limit = 0;
  int64_t used = 0;
  boost::unordered_flat_map<uint64_t, Entry> entries;
  std::map<uint64_t, uint64_t> order;  // stamp → key; the first entry is the least recently used
  // Only grows, so stamps are unique and a larger stamp means more recently used.
  uint64_t nextStamp = 0;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::atomic<double> currentRenderScale{1.0};

// Counts 4 bytes per pixel whatever the depth; a record of pixelCount 307200 counts 1,228,800
// bytes.
int64_t pixelBytes(const Image& image) {
  return int64_t{image.pixelCount} * 4;
}

// With no NUL, find returns npos and the whole name is kept.
std::string_view upToNul(std::string_view name) {
  return name.substr(0, name.find('\0'));
}

// A 32-bit copy of the record with its pixels and layer tags; null when it cannot be made.
ImagePtr copyAsDepth32(const Image& source) {
  ImagePtr copy = makeImage(source.width, source.height, 32);
  if (!copy) return nullptr;
  std::memcpy(copy->pixels, source.pixels, size_t(pixelBytes(source)));
  std::memcpy(copy->name, source.name, sizeof copy->name);
  copy->left = source.left;
  copy->top = source.top;
  copy->mode = source.mode;
  return copy;
}

// Both run with the lock held.
void restamp(Cache& c, uint64_t key, Entry& entry) {
  // The old stamp is removed first so order keeps exactly one stamp per key.
  c.order.erase(entry.stamp);
  entry.stamp = c.nextStamp++;
  c.order[entry.stamp] = key;
}

void storeLocked(Cache& c, uint64_t key, ImagePtr image) {
  // Replacing a key subtracts the old record's bytes before adding the new ones, so used counts
  // only stored records.
  if (auto old = c.entries.find(key); old != c.entries.end()) {
    c.used -= pixelBytes(*old->second.image);
    c.order.erase(old->second.stamp);
    c.entries.erase(old);
  }
  // Example: limit 10 MiB, used 9 MiB, a 3 MiB record arrives: used becomes 12 MiB, and the oldest
  // entries go until used is at most 10 MiB.
  c.used += pixelBytes(*image);
  // The new record is not stored yet, so a record larger than the whole limit stays until the
  // next insertion evicts it.
  while (c.used > c.limit && !c.order.empty()) {
    auto oldest = c.order.begin();
    auto victim = c.entries.find(oldest->second);
    c.used -= pixelBytes(*victim->second.image);
    c.entries.erase(victim);
    c.order.erase(oldest);
  }
  Entry& entry = c.entries[key];
  entry.image = std::move(image);
  entry.stamp = c.nextStamp++;
  c.order[entry.stamp] = key;
}

void report(std::string_view name, std::u8string_view tail) {
  core::errorc(std::string(name) + platform::engineText(tail), 1);
}

}  // namespace

uint64_t cacheKey(std::string_view name) {
  return crc64_hash(upToNul(name));
}

bool resourceExists(std::string_view nameView) {
  const std::string_view name = upToNul(nameView);
  if (archivesPresent() && archiveIndex().find(crc64_hash(name)) != nullptr) return true;
  std::error_code error;
  return std::filesystem::is_regular_file(loosePath(name), error);
}

ImagePtr loadImageFile(std::string_view nameView, bool useCache, bool allowHighRes, int* variant) {
  std::string name(upToNul(nameView));
  int chosen = 1;
  // The key below is taken from the final name, so a "z/" picture and its plain version are cached
  // as separate entries.
  if (allowHighRes && renderScale() > 1.0) {
    std::string candidate = "z/" + name;
    if (resourceExists(candidate)) {
      name = std::move(candidate);
      chosen = 2;
    }
  }
  if (variant != nullptr) *variant = chosen;

  Cache& c = cache();
  const uint64_t key = cacheKey(name);
  if (useCache) {
    // A unique_lock, so the lock can be dropped before reporting.
    std::unique_lock held(c.lock);
    if (c.limit != 0) {
      if (auto it = c.entries.find(key); it != c.entries.end()) {
        restamp(c, key, it->second);
        // The copy is made under the lock because another thread's insertion could evict and free
        // the stored record.
        ImagePtr copy = copyAsDepth32(*it->second.image);
        held.unlock();
        if (!copy) report(name, u8" をキャッシュから読み込めませんでした");
        return copy;
      }
    }
  }

  Result<Bytes> bytes = loadResource(name);
  // A failed read returns null without a report from this function.
  if (!bytes) return nullptr;
  ImagePtr image(loadImage(bytes->data(), bytes->size()));
  if (!image) {
    report(name, u8" を読み込めませんでした");
    return nullptr;
  }

  // cacheLimit locks on its own, so the limit is checked again under the lock before storing,
  // since it may have changed in between.
  if (useCache && cacheLimit() != 0) {
    // The copy is made outside the lock; a failed copy only means the picture is not cached.
    if (ImagePtr kept = copyAsDepth32(*image)) {
      std::lock_guard held(c.lock);
      if (c.limit != 0) storeLocked(c, key, std::move(kept));
    }
  }
  return image;
}

// Takes the record as it is, without the 32-bit copy loadImageFile makes.
bool cacheInsert(uint64_t key, ImagePtr image) {
  if (!image) return false;
  Cache& c = cache();
  std::lock_guard held(c.lock);
  if (c.limit == 0) return false;
  storeLocked(c, key, std::move(image));
  return true;
}

bool cacheTouch(std::string_view name) {
  const uint64_t key = cacheKey(name);
  Cache& c = cache();
  std::lock_guard held(c.lock);
  auto it = c.entries.find(key);
  if (it == c.entries.end()) return false;
  restamp(c, key, it->second);
  return true;
}

bool cacheContains(std::string_view name) {
  const uint64_t key = cacheKey(name);
  Cache& c = cache();
  std::lock_guard held(c.lock);
  return c.entries.contains(key);
}

void setCacheLimit(int64_t bytes) {
  Cache& c = cache();
  std::lock_guard held(c.lock);
  // Negative limits become 0. Nothing is evicted here; the next store trims to the new limit.
  c.limit = bytes < 0 ? 0 : bytes;
}

int64_t cacheLimit() {
  Cache& c = cache();
  std::lock_guard held(c.lock);
  return c.limit;
}

int64_t cacheUsedBytes() {
  Cache& c = cache();
  std::lock_guard held(c.lock);
  return c.used;
}

std::vector<uint64_t> cacheOrder() {
  Cache& c = cache();
  std::lock_guard held(c.lock);
  std::vector<uint64_t> keys;
  keys.reserve(c.order.size());
  for (const auto& [stamp, key] : c.order) keys.push_back(key);
  return keys;
}

// Example: 300 MiB free with a configured 256 MiB gives 64 MiB. Exactly 1 GiB free is not above 1
// GiB, so it gives 256 MiB.
int64_t autoSizedCacheLimit(uint64_t availableBytes, int64_t configuredBytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  if (availableBytes > kGiB) return 512 * kMiB;
  if (availableBytes > 512 * uint64_t(kMiB)) return 256 * kMiB;
  // A configured limit below 192 MiB would go negative here; the cache is then off.
  if (availableBytes >= 256 * uint64_t(kMiB)) {
    return configuredBytes > 192 * kMiB ? configuredBytes - 192 * kMiB : 0;
  }
  return 0;
}

void applyCacheSettings() {
  const settings::GameSettings& s = settings::gameSettings();
  int64_t limit = s.CacheMaxSize;
  if (s.CacheAutoSize != 0) limit = autoSizedCacheLimit(platform::availableMemoryBytes(), limit);
  setCacheLimit(limit);
}

void setRenderScale(double scale) {
  // Zero, negative or NaN scales become 1, so renderScale never returns a non-positive value.
  currentRenderScale.store(scale > 0 ? scale : 1.0, std::memory_order_relaxed);
}

double renderScale() {
  return currentRenderScale.load(std::memory_order_relaxed);
}

void resetImageCache() {
  Cache& c = cache();
  std::lock_guard held(c.lock);
  c.entries.clear();
  c.order.clear();
  c.used = 0;
  c.limit = 0;
  c.nextStamp = 0;
  currentRenderScale.store(1.0, std::memory_order_relaxed);
}

}  // namespace tsumugi::graphics
