/*
 * Checks the time commands against a fixed clock starting at 5000 ms. sleep advances that clock,
 * getTimer counts from core::startTick, getStartTime and timeGetTime report absolute ticks, and a
 * sleep after a posted quit message sets quitRequest and the exit code without letting time pass.
 */
#include "host/time_commands.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/process_state.h"
#include "host/host_layers.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "resources/hashes.h"
#include "script/command_registry.h"
#include "script/variables.h"

namespace tsumugi::host {
namespace {

class TimeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setHeadlessBoxes(true);
    platform::useFixedClock(5000);
    testing::resetHostLayers();
    static constexpr script::CommandFamily kTime[] = {{"time", timeCommands}};
    ASSERT_TRUE(script::buildCommandTable(kTime));
    script::variables().declareInt("t");
  }
  void TearDown() override {
    platform::useRealClock();
    testing::resetHostLayers();
  }
  static void run(std::string_view name, std::string_view text) {
    const script::CommandRow* entry = script::findCommand(crc32_hash(name));
    ASSERT_NE(entry, nullptr);
    script::OwnCall call{text, nullptr};
    script::runOwnCommand(*entry, call);
  }
  // Reads the int variable t that the commands write into.
  static int32_t t() { return *script::variables().findInt("t"); }
};

TEST_F(TimeCommands, TimerCountsFromTheStartTick) {
  // Taking the start tick at 5000 makes getTimer after sleep 250 read exactly 250.
  core::startTick = platform::timeGetTime();
  run("sleep", "250");
  run("getTimer", "%t");
  EXPECT_EQ(t(), 250);
  run("getStartTime", "%t");
  EXPECT_EQ(t(), 5000);
  run("timeGetTime", "%t");
  EXPECT_EQ(t(), 5250);
  EXPECT_EQ(core::quitRequest, 0);
}

TEST_F(TimeCommands, NegativeSleepIsNoSleep) {
  run("sleep", "-5");
  // A negative duration leaves the fixed clock at 5000.
  EXPECT_EQ(platform::timeGetTime(), 5000u);
  EXPECT_EQ(core::quitRequest, 0);
}

TEST_F(TimeCommands, SleepAfterAQuitMessageStopsInstead) {
  // The code passed here, 3, is what exitCode reports afterwards.
  platform::postQuitMessage(3);
  run("sleep", "1000");
  EXPECT_EQ(core::quitRequest, 1);
  EXPECT_EQ(platform::timeGetTime(), 5000u) << "no time passes";
  EXPECT_EQ(core::exitCode(), 3);
}

}  // namespace
}  // namespace tsumugi::host
