// Plugin libraries: only a plain file name inside the game's plugin folder is opened; a name
// written for another system finds the shared library; a loaded library stays one instance; the
// commands report what they refuse.
#include "plugin/plugin_libraries.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/module_resets.h"
#include "core/process_state.h"
#include "plugin/plugin_commands.h"
#include "plugin/plugin_resets.h"
#include "resources/resource_resets.h"
#include "script/script_harness.h"
#include "script/script_resets.h"
#include "support/scratch_folder.h"

namespace tsumugi::plugin {
namespace {

namespace fs = std::filesystem;

class PluginLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_.create("plugins");
    core::programFolder = folder_;
    fs::create_directories(folder_ / "plugin");
    fs::copy_file(TSUMUGI_FIXTURE_PLUGIN, folder_ / "plugin" / "fixture.so");
  }
  void TearDown() override {
    resetPlugins();
    core::programFolder.clear();
    scratch_.remove();
  }
  static int valueOf(void* handle) {
    auto* f = reinterpret_cast<int (*)()>(::dlsym(handle, "tsumugiFixturePluginValue"));
    return f != nullptr ? f() : -1;
  }
  test_support::ScratchFolder scratch_;
  fs::path folder_;
};

TEST_F(PluginLibraries, OnlyPlainNamesInThePluginFolderLoad) {
  // A copy beside the plugin folder, reachable by any path that leaves it.
  fs::copy_file(TSUMUGI_FIXTURE_PLUGIN, folder_ / "outside.so");
  struct Case {
    const char* name;
    bool loads;
  };
  const std::string absolute = (folder_ / "plugin" / "fixture.so").string();
  const Case cases[] = {
      {"fixture.so", true},
      {"fixture.dll", true},  // a name written for another system
      {"fixture.DLL", true},
      {"FIXTURE.so", false},  // file names are exact
      {"../outside.so", false},
      {"../libc.so.6", false},
      {"..\\outside.so", false},
      {absolute.c_str(), false},
      {"libc.so.6", false},  // not in the plugin folder: never the system's search path
      {"missing.dll", false},
      {".", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto loaded = loadPluginLibrary(c.name);
    EXPECT_EQ(loaded.ok(), c.loads) << c.name;
    if (!c.loads) {
      EXPECT_FALSE(loaded.error().empty()) << c.name;
      EXPECT_FALSE(freePluginLibrary(c.name)) << c.name;
    } else {
      EXPECT_EQ(valueOf(pluginLibraryHandle(c.name)), 4201) << c.name;
      EXPECT_TRUE(freePluginLibrary(c.name)) << c.name;
    }
  }
}

TEST_F(PluginLibraries, ALoadedLibraryIsOneInstanceUntilFreed) {
  ASSERT_TRUE(loadPluginLibrary("fixture.dll").ok());
  void* handle = pluginLibraryHandle("fixture.dll");
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(loadPluginLibrary("fixture.dll").ok());
  EXPECT_EQ(pluginLibraryHandle("fixture.dll"), handle);
  EXPECT_TRUE(freePluginLibrary("fixture.dll"));
  EXPECT_EQ(pluginLibraryHandle("fixture.dll"), nullptr);
  EXPECT_FALSE(freePluginLibrary("fixture.dll"));
}

TEST_F(PluginLibraries, NoGameFolderMeansNoPlugins) {
  core::programFolder.clear();
  EXPECT_TRUE(pluginFolder().empty());
  auto loaded = loadPluginLibrary("fixture.so");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "no plugin folder");
}

TEST_F(PluginLibraries, OpenLibraryReportsMissingLibraries) {
  std::string error;
  EXPECT_EQ(openLibrary(folder_, "no-such-plugin.so", &error), nullptr);
  EXPECT_FALSE(error.empty());
  // A system library is found through the normal search path.
  void* z = openLibrary(folder_, "libz.so.1", &error);
  EXPECT_NE(z, nullptr) << error;
  closeLibrary(z);
}

// The commands, the way a script line calls them.
class PluginCommands : public script::testing::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    makeGameFolder();
  }
  void resetLayers() override {
    core::runResets({script::scriptResets(), pluginResets(), resourceResets(), core::coreResets()});
  }
  bool buildCommands() override {
    static constexpr script::CommandFamily kFamilies[] = {{"plugins", pluginCommands}};
    return ScriptTest::buildCommands() && script::buildCommandTable(kFamilies);
  }
};

TEST_F(PluginCommands, RefusalsAreReported) {
  const std::u8string_view notLoaded = u8"none.dll は読み込まれていないので解放出来ませんでした";
  EXPECT_NE(run("freeLibrary", "\"none.dll\"")
                .find(reinterpret_cast<const char*>(notLoaded.data()), 0, notLoaded.size()),
            std::string::npos);
  EXPECT_NE(run("loadLibrary", "\"none.dll\""), "");
}

}  // namespace
}  // namespace tsumugi::plugin
