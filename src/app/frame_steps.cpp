#include "app/frame_steps.h"

#include "graphics/motion.h"
#include "graphics/screen_view.h"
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
    {"the screen view publishes its back copy", graphics::commitScreenView},
    {"delayed sound commands whose time has come", sound::runDueSoundCommands},
    {"the message text types on", text::typeOnFrame},
};

// Animations stand still while the window is inactive and the game pauses then.
bool animating() {
  return host::window().activityFlags != 1;
}
void moveScreen() {
  if (animating()) graphics::animateScreen();
}
void shakeSprites() {
  if (animating()) graphics::animateSpriteShakes();
}
void moveSprites() {
  if (animating()) graphics::animateMotions();
}

// Each presented frame (draw, draw2 when something changed).
constexpr core::FrameStep kPresentSteps[] = {
    {"the screen view and shake move", moveScreen},
    {"sprites shake", shakeSprites},
    {"frame sequences show the frame due", movie::updateSequences},
    {"keyframe motions advance", moveSprites},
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
  // sp_alv counts a sprite's frame sequence through the movie side.
  graphics::setFrameSequenceQuery(movie::hasFrameSequence);
}

}  // namespace tsumugi::app
