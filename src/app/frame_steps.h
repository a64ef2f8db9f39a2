// What happens in a frame, in order: the steps that run at each pass of a waiting command, at
// each commit and at each present. The lists live in frame_steps.cpp, the one place to read
// them; a subsystem joins a frame by adding its step there. Main thread.
#pragma once

#include "core/frame_loop.h"

namespace tsumugi::app {

// The frame's step lists.
core::FrameSteps frameSteps();

// Installs them into the frame loop, and the steps that end a fast-forward into the interpreter
// (start-up, through the lifecycle reset).
void installFrameSteps();

}  // namespace tsumugi::app
