// Plugins built as an author builds them (tests/plugins), loaded by fixture games through
// `loadLibrary "name.dll"` and checked by what the games print and show: a Lua function and a
// Squirrel class registered by load-time constructors, a sprite painted through writeTexture2,
// a picture read with loadFile and halved with the image library, and device hooks heard in
// load order.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/golden.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kGames = fs::path(TSUMUGI_SOURCE_DIR) / "tests" / "plugins" / "games";
const fs::path kPlugins = fs::path(TSUMUGI_BINARY_DIR) / "test_plugins";

class PluginGames : public ::testing::Test {
 protected:
  // The fixture game `name` with the shared Lua start file, a picture and the given plugins.
  fs::path makeGame(const std::string& name, const std::vector<fs::path>& plugins) {
    const fs::path game = scratch_ / "game";
    fs::create_directories(game / "plugin");
    RunResult packed = runProgram(toolBinary(), {"pack-scripts", "--title", "Test", "-o",
                                                 game.string(), (kGames / name).string()});
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    fs::copy(kGames / "common", game, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(kGames / name)) {
      if (entry.path().filename() != "script") {
        fs::copy(entry.path(), game / entry.path().filename(), fs::copy_options::recursive);
      }
    }
    fs::create_directories(game / "image");
    fs::copy_file(fs::path(TSUMUGI_SOURCE_DIR) / "tests/fixtures/sprites/arc0/image/glow.png",
                  game / "image" / "glow.png");
    for (const fs::path& plugin : plugins) {
      const fs::path file =
          plugin.has_parent_path() ? plugin : kPlugins / (plugin.string() + ".so");
      fs::copy_file(file, game / "plugin" / file.filename());
    }
    return game;
  }
  RunResult runGame(const fs::path& game, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--headless", "--fixed-clock", "--title", "Test"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(game.string());
    return runProgram(
        engineBinary(), args,
        {"XDG_DATA_HOME=" + (scratch_ / "data").string(), "HOME=" + (scratch_ / "home").string()});
  }
  ScratchDir scratch_;
};

TEST_F(PluginGames, ALuaFunctionFromAPlugin) {
  RunResult r = runGame(makeGame("lua_plugin", {"lua_function"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "lua;twice 42;") << r.err;
}

TEST_F(PluginGames, ASquirrelClassFromAPlugin) {
  RunResult r = runGame(makeGame("squirrel_plugin", {"squirrel_class"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "squ;Adder 42 100;") << r.err;
}

TEST_F(PluginGames, APluginPaintsASpriteTexture) {
  const fs::path game = makeGame("texture_plugin", {"texture_painter"});
  const fs::path picture = scratch_ / "painted.png";
  writeText(scratch_ / "in.txt", "100 snap " + picture.string() + "\n");
  RunResult r = runGame(game, {"--input", (scratch_ / "in.txt").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "lua;painted 1;no texture 0;") << r.err;
  auto shown = testing::readPng(picture);
  ASSERT_TRUE(shown.ok()) << shown.error();
  // The sprite (40 x 40 centred on 32, 32) is green all over; around it the screen stays black.
  auto pixel = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * shown->width + x) * 4;
    return std::array<int, 3>{shown->pixels[at], shown->pixels[at + 1], shown->pixels[at + 2]};
  };
  EXPECT_EQ(pixel(14, 14), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(pixel(50, 50), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(pixel(4, 4), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(pixel(58, 58), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(PluginGames, APluginReadsAndResizesAPicture) {
  RunResult r = runGame(makeGame("image_plugin", {"image_resizer"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "lua;20 x 20;failed;") << r.err;
}

TEST_F(PluginGames, DeviceHooksAreCalledInLoadOrder) {
  RunResult r = runGame(makeGame("device_hooks", {"hooks_a", "hooks_b"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The last lost is the device released at the end.
  EXPECT_EQ(r.out,
            "loaded;A lost;B lost;A reset;B reset;multisample;B lost;B reset;freed a;B lost;")
      << r.err;
  // A name longer than 31 bytes is refused with a message.
  EXPECT_NE(r.err.find("a_name_longer_than_thirty_one_bytes.dll"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("longer than 31 bytes"), std::string::npos) << r.err;
}

TEST_F(PluginGames, TheExamplePluginWorks) {
  RunResult r = runGame(makeGame("example_plugin", {TSUMUGI_EXAMPLE_PLUGIN}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "lua;squ;hello Haru from a 0-pixel-wide game;891568578;") << r.err;
}

}  // namespace
}  // namespace tsumugi::e2e
