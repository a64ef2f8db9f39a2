/*
 * Lists the resources layer's reset steps as name and function pairs. The last step installs an
 * empty reporter, which brings back the default error reporting.
 */
#include "resources/resource_resets.h"

#include "resources/archive_index.h"
#include "resources/exported_loading.h"
#include "resources/resource_errors.h"

namespace tsumugi {
namespace {

constexpr core::ModuleReset kResourceResets[] = {
    {"archives", resetArchives},
    {"scratch buffer", resetScratchBuffer},
    {"resource reporter", [] { setResourceReporter(nullptr); }},
};

}  // namespace

std::span<const core::ModuleReset> resourceResets() {
  return kResourceResets;
}

}  // namespace tsumugi
