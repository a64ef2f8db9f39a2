// Linked into test programs that load the system's GL driver, directly or through the engine
// they start. Mesa's driver leaves allocations behind when it is unloaded, so these programs
// (and the engine runs they spawn) go without the sanitizer's leak check; every other
// sanitizer check stays on. Without a sanitizer this file changes nothing.
#include <cstdlib>

extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace {
// Spawned engine processes inherit the environment.
const int kChildOptions = setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
}  // namespace
