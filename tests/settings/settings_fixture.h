// A scratch world for the settings tests: a game folder, a data folder that XDG_DATA_HOME and
// HOME point into (so no test ever touches the real ~/.local/share), headless boxes with
// scripted answers, and every module the settings touch back in its start state.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/module_resets.h"
#include "core/process_state.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "resources/resource_resets.h"
#include "script/script_resets.h"
#include "script/variables.h"
#include "settings/settings_file.h"
#include "settings/settings_resets.h"

namespace tsumugi::settings {

class SettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        "tsumugi_settings_" + std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) c = c == '/' ? '_' : c;
    // The process id keeps the same test in another build or checkout out of this folder.
    root_ = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(game());
    std::filesystem::create_directories(root_ / "home");
    setenv("XDG_DATA_HOME", data().c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    unsetenv("TSUMUGI_ANSWERS");
    resetLayers();
    core::programFolder = game();
    // Play time moves only when a test lets it.
    platform::useFixedClock(0);
    core::startTick = 0;
    core::setLogFolder(game());
    platform::setHeadlessBoxes(true);
    platform::resetScriptedAnswers();
  }

  void TearDown() override {
    resetLayers();
    unsetenv("TSUMUGI_ANSWERS");
    platform::resetScriptedAnswers();
    platform::setHeadlessBoxes(false);
    platform::useRealClock();
    std::error_code ec;
    std::filesystem::permissions(game(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }

  // The resets of the settings layer and of the layers below it, in the engine's order.
  static void resetLayers() {
    core::runResets(
        {script::scriptResets(), settingsResets(), resourceResets(), core::coreResets()});
  }

  void answer(const char* answers) {
    setenv("TSUMUGI_ANSWERS", answers, 1);
    platform::resetScriptedAnswers();
  }

  std::filesystem::path game() const { return root_ / "game"; }
  std::filesystem::path data() const { return root_ / "data"; }

  static std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void spit(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace tsumugi::settings
