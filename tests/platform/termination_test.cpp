// SIGTERM and SIGINT, raised in the test process itself: the pump gives one quit message, a
// long sleep ends early, and a box on screen is closed with the answer of a box closed without
// a choice; after that no box opens.
#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/messages.h"

namespace tsumugi::platform {
namespace {

class TerminationSignals : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    resetTermination();
    resetMessages();
    setBoxPresenter(nullptr);
  }
  static void start() {
    resetTermination();
    resetMessages();
    catchTerminationSignals();
  }
};

TEST_F(TerminationSignals, EachSignalQuitsOnceAndEndsASleep) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    start();
    EXPECT_FALSE(terminationRequested());
    ASSERT_EQ(raise(signal), 0);
    EXPECT_TRUE(terminationRequested());
    Message m;
    ASSERT_TRUE(pumpOne(m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_FALSE(pumpOne(m)) << "the quit comes once";

    auto before = std::chrono::steady_clock::now();
    sleepMs(600000);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
  }
}

std::atomic<int> boxesShown{0};

// Stands for SDL's box: up until its process is ended, which the termination does.
std::optional<int> boxUntilEnded(const BoxRequest&) {
  ++boxesShown;
  while (!terminationRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::nullopt;
}

TEST_F(TerminationSignals, ASignalClosesTheBoxOnScreenAndNoBoxOpensAfterIt) {
  setHeadlessBoxes(false);
  setBoxPresenter(boxUntilEnded);
  boxesShown = 0;
  std::thread signaller([] {
    while (boxesShown == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(getpid(), SIGTERM);
  });
  BoxRequest question{BoxKind::ConfirmWithCancel, "Question", "Go on?", "", ""};
  EXPECT_EQ(showMessageBox(question), IDCANCEL);
  signaller.join();
  while (boxesShowing() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  BoxRequest error{BoxKind::Error, "Error", "After the end", "", ""};
  EXPECT_EQ(showMessageBox(error), IDOK);
  EXPECT_EQ(boxesShown, 1);
}

}  // namespace
}  // namespace tsumugi::platform
