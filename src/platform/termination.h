// SIGTERM and SIGINT end the engine the normal way at any time. The handler only raises a
// flag; the pumps then deliver one quit message, sleeps end early, the interpreter stops before
// its next line and a message box on screen is closed, so the run leaves through its usual
// shut-down (the settings are written).
#pragma once

#include <vector>

namespace tsumugi::platform {

// Installs the handlers; once, at start-up, before SDL (whose own handlers then stay out).
void catchTerminationSignals();
// Whether a termination signal came. Any thread.
bool terminationRequested();
// Forgets a termination and puts the previous handlers back (tests).
void resetTermination();

// The process ids of the children of process `parent` now.
std::vector<int> childProcesses(int parent);

}  // namespace tsumugi::platform
