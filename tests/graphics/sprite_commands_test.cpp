// The sprite commands by name, as a script calls them, in a headless window: loading,
// publishing, setters and getters, draw-list order, the colour adjustments at load, canvas
// pictures, saving, the fast-forward placeholders and the messages of every refusal.
#include <gmock/gmock.h>

#include <filesystem>

#include "core/frame_loop.h"
#include "graphics/renderer.h"
#include "graphics/sprite.h"
#include "graphics/sprite_commands.h"
#include "graphics/sprite_snapshot.h"
#include "host/host_layers.h"
#include "host/window.h"
#include "host/window_commands.h"
#include "image/codecs.h"
#include "platform/files.h"
#include "platform/text_edge.h"
#include "platform/video.h"
#include "script/interpreter.h"
#include "script/script_harness.h"
#include "settings/game_settings.h"

namespace tsumugi::graphics {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class SpriteCommands : public script::testing::ScriptTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::initSdl(true).ok()); }
  static void TearDownTestSuite() { platform::shutdownSdl(); }
  void SetUp() override {
    ScriptTest::SetUp();
    folder_ = makeGameFolder();
    fs::create_directories(folder_ / "image");
    picture("image/red.png", 40, 20, 0xFFFF0000);
    picture("image/blue.png", 40, 20, 0xFF0000FF);
    picture("image/tall.png", 100, 300, 0xFF00FF00);
    picture("image/sheet.png", 60, 40, 0xFF808080);
    ASSERT_EQ(run("screen", "64, 48, 64, 0"), "");
    ASSERT_TRUE(deviceCreated());
    run("int", "a, b");
    run("string", "t");
  }
  void TearDown() override {
    script::setFastForwardTarget(std::nullopt);
    ScriptTest::TearDown();
  }
  // The host layers, and the frame steps of the sprites and the window as the engine runs them.
  void resetLayers() override {
    testing::resetHostLayers();
    static constexpr core::FrameStep kCommit[] = {{"sprites publish", spriteCommit}};
    static constexpr core::FrameStep kPresent[] = {
        {"the window shows", [] { host::presentFrame(); }}};
    core::frame::install({{}, kCommit, kPresent});
  }
  bool buildCommands() override {
    static constexpr script::CommandFamily kFamilies[] = {{"window", host::windowCommands},
                                                          {"frame", host::frameCommands},
                                                          {"sprites", spriteCommands}};
    return ScriptTest::buildCommands() && script::buildCommandTable(kFamilies);
  }

  void picture(const std::string& name, int w, int h, uint32_t argb) {
    ImagePtr image = makeImage(w, h, 32);
    std::fill(image->pixels, image->pixels + size_t(w) * h, argb);
    auto bytes = encodeImage(*image, kSavePng, {32, 6, 0});
    ASSERT_TRUE(bytes.ok());
    ASSERT_TRUE(platform::writeFileAtomic(folder_ / name, *bytes).ok());
  }
  // A fresh engine whose scene is `resolution` pixels wide for the 64 x 48 game.
  void resetModulesForScreen(int resolution) {
    resetLayers();
    EXPECT_TRUE(buildCommands());
    core::programFolder = folder_;
    settings::gameSettings().Resolution = resolution;
    // Flags 2: no launch dialog, which would choose a resolution of its own.
    ASSERT_EQ(run("screen", "64, 48, " + std::to_string(resolution) + ", 2"), "");
    run("int", "a, b");
    run("string", "t");
  }
  // The two results of a getter with two outputs, as "a,b".
  std::string pair(std::string_view command, const std::string& arguments) {
    run("cal", "%a = -1");
    run("cal", "%b = -1");
    run(command, arguments + ", %a, %b");
    return std::to_string(intVar("a")) + "," + std::to_string(intVar("b"));
  }
  int one(std::string_view command, const std::string& arguments) {
    run("cal", "%a = -1");
    run(command, arguments + ", %a");
    return intVar("a");
  }
  // Messages as the headless error box prints them (UTF-8).
  static std::string utf8(std::u8string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
  }
  static std::string message(int n, std::u8string_view text) {
    return std::to_string(n) + utf8(text);
  }

  fs::path folder_;
};

// Loading publishes at the next draw; setters change the back slot until then; getters read
// the new image as soon as it waits.
TEST_F(SpriteCommands, LoadSetAndPublish) {
  EXPECT_EQ(one("sp_exist", "1"), 0);
  EXPECT_EQ(run("sp", "1, \"image/red.png\", 0, 0"), "");
  EXPECT_EQ(one("sp_exist", "1"), 2);
  EXPECT_EQ(pair("sp_gsz", "1"), "40,20");
  run("sp_x", "1, 10");
  run("sp_x", "1, 12");  // two changes before a commit leave the last
  EXPECT_FALSE(spriteImageOf(1)->hasImage());
  run("draw", "");
  ASSERT_TRUE(spriteImageOf(1)->hasImage());
  EXPECT_EQ(spriteImageOf(1)->p.x, 12);
  run("sp_y", "1, 7");
  EXPECT_EQ(spriteImageOf(1)->p.y, 24);  // the front keeps its value until the commit
  EXPECT_EQ(spriteBackOf(1)->p.y, 7);
  run("draw", "");
  EXPECT_EQ(spriteImageOf(1)->p.y, 7);
  run("sp_rz", "1, 30");
  run("sp_wh", "1, 50, 200");
  run("sp_a", "1, 300");
  run("draw", "");
  EXPECT_EQ(spriteImageOf(1)->p.rotZ, -30);
  EXPECT_EQ(spriteImageOf(1)->p.alpha, 300 & 0xFF);
  EXPECT_EQ(pair("sp_gwh", "1"), "50,200");
  EXPECT_EQ(one("sp_ga", "1"), 44);
  run("sp_gn", "1, $t");
  EXPECT_EQ(stringVar("t"), "image/red.png");
  // The anchor's corners in game pixels: centre at (12, 7) of a 40 x 20 cell.
  run("cal", "%a = -1");
  run("sp_gxy", "1, 0, 0, %a, %b");
  EXPECT_EQ(intVar("a"), 12 - 20);
  EXPECT_EQ(intVar("b"), 7 - 10);
  // A new image keeps the sprite's properties.
  run("sp", "1, \"image/blue.png\", 0, 0");
  run("draw", "");
  EXPECT_EQ(spriteImageOf(1)->p.x, 12);
  EXPECT_EQ(spriteImageOf(1)->pixels->pixels[0], 0xFF0000FFu);
  // Deletion happens at the commit; the colour adjustments survive it.
  run("sp_neg", "1, 1");
  run("sp_d", "1");
  EXPECT_EQ(one("sp_exist", "1"), 1);
  run("draw", "");
  EXPECT_EQ(one("sp_exist", "1"), 0);
  EXPECT_EQ(spriteAt(1)->colourAdjust[0], 1u);
}

// Cell layouts: the cell size, the layout getter and the cell setter.
TEST_F(SpriteCommands, CellsAndOrder) {
  run("sp", "2, \"image/sheet.png\", 0x21, 0");  // 3 columns, 2 rows
  EXPECT_EQ(pair("sp_gsz", "2"), "20,20");
  EXPECT_EQ(pair("sp_giwh", "2"), "60,40");
  EXPECT_EQ(one("sp_gcl", "2"), 0x21);
  run("sp_l", "2, 3");
  EXPECT_EQ(one("sp_gl", "2"), 3);
  // Draw order: higher priority further back, then higher numbers further back.
  run("sp", "3, \"image/red.png\", 0, 0");
  run("sp", "4, \"image/red.png\", 0, 0");
  run("sp_o", "3, 5");
  EXPECT_EQ(one("sp_go", "3"), 5);
  EXPECT_EQ(spriteList(0), (std::vector<int>{3, 4, 2}));
  run("sp_ox", "2, 4, -1");
  EXPECT_EQ(spriteList(0), (std::vector<int>{4, 3, 2}));
}

// Colour adjustments take effect at the next load only.
TEST_F(SpriteCommands, ColourAdjustmentsApplyAtLoad) {
  run("sp", "1, \"image/red.png\", 0, 0");
  run("draw", "");
  run("sp_neg", "1, 1");
  run("sp_x", "1, 5");
  run("draw", "");
  EXPECT_EQ(spriteImageOf(1)->pixels->pixels[0], 0xFFFF0000u);
  run("sp_reload", "1");
  run("draw", "");
  EXPECT_EQ(spriteImageOf(1)->pixels->pixels[0], 0xFF00FFFFu);
  EXPECT_EQ(spriteImageOf(1)->p.x, 5);
}

// sp_dx with first above last deletes nothing; sp_ref commits one sprite at once.
TEST_F(SpriteCommands, RangesAndSingleCommit) {
  run("sp", "10, \"image/red.png\", 0, 0");
  run("sp", "11, \"image/red.png\", 0, 0");
  run("draw", "");
  run("sp_dx", "11, 10");
  run("draw", "");
  EXPECT_EQ(one("sp_exist", "10"), 2);
  run("sp_dx", "10, 11");
  run("sp_ref", "10");
  EXPECT_EQ(one("sp_exist", "10"), 0);
  EXPECT_EQ(one("sp_exist", "11"), 1);
}

// Canvas pictures: the file stands centred on the bottom edge of the canvas, and a canvas of
// another size than the picture it replaces is refused.
TEST_F(SpriteCommands, CanvasPictures) {
  run("sp_st", "5, \"image/tall.png\", 0, 200, 400, 0, 0");
  run("draw", "");
  EXPECT_EQ(pair("sp_gixy", "5"), "50,100");
  EXPECT_EQ(pair("sp_giwh", "5"), "200,400");
  run("draw", "");
  EXPECT_THAT(run("sp_st", "5, \"image/tall.png\", 0, 300, 400, 0, 0"),
              HasSubstr(message(5, u8" 切り替え前の画像サイズと違います２")));
  EXPECT_EQ(pair("sp_giwh", "5"), "200,400");
  EXPECT_EQ(run("sp_st", "5, \"image/red.png\", 0, 200, 400, 0, 0"), "");
}

// Saving writes the image as loaded; what cannot be saved is refused with its message.
TEST_F(SpriteCommands, SaveImage) {
  run("sp", "1, \"image/red.png\", 0, 0");
  fs::path out = folder_ / "saved.png";
  EXPECT_EQ(run("sp_sv", "1, \"" + out.string() + "\", 1, 32, 6, 0"), "");
  auto bytes = platform::readWholeFile(out);
  ASSERT_TRUE(bytes.ok());
  auto image = decodeImage(*bytes);
  ASSERT_TRUE(image.ok());
  EXPECT_EQ((*image)->width, 40);
  EXPECT_EQ((*image)->pixels[0], 0xFFFF0000u);
  // Out-of-range arguments are reported and replaced by the defaults; the save goes on.
  std::string shown = run("sp_sv", "1, \"" + out.string() + "\", 1, 7, 12, 3");
  for (auto text :
       {u8"対応していない深度です", u8"対応していない圧縮値です", u8"対応していないPNG-OPです"}) {
    EXPECT_THAT(shown, HasSubstr(utf8(text)));
  }
  shown = run("sp_sv", "1, \"" + out.string() + "\", 2, 0, 101, 5");
  for (auto text : {u8"対応していない品質値です", u8"-FMT: 対応していないJPEG-OPです"}) {
    EXPECT_THAT(shown, HasSubstr(utf8(text)));
  }
  EXPECT_TRUE(fs::exists(out));
  // A render target keeps no pixels to save.
  run("spg", "2, 16, 16, 0");
  EXPECT_THAT(run("sp_sv", "2, \"" + out.string() + "\", 1, 32, 6, 0"),
              HasSubstr(message(2, u8" 画像が読み込まれていません")));
}

// Named transitions by name, exact bytes.
TEST_F(SpriteCommands, NamedTransitions) {
  run("existStretch", "\"IrisOutLeftRight\", %a");
  EXPECT_EQ(intVar("a"), 1);
  run("existStretch", "\"irisoutleftright\", %a");
  EXPECT_EQ(intVar("a"), 0);
  run("existStretch", "\"FadeScrollRight\", %a");
  EXPECT_EQ(intVar("a"), 1);
}

// Every refusal, with its message, and nothing changed.
TEST_F(SpriteCommands, Refusals) {
  struct Case {
    std::string command, arguments, shown;
  };
  std::string longName(200, 'a');
  const Case cases[] = {
      {"sp", "1000, \"image/red.png\", 0, 0", message(1000, u8" スプライト番号が不正です")},
      {"sp_x", "-1, 3", message(-1, u8" スプライト番号が不正です")},
      {"sp_x", "7, 3", message(7, u8" 画像が読み込まれていません")},
      {"sp_ga", "7, %a", message(7, u8" 画像が読み込まれていません")},
      {"sp_g", "7, 8", message(8, u8" 画像が読み込まれていません")},
      {"sp", "7, \"image/missing.png\", 0, 0", ""},
      {"sp", "7, \"" + longName + "\", 0, 0",
       std::string(64, 'a') + utf8(u8"… ファイル名が長すぎます")},
      {"img_gixy", "\"image/\", \"red.png\", %a, %b",
       "image/red.png" + utf8(u8" タグの読み込みに失敗しました")},
  };
  for (const Case& c : cases) {
    std::string shown = run(c.command, c.arguments);
    if (c.shown.empty()) {
      EXPECT_NE(shown, "") << c.command;
    } else {
      EXPECT_NE(shown.find(c.shown), std::string::npos) << c.command << " " << c.arguments << "\n"
                                                        << shown;
    }
  }
  EXPECT_EQ(spriteImageOf(7), nullptr);
}

// While the interpreter fast-forwards, loads read no file: the sprite holds a placeholder whose
// size comes from the file's header, and the real image arrives when the fast-forward ends.
TEST_F(SpriteCommands, FastForwardPlaceholders) {
  script::setFastForwardTarget(script::SavedPosition{1, 1});
  run("sp", "3, \"image/red.png\", 0, 0");
  run("draw", "");
  ASSERT_NE(spriteImageOf(3), nullptr);
  EXPECT_TRUE(spriteImageOf(3)->placeholder);
  EXPECT_EQ(pair("sp_gsz", "3"), "40,20");
  script::setFastForwardTarget(std::nullopt);
  reloadPlaceholders();
  run("draw", "");
  ASSERT_NE(spriteImageOf(3), nullptr);
  EXPECT_FALSE(spriteImageOf(3)->placeholder);
  EXPECT_EQ(spriteImageOf(3)->image.width, 40);
}

// Rendered at twice the design size, a sprite takes its "z/" picture: the getters report design
// pixels, and the picture covers its design size times the render scale.
TEST_F(SpriteCommands, HighResolutionPictures) {
  resetModulesForScreen(128);
  fs::create_directories(folder_ / "z" / "image");
  picture("z/image/red.png", 80, 40, 0xFFFF0000);
  run("sp", "1, \"image/red.png\", 0, 0");
  run("draw", "");
  EXPECT_EQ(spriteImageOf(1)->resolutionVariant, 2);
  EXPECT_EQ(pair("sp_gsz", "1"), "40,20");
  EXPECT_EQ(pair("sp_giwh", "1"), "40,20");
  Rgba8Image scene = readScene();
  ASSERT_EQ(scene.width, 128);
  // Centred at (32, 24) of the design, (64, 48) of the scene: 80 x 40 scene pixels.
  EXPECT_EQ(scene.at(25, 29)[0], 255);
  EXPECT_EQ(scene.at(102, 66)[0], 255);
  EXPECT_EQ(scene.at(23, 48)[0], 0);
  EXPECT_EQ(scene.at(105, 48)[0], 0);
  EXPECT_EQ(scene.at(64, 27)[0], 0);
}

std::string spriteLines() {
  core::SnapshotWriter out;
  writeSprites(out);
  return out.finish();
}

// The sprites' snapshot: one exact line for a known sprite; then every kind of sprite (file,
// cut, cell sheet, canvas, render target with a sprite drawn into it, mask, colour adjustment,
// draw order) written, restored after they are gone, and written again to the same text and
// drawn to the same picture. A sprite flagged not to be saved is left out.
TEST_F(SpriteCommands, SnapshotRestoresEverySpriteAsItWas) {
  run("sp", "1, \"image/red.png\", 0, 0");
  run("sp_xy", "1, 12, 7.5");
  run("sp_wh", "1, 50, 200");
  run("sp_rz", "1, 30");
  run("sp_a", "1, 200");
  run("sp_c", "1, 4, 0xFF00FF00");
  run("draw", "");
  EXPECT_EQ(spriteLines(),
            "Image1=image/red.png,,,0,0,0,0,0,0, 0,0,0,0,0,0,0, 0,0,0,0,0,0,0, "
            "0,0,0,0,0,0,0,0, 0,200,1,4,FF00FF00,40,20,12,7.5,0.5,2,0,0,-30,1,1,0,0,0,0,0, "
            "0,0,0\n");

  picture("image/mask.png", 40, 20, 0xFF808080);
  run("sp_cut", "2, \"image/sheet.png\", 0, 0, 10, 0, 30, 20");
  run("sp_o", "2, 3");
  run("sp", "3, \"image/sheet.png\", 0x21, 0");
  run("sp_l", "3, 3");
  run("sp_xy", "3, 50, 40");
  run("sp_st", "4, \"image/tall.png\", 0, 20, 40, 0, 0");
  run("spg", "5, 32, 24, 0");
  run("sp", "6, \"image/blue.png\", 0, 0");
  run("sp_g", "6, 5");
  run("sp_x", "6, 8");
  run("sp_neg", "7, 1");
  run("sp", "7, \"image/red.png\", 0, 0");
  run("sp_o", "7, -2");
  run("sp_mask", "7, \"image/mask.png\", 1, 300, 40");
  run("sp", "8, \"image/blue.png\", 0, 8");
  run("draw", "");
  const std::string saved = spriteLines();
  EXPECT_EQ(saved.find("Image8="), std::string::npos) << saved;
  EXPECT_NE(saved.find("ImageClip2=10,0,30,20\n"), std::string::npos) << saved;
  run("sp_d", "8");
  run("draw", "");
  const Rgba8Image before = readScene();

  run("sp_dx", "0, 999");
  run("draw", "");
  auto snapshot = core::Snapshot::parse(saved);
  ASSERT_TRUE(snapshot.ok());
  core::RestoreContext context;
  restoreSprites(*snapshot, context);
  EXPECT_TRUE(context.problems.empty()) << context.problems.front();
  run("draw", "");
  EXPECT_EQ(spriteLines(), saved);
  EXPECT_EQ(readScene().pixels, before.pixels);
  EXPECT_EQ(pair("sp_gsz", "2"), "30,20") << "the cut survives";
  EXPECT_EQ(spriteList(5), (std::vector<int>{6}));
  EXPECT_EQ(spriteAt(7)->colourAdjust[0], 1u);
}

}  // namespace
}  // namespace tsumugi::graphics
