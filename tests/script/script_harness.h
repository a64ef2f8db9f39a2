// A small harness that runs own-language statements by name, the way a script line would,
// with message boxes headless and every table of the script engine reset around each test.
// Each test gets a scratch folder of its own (the log goes there; makeGameFolder makes the game
// folder inside it), removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/command_families.h"
#include "app/lifecycle.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "resources/archive_writer.h"
#include "resources/hashes.h"
#include "script/command_registry.h"
#include "script/evaluator.h"
#include "script/interpreter.h"
#include "script/script_files.h"
#include "script/user_commands.h"
#include "script/variables.h"
#include "support/scratch_folder.h"

namespace tsumugi::script::testing {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setHeadlessBoxes(true);
    app::resetModules();
    scratch_.create("script");
    core::setLogFolder(scratch_.path());
    EXPECT_TRUE(app::buildAllCommands());
  }
  void TearDown() override {
    app::resetModules();
    scratch_.remove();
    gameFolder_.clear();
    platform::setHeadlessBoxes(false);
  }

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
