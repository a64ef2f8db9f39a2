// The frame loop as the waiting commands use it: each command, called by name the way a script
// calls it, runs each of the frame's step lists the right number of times, whether or not a
// message was waiting.
#include "core/frame_loop.h"

#include <gtest/gtest.h>

#include "app/app_test.h"
#include "platform/messages.h"
#include "platform/video.h"

namespace tsumugi::app {
namespace {

struct Counts {
  int waitPasses = 0;
  int commits = 0;
  int presents = 0;
  bool operator==(const Counts&) const = default;
};

Counts counted;

constexpr core::FrameStep kCountWaitPass[] = {{"count", [] { ++counted.waitPasses; }}};
constexpr core::FrameStep kCountCommit[] = {{"count", [] { ++counted.commits; }}};
constexpr core::FrameStep kCountPresent[] = {{"count", [] { ++counted.presents; }}};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << c.waitPasses << " wait passes, " << c.commits << " commits, " << c.presents
             << " presents";
}

class FrameLoop : public testing::AppTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::initSdl(true).ok()); }
  static void TearDownTestSuite() { platform::shutdownSdl(); }
  void SetUp() override {
    ScriptTest::SetUp();
    core::frame::install({kCountWaitPass, kCountCommit, kCountPresent});
    run("int", "a, b, c");
    run("string", "t");
  }
};

enum class Waiting { kNothing, kKeyPress, kQuit };

TEST_F(FrameLoop, EachWaitingCommandRunsItsStepsOncePerPass) {
  struct Case {
    const char* command;
    const char* arguments;
    Waiting waiting;
    bool fresh;  // a redraw was asked for before the command
    Counts expected;
  };
  const Case cases[] = {
      {"sleep", "10", Waiting::kNothing, false, {1, 0, 0}},
      {"sleep", "10", Waiting::kKeyPress, false, {1, 0, 0}},
      // A quit before the sleep ends the wait before anything is due.
      {"sleep", "10", Waiting::kQuit, false, {0, 0, 0}},
      {"eventWait", "%a, %b, %c", Waiting::kNothing, false, {1, 0, 0}},
      {"eventWait", "%a, %b, %c", Waiting::kKeyPress, false, {1, 0, 0}},
      {"eventWaitPT", "%a, %b, %c", Waiting::kKeyPress, false, {1, 0, 0}},
      {"eventWaitDD", "%a, %b, %c, $t", Waiting::kKeyPress, false, {1, 0, 0}},
      {"eventWaitPD", "%a, %b, %c, $t", Waiting::kNothing, false, {1, 0, 0}},
      {"draw", "", Waiting::kNothing, false, {0, 1, 1}},
      {"draw2", "", Waiting::kNothing, true, {0, 1, 1}},
      // An unchanged screen: draw2 draws nothing.
      {"draw2", "", Waiting::kNothing, false, {0, 0, 0}},
      {"draw3", "", Waiting::kNothing, false, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    platform::resetMessages();
    core::quitRequest = 0;
    if (c.fresh) run("fresh", "");
    if (c.waiting == Waiting::kKeyPress) platform::postMessage(platform::WM_KEYDOWN, 'A');
    if (c.waiting == Waiting::kQuit) platform::postQuitMessage(0);
    counted = {};
    run(c.command, c.arguments);
    EXPECT_EQ(counted, c.expected) << c.command << " with " << static_cast<int>(c.waiting);
  }
}

}  // namespace
}  // namespace tsumugi::app
