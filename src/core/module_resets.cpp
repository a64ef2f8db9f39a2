#include "core/module_resets.h"

#include "core/errors.h"
#include "core/process_state.h"
#include "core/save_link.h"
#include "platform/messages.h"

namespace tsumugi::core {
namespace {

constexpr ModuleReset kCoreResets[] = {
    // Messages posted for the window, the scripted source and the input state they left.
    {"message queue", platform::resetMessages},
    {"errors", resetErrors},
    {"process state", resetProcessState},
    {"save link", resetSaveLink},
};

}  // namespace

void runResets(std::initializer_list<std::span<const ModuleReset>> layers) {
  for (std::span<const ModuleReset> layer : layers) {
    for (const ModuleReset& m : layer) m.reset();
  }
}

std::span<const ModuleReset> coreResets() {
  return kCoreResets;
}

}  // namespace tsumugi::core
