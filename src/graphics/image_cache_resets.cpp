#include "graphics/image_cache_resets.h"

#include "graphics/image_cache.h"
#include "graphics/lookahead.h"

namespace tsumugi::graphics {
namespace {

constexpr core::ModuleReset kImageCacheResets[] = {
    // Look-ahead threads are joined before anything they read is released.
    {"look-ahead", resetLookahead},
    {"image cache", resetImageCache},
};

}  // namespace

std::span<const core::ModuleReset> imageCacheResets() {
  return kImageCacheResets;
}

}  // namespace tsumugi::graphics
