// The fixture of the Lua and Squirrel host tests: both hosts registered (so each language can
// call the other through "execLua"/"execSqu"), a game folder to write script files into, and a
// statement call of a bound function. Every machine and bound function is dropped after the test.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

#include "script/lua_host.h"
#include "script/script_functions.h"
#include "script/squirrel_host.h"
#include "script_harness.h"

namespace tsumugi::script::testing {

class ForeignHostTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    registerLuaHost();
    registerSquirrelHost();
    makeGameFolder();
  }
  void TearDown() override {
    resetSquirrelHost();
    resetLuaHost();
    resetScriptFunctions();
    ScriptTest::TearDown();
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(gameFolder_ / name, std::ios::binary) << text;
  }
  // Runs a statement of a bound function; returns what the error boxes printed.
  std::string call(std::string_view name, std::string_view arguments) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(callBoundScriptFunction(crc32_hash(name), arguments)) << name;
    return ::testing::internal::GetCapturedStderr();
  }
};

}  // namespace tsumugi::script::testing
