// Golden-image comparison for renderer and end-to-end tests: a picture is compared with a PNG
// kept under tests/golden/, allowing a per-channel tolerance and a budget of pixels that may
// differ by more (GL rasterisers round differently). On failure the actual picture and a diff
// picture (differing pixels red over a dimmed copy) are written under the build folder's
// golden-diff/ and named in the message. With TSUMUGI_UPDATE_GOLDENS=1 in the environment the
// golden is written instead and the comparison passes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "graphics/scaling.h"
#include "platform/result.h"

namespace tsumugi::testing {

struct GoldenTolerance {
  int channel = 1;  // largest difference per channel that still counts as equal
  int budget = 0;   // pixels allowed to differ by more
};

// `name` is a path below tests/golden/ without the ".png".
::testing::AssertionResult matchesGolden(const graphics::Rgba8Image& actual,
                                         const std::string& name, GoldenTolerance tolerance = {});

// PNG files as RGBA pictures, rows top first.
Result<graphics::Rgba8Image> readPng(const std::filesystem::path& path);
Result<void> writePng(const std::filesystem::path& path, const graphics::Rgba8Image& image);

}  // namespace tsumugi::testing
