// The app's tests run scripts over the whole engine: every module reset through the lifecycle
// around each test, and the table built from every command family.
#pragma once

#include "app/command_families.h"
#include "app/lifecycle.h"
#include "script/script_harness.h"

namespace tsumugi::app::testing {

class AppTest : public script::testing::ScriptTest {
 protected:
  void resetLayers() override { resetModules(); }
  bool buildCommands() override { return buildAllCommands(); }
};

}  // namespace tsumugi::app::testing
