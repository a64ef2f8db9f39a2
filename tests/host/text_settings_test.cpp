// The host's commands that store a text setting, by name as a script calls them: the cursor and
// wallpaper names come back as stored, the wallpaper's cut to 255 bytes, and a getter needs a
// string variable.
#include <string>

#include "host/host_layers.h"
#include "host/window_commands.h"
#include "script/script_harness.h"

namespace tsumugi::host {
namespace {

class TextSettings : public script::testing::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    run("int", "v");
    run("string", "s");
  }
  void resetLayers() override { testing::resetHostLayers(); }
  bool buildCommands() override {
    static constexpr script::CommandFamily kFamilies[] = {{"window", windowCommands},
                                                          {"input", inputCommands}};
    return ScriptTest::buildCommands() && script::buildCommandTable(kFamilies);
  }
};

TEST_F(TextSettings, SettersStoreTheTextAndGettersGiveIt) {
  run("setCursor", "\"cursor/arrow.cur\"");
  run("getCursor", "$s");
  EXPECT_EQ(stringVar("s"), "cursor/arrow.cur");
  run("cal", "$s = \"" + std::string(200, 'w') + "\"");
  run("cal", "$s += \"" + std::string(100, 'w') + "\"");
  run("setWallPaper", "$s");
  run("getWallPaper", "$s");
  EXPECT_EQ(stringVar("s"), std::string(255, 'w'));
}

TEST_F(TextSettings, AGetterNeedsAStringVariable) {
  const std::string err = run("getCursor", "%v");
  EXPECT_NE(err.find("文字列変数が不正です"), std::string::npos) << err;
}

}  // namespace
}  // namespace tsumugi::host
