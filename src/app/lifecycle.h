// The lifecycle of every module: the one ordered reset that returns each module's process-wide
// state to its start state. Start-up and shut-down run it (shut-down after the settings are
// written), and the app's tests run it around each case. Each layer lists its own modules'
// resets (its *_resets.cpp); lifecycle.cpp lists the layers, so the whole order reads here and
// there alone. Tests of one layer run that layer's list and those of the layers below it, in
// the same order. Main thread only.
#pragma once

namespace tsumugi::app {

// Runs the resets of every layer, in order.
void resetModules();

}  // namespace tsumugi::app
