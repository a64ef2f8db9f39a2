// A small harness that runs own-language statements by name, the way a script line would,
// with message boxes headless and every table of the script engine reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "host/errors.h"
#include "host/process_state.h"
#include "platform/message_box.h"
#include "resources/hashes.h"
#include "script/command_registry.h"
#include "script/evaluator.h"
#include "script/interpreter.h"
#include "script/system_commands.h"
#include "script/user_commands.h"
#include "script/variables.h"

namespace tsumugi::script::testing {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setHeadlessBoxes(true);
    host::resetErrors();
    host::setLogFolder(std::filesystem::temp_directory_path());
    host::resetProcessState();
    resetCommandRegistry();
    registerSystemCommands();
    variables().clear();
    clearExpressionCache();
    resetInterpreter();
  }
  void TearDown() override {
    resetInterpreter();
    resetCommandRegistry();
    resetUserCommands();
    variables().clear();
    platform::setHeadlessBoxes(false);
  }

  // Runs one statement; returns what the error boxes printed.
  std::string run(std::string_view name, std::string_view arguments) {
    const CommandEntry* entry = findCommand(crc32_hash(name));
    EXPECT_NE(entry, nullptr) << name;
    if (entry == nullptr) return {};
    ::testing::internal::CaptureStderr();
    OwnCall call{arguments, nullptr};
    runOwnCommand(*entry, call);
    return ::testing::internal::GetCapturedStderr();
  }

  static int32_t intVar(std::string_view name) {
    int32_t* p = variables().findInt(name);
    return p != nullptr ? *p : -999999;
  }
  static std::string stringVar(std::string_view name) {
    std::string* p = variables().findString(name);
    return p != nullptr ? *p : "<undeclared>";
  }
};

}  // namespace tsumugi::script::testing
