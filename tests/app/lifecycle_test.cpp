// The lifecycle reset: every module a script changes between statements comes back to its start
// state, so that tests, and the engine at shut-down, begin and end clean.
#include "app/lifecycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/app_test.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "plugin/plugin_libraries.h"
#include "script/file_list.h"
#include "script/file_operations.h"
#include "script/library_commands.h"
#include "script/path_parts.h"
#include "script/script_random.h"
#include "script/text_buffer.h"

namespace tsumugi::app {
namespace {

class Lifecycle : public testing::AppTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    platform::useFixedClock(0);
    makeGameFolder();
    std::filesystem::create_directories(gameFolder_ / "plugin");
    std::filesystem::copy_file(TSUMUGI_FIXTURE_PLUGIN, gameFolder_ / "plugin" / "probe.so");
  }
  void TearDown() override {
    platform::useRealClock();
    ScriptTest::TearDown();
  }
};

TEST_F(Lifecycle, TheResetBringsBackWhatTheScriptChanged) {
  // MT19937's first output for the seed the fixed clock gives.
  constexpr uint32_t kFirstRandom = 3499211612u;
  struct Case {
    const char* module;
    std::function<void()> change;
    std::function<bool()> atStart;
    bool checkTheChange = true;  // false where looking takes what it looks at
  };
  const Case cases[] = {
      {"plugins", [&] { run("loadLibrary", "\"probe.dll\""); },
       [] { return plugin::pluginLibraryHandle("probe.dll") == nullptr; }},
      {"text buffer", [&] { run("addText", "\"line\", 0, 1"); },
       [] { return script::textBuffer().count() == 0; }},
      {"file list", [&] { run("setFileList", "%0, \"plugin\", \"*.so\", 0"); },
       [] { return script::fileList().empty(); }},
      {"random generator", [&] { run("rand", "%0, 1, 6"); },
       [] { return script::nextRandom() == kFirstRandom; }},
      {"last path", [&] { run("getBaseName", "\"folder/name.txt\", $0"); },
       [] { return script::lastParsedPath().baseName.empty(); }},
      {"message queue", [] { platform::postMessage(platform::WM_KEYDOWN, 'A'); },
       [] {
         platform::Message m;
         return !platform::pumpOne(m);
       },
       false},
  };
  for (const Case& c : cases) c.change();
  for (const Case& c : cases) {
    if (c.checkTheChange) {
      EXPECT_FALSE(c.atStart()) << c.module << " did not change";
    }
  }
  resetModules();
  for (const Case& c : cases) EXPECT_TRUE(c.atStart()) << c.module;
}

}  // namespace
}  // namespace tsumugi::app
