// A small harness that runs own-language statements by name, the way a script line would,
// with message boxes headless and the modules of the layers the test exercises reset around each
// test: the script layer and those below it, with the script library's command families; a test
// of a higher layer gives its own resets and families.
// Each test gets a scratch folder of its own (the log goes there; makeGameFolder makes the game
// folder inside it), removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/module_resets.h"
#include "core/process_state.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "resources/archive_writer.h"
#include "resources/hashes.h"
#include "resources/resource_resets.h"
#include "script/command_registry.h"
#include "script/control_commands.h"
#include "script/evaluator.h"
#include "script/interpreter.h"
#include "script/library_commands.h"
#include "script/lua_host.h"
#include "script/script_files.h"
#include "script/script_resets.h"
#include "script/squirrel_host.h"
#include "script/system_commands.h"
#include "script/user_commands.h"
#include "script/variable_commands.h"
#include "script/variables.h"
#include "support/scratch_folder.h"

namespace tsumugi::script::testing {

// The command families of the script library, in the engine's order.
inline constexpr CommandFamily kScriptFamilies[] = {
    {"console", consoleCommands},      {"end", endCommands},
    {"numbers", numberCommands},       {"strings", stringCommands},
    {"regexp", regexpCommands},        {"paths", pathCommands},
    {"files", fileCommands},           {"file-lists", fileListCommands},
    {"local-time", localTimeCommands}, {"declarations", declarationCommands},
    {"variables", variableCommands},   {"text-buffer", textBufferCommands},
    {"control", controlCommands},      {"game", gameCommands},
    {"inert", inertCommands},          {"lua", luaCommands},
    {"squirrel", squirrelCommands},
};

// The resets of the script layer and of the layers below it, in the engine's order.
inline void resetScriptLayers() {
  core::runResets({scriptResets(), resourceResets(), core::coreResets()});
}

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setHeadlessBoxes(true);
    resetLayers();
    scratch_.create("script");
    core::setLogFolder(scratch_.path());
    EXPECT_TRUE(buildCommands());
  }
  void TearDown() override {
    resetLayers();
    scratch_.remove();
    gameFolder_.clear();
    platform::setHeadlessBoxes(false);
  }

  // The resets of the layers the test exercises, in the engine's order (app/lifecycle.cpp).
  virtual void resetLayers() { resetScriptLayers(); }
  // Builds the command table from the families the test's scripts use.
  virtual bool buildCommands() { return buildCommandTable(kScriptFamilies); }

  // A new, empty game folder in the test's scratch folder, made the program folder.
  const std::filesystem::path& makeGameFolder() {
    gameFolder_ = scratch_ / "game";
    std::filesystem::remove_all(gameFolder_);
    std::filesystem::create_directories(gameFolder_);
    core::programFolder = gameFolder_;
    return gameFolder_;
  }

  // Runs one statement; returns what the error boxes printed.
  std::string run(std::string_view name, std::string_view arguments) {
    const CommandRow* entry = findCommand(crc32_hash(name));
    EXPECT_NE(entry, nullptr) << name;
    if (entry == nullptr) return {};
    ::testing::internal::CaptureStderr();
    OwnCall call{arguments, nullptr};
    runOwnCommand(*entry, call);
    return ::testing::internal::GetCapturedStderr();
  }

  // Packs the scripts into scripC.dat of the game folder (made if the test has none yet; files
  // the test put there stay) and loads them as the engine does at start-up, ready to run from
  // "script/0.txt".
  bool loadGame(const std::vector<std::pair<std::string, std::string>>& scripts) {
    if (gameFolder_.empty()) makeGameFolder();
    core::programFolder = gameFolder_;
    core::gameTitle = "Test";
    std::vector<ArchiveMember> members;
    for (const auto& [name, text] : scripts) {
      ArchiveMember m{name, std::vector<uint8_t>(text.begin(), text.end()), EntryMode::Packed};
      m.extraWordKey = scriptTitleKeyFor(core::gameTitle);
      members.push_back(std::move(m));
    }
    auto archive = buildArchive(members, ArchiveLayout::Acv1);
    if (!archive || !platform::writeFileAtomic(gameFolder_ / "scripC.dat", *archive)) return false;
    resetScriptFiles();
    return loadScripts(false) && prepareStartScripts();
  }

  // Runs the loaded game; returns what it printed.
  std::string runGame() {
    ::testing::internal::CaptureStdout();
    runInterpreter();
    return ::testing::internal::GetCapturedStdout();
  }

  static int32_t intVar(std::string_view name) {
    int32_t* p = variables().findInt(name);
    return p != nullptr ? *p : -999999;
  }
  static std::string stringVar(std::string_view name) {
    std::string* p = variables().findString(name);
    return p != nullptr ? *p : "<undeclared>";
  }

  test_support::ScratchFolder scratch_;
  std::filesystem::path gameFolder_;
};

}  // namespace tsumugi::script::testing
