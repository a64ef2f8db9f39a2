// The screenshot image of the scripts (setScreenShot, saveScreenShot): a 24-bit picture of the
// scene read back from the scene target (rows already top first), or, when that read fails or
// the interpreter fast-forwards, put together in software from the screen's sprites. Save
// screens make their thumbnails with the pair. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "image/image.h"

namespace tsumugi::graphics {

void setScreenShot(std::optional<int32_t> width, std::optional<int32_t> height);
void saveScreenShot(std::string_view file, int32_t format, int32_t depth, int32_t level,
                    int32_t option);

// The argument checks that saving an image from a script shares (sp_sv, saveScreenShot): a
// depth other than 0, 8, 24 or 32, a PNG level or option, a JPEG quality or option out of
// range are reported and replaced.
void checkSaveArguments(int32_t format, int32_t& depth, int32_t& level, int32_t& option);

// The image now held (null before the first capture).
const Image* screenshotImage();
// Test hook: the next read-back of the scene fails, as a lost device would make it.
void failNextSceneReadForTests();
void resetScreenshot();

}  // namespace tsumugi::graphics
