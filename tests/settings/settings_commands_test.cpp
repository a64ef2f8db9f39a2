/*
 * Tests the script commands that read and write game settings, run through the script harness with
 * a "settings" command family added to its table. Every test starts and ends with reset settings
 * and declares an int v and a string s for the getters to fill. Getters are checked through get(),
 * which plants a marker value in v first.
 */
#include "settings/settings_commands.h"

#include "platform/clock.h"
#include "script/script_harness.h"
#include "settings/game_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_resets.h"

namespace tsumugi::settings {
namespace {

class SettingsCommands : public script::testing::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    resetSettings();
    run("int", "v");
    run("string", "s");
  }
  void TearDown() override {
    resetSettings();
    ScriptTest::TearDown();
  }
  // Resets the script, settings, resource and core layers in one call so no state leaks between
  // tests.
  void resetLayers() override {
    core::runResets(
        {script::scriptResets(), settingsResets(), resourceResets(), core::coreResets()});
  }
  bool buildCommands() override {
    static constexpr script::CommandFamily kFamilies[] = {{"settings", settingsCommands}};
    // The harness's own commands and the settings family must both build, or the test fixture
    // reports failure.
    return ScriptTest::buildCommands() && script::buildCommandTable(kFamilies);
  }
  // Runs the getter with its arguments and returns the variable it filled.
  int32_t get(std::string_view name, std::string_view arguments = "%v") {
    // Planting -12345 first means a getter that writes nothing is caught instead of passing on a
    // leftover value.
    run("cal", "%v = -12345");
    run(name, arguments);
    return intVar("v");
  }
};

struct SetGetCase {
  const char* set;
  const char* setArguments;
  const char* get;
  const char* getArguments;
  int32_t expected;
};

TEST_F(SettingsCommands, SettersStoreAndGettersGiveTheSetting) {
  // Nonzero values for setEffectCancel and setConfirmDialog read back as 1. The dialog index is
  // masked with 15, so index 21 is stored at 5 (21 AND 15 = 5).
  const SetGetCase cases[] = {
      {"setEffectSkip", "3", "getEffectSkip", "%v", 3},
      {"setEffectCancel", "5", "getEffectCancel", "%v", 1},
      {"setEffectCancel", "0", "getEffectCancel", "%v", 0},
      {"setConfirmDialog", "0, 4", "getConfirmDialog", "4, %v", 0},
      {"setConfirmDialog", "9, 13", "getConfirmDialog", "13, %v", 1},
      {"setConfirmDialog", "0, 21", "getConfirmDialog", "5, %v", 0},  // index AND 15
  };
  for (const SetGetCase& c : cases) {
    std::string err = run(c.set, c.setArguments);
    EXPECT_EQ(err, "") << c.set;
    EXPECT_EQ(get(c.get, c.getArguments), c.expected) << c.set << " " << c.setArguments;
  }
  EXPECT_EQ(gameSettings().confirmExtra[1], 1);
}

TEST_F(SettingsCommands, TotalTimeAddsThisRun) {
  // With the fixed clock at the start tick, sleeping 3999 ms adds 3 whole seconds: the stored 7
  // plus 3 gives 10.
  platform::useFixedClock(500);
  core::startTick = 500;
  gameSettings().TotalTime = 7;
  platform::sleepMs(3999);
  EXPECT_EQ(get("getTotalTime"), 10);
  platform::useRealClock();
}

TEST_F(SettingsCommands, AGetterNeedsAVariable) {
  const std::string err = run("getEffectSkip", "5");
  // A literal number where the getter expects a variable makes the command return an error.
  EXPECT_NE(err.find("数値変数が不正です"), std::string::npos) << err;
}

TEST_F(SettingsCommands, SaveSettingBeforeLoadSettingWritesNothing) {
  // Before loadSetting no settings path is set, so saveSetting and loadInitialization both finish
  // without error and write nothing.
  EXPECT_EQ(run("saveSetting", ""), "");
  EXPECT_EQ(run("loadInitialization", ""), "");
  EXPECT_FALSE(settingsPathSet());
}

}  // namespace
}  // namespace tsumugi::settings
