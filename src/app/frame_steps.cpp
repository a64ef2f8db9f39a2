#include "app/frame_steps.h"

#include "graphics/sprite.h"
#include "host/window.h"
#include "sound/sound_commands.h"
#include "text/message_window.h"

namespace tsumugi::app {
namespace {

// Each pass of a waiting command: sleep, the event waits, and every timed loop.
constexpr core::FrameStep kWaitPassSteps[] = {
    {"delayed sound commands whose time has come", sound::runDueSoundCommands},
};

// Each commit (draw, draw2 when something changed, draw3).
constexpr core::FrameStep kCommitSteps[] = {
    {"sprites publish their back slots", graphics::spriteCommit},
    {"delayed sound commands whose time has come", sound::runDueSoundCommands},
    {"the message text types on", text::typeOnFrame},
};

// Each presented frame (draw, draw2 when something changed).
constexpr core::FrameStep kPresentSteps[] = {
    {"the window shows the scene", [] { host::presentFrame(); }},
};

}  // namespace

core::FrameSteps frameSteps() {
  return {kWaitPassSteps, kCommitSteps, kPresentSteps};
}

void installFrameSteps() {
  core::frame::install(frameSteps());
}

}  // namespace tsumugi::app
