// The engine's life: entry, start-up in its fixed order, running the start script, and
// shut-down in its fixed order. Each subsystem adds its own steps here, in the place the order
// gives it. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace tsumugi::app {

// Runs the engine for the given arguments (argv as the process received it); returns the
// process exit code.
int runEngine(const std::vector<std::string>& argv);

}  // namespace tsumugi::app
