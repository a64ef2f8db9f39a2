// Module resets: each returns one module's process-wide state to its start state. Every layer
// library lists the resets of its modules in their order (its *_resets.cpp); the app runs the
// layers in their order at start-up and shut-down (app/lifecycle.cpp), and a test runs those of
// the layers it exercises, in that same order. This file also holds the core layer's own list,
// which runs after every other. Main thread only.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

namespace tsumugi::core {

struct ModuleReset {
  std::string_view module;
  void (*reset)();
};

// Runs the resets of each list, the lists in the order given.
void runResets(std::initializer_list<std::span<const ModuleReset>> layers);

// The core layer: the platform message queue its event pump reads, the error reporter and log,
// the process state.
std::span<const ModuleReset> coreResets();

}  // namespace tsumugi::core
