// The lifecycle of every module: one ordered list of the resets that return each module's
// process-wide state to its start state. Shut-down runs it (after the settings are written), and
// the tests run it around each case, so a module added here is reset the same way everywhere.
// The order is the shut-down order: the interpreter's tables first, the loaded script data
// after them, the process state last. Main thread only.
#pragma once

#include <span>
#include <string_view>

namespace tsumugi::app {

struct ModuleReset {
  std::string_view module;
  void (*reset)();
};

std::span<const ModuleReset> moduleResets();

// Runs every reset of the list, in order.
void resetModules();

}  // namespace tsumugi::app
