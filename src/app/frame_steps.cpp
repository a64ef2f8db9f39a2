#include "app/frame_steps.h"

#include "graphics/sprite.h"
#include "host/window.h"
#include "movie/sequence_commands.h"
#include "script/interpreter.h"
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
    {"frame sequences show the frame due", movie::updateSequences},
    {"the window shows the scene", [] { host::presentFrame(); }},
};

// When a fast-forward reaches its line (or stopMode ends it), in this order.
constexpr core::FrameStep kFastForwardEndSteps[] = {
    {"the message window's skip, auto and fast-forward modes end", text::fastForwardEnded},
    {"sprites publish their back slots", graphics::spriteCommit},
    {"placeholders left by the fast-forward get their images", graphics::reloadPlaceholders},
    {"frame sequences left waiting by the fast-forward start", movie::startWaitingSequences},
    {"looping sounds play again", sound::fastForwardEnded},
};

}  // namespace

core::FrameSteps frameSteps() {
  return {kWaitPassSteps, kCommitSteps, kPresentSteps};
}

void installFrameSteps() {
  core::frame::install(frameSteps());
  script::setFastForwardEndSteps(kFastForwardEndSteps);
}

}  // namespace tsumugi::app
