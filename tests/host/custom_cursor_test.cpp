// setCursor and getCursor by name, as a script calls them, headless: what the engine hands the
// platform for .cur files on disk, .ani files and images in the archives, the
// arrow for an empty path, the settings read loading the cursor, and every refusal keeping the
// cursor shown before.
#include "host/custom_cursor.h"

#include <filesystem>
#include <string>

#include "host/host_layers.h"
#include "host/window_commands.h"
#include "image/codecs.h"
#include "image/cursor_test_files.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/video.h"
#include "resources/archive_index.h"
#include "resources/archive_writer.h"
#include "script/script_harness.h"
#include "settings/game_settings.h"
#include "settings/settings_commands.h"
#include "settings/settings_file.h"

namespace tsumugi::host {
namespace {

namespace fs = std::filesystem;
using namespace cursor_test_files;

class CustomCursor : public script::testing::ScriptTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::initSdl(true).ok()); }
  static void TearDownTestSuite() { platform::shutdownSdl(); }
  void SetUp() override {
    ScriptTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              ("tsumugi_cursor_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    core::programFolder = folder_;
    settings::setCursorFileListener(loadCustomCursor);
    run("string", "s");

    write("cursor/red.cur", directory({{1, 0, bitmap(2, 2, 32, std::vector<uint32_t>(4, kRed))}}));
    const Bytes blue = directory({{0, 1, bitmap(1, 2, 32, {kBlue, kBlue})}});
    const Bytes half = pngOf(2, 1, {0x7FFFFFFF, 0x80FFFFFF});
    auto archive = buildArchive(
        std::vector<ArchiveMember>{{"cursor/blue.ani", animated({blue}), EntryMode::Packed},
                                   {"cursor/half.png", half, EntryMode::Plain}},
        ArchiveLayout::Legacy);
    ASSERT_TRUE(archive.ok());
    write("arc0.dat", *archive);
    indexArchives();
  }
  void TearDown() override {
    ScriptTest::TearDown();
    fs::remove_all(folder_);
  }
  void resetLayers() override { testing::resetHostLayers(); }
  bool buildCommands() override {
    static constexpr script::CommandFamily kFamilies[] = {{"input", inputCommands},
                                                          {"settings", settings::settingsCommands}};
    return ScriptTest::buildCommands() && script::buildCommandTable(kFamilies);
  }

  void write(const std::string& name, const Bytes& bytes) {
    fs::create_directories((folder_ / name).parent_path());
    ASSERT_TRUE(platform::writeFileAtomic(folder_ / name, bytes).ok());
  }
  std::string getCursor() {
    run("getCursor", "$s");
    return stringVar("s");
  }
  // The first pixel and the hot spot of the cursor shown, "none" for the arrow.
  static std::string shown() {
    const CursorPicture* p = customCursorPicture();
    if (p == nullptr) return platform::cursorImageSet() ? "lost" : "none";
    if (!platform::cursorImageSet()) return "not given to the platform";
    char text[80];
    std::snprintf(text, sizeof text, "%dx%d hot %d,%d first %02x%02x%02x%02x", p->width, p->height,
                  p->hotX, p->hotY, p->rgba[0], p->rgba[1], p->rgba[2], p->rgba[3]);
    return text;
  }

  static constexpr uint32_t kRed = 0xFFFF0000;
  static constexpr uint32_t kBlue = 0xFF0000FF;
  fs::path folder_;
};

TEST_F(CustomCursor, SetCursorShowsFilesFromDiskAndArchivesAndGetCursorGivesThePath) {
  const struct {
    const char* path;
    const char* shown;
  } cases[] = {
      {"cursor/red.cur", "2x2 hot 1,0 first ff0000ff"},
      {"cursor/blue.ani", "1x2 hot 0,1 first 0000ffff"},
      // An image: hot spot at the top left, alpha below 0x80 transparent.
      {"cursor/half.png", "2x1 hot 0,0 first 00000000"},
      {"", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("setCursor", "\"" + std::string(c.path) + "\""), "") << c.path;
    EXPECT_EQ(shown(), c.shown) << c.path;
    EXPECT_EQ(getCursor(), c.path);
  }
  // The half-transparent pixel that reaches 0x80 keeps its colour and alpha.
  run("setCursor", "\"cursor/half.png\"");
  ASSERT_NE(customCursorPicture(), nullptr);
  EXPECT_EQ(customCursorPicture()->rgba[7], 0x80);
}

TEST_F(CustomCursor, UnusableFilesAreReportedAndTheCursorShownStays) {
  write("bad.cur", {'B', 'M', 0, 0});
  write("bad.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
  ImagePtr wide = makeImage(kMaxImageCursorSide + 1, 1, 32);
  std::fill(wide->pixels, wide->pixels + wide->pixelCount, 0xFF000000u);
  write("wide.png", *encodeImage(*wide, kSavePng, {32, 6, 0}));
  ASSERT_EQ(run("setCursor", "\"cursor/red.cur\""), "");
  const std::string before = shown();
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"bad.cur", "bad.cur: not a cursor or icon file"},
      {"missing.ani", "missing.ani"},
      {"bad.png", "bad.png: "},
      {"wide.png", "CreateAlphaCursor"},
  };
  for (const auto& c : cases) {
    const std::string err = run("setCursor", "\"" + std::string(c.path) + "\"");
    EXPECT_NE(err.find(c.message), std::string::npos) << c.path << ": " << err;
    EXPECT_EQ(shown(), before) << c.path;
    // The setting holds what the script asked for, as it is written to the settings file.
    EXPECT_EQ(getCursor(), c.path);
  }
}

TEST_F(CustomCursor, ReadingTheSettingsLoadsTheCursorFile) {
  write("save.dat", {});
  ASSERT_EQ(run("loadSetting", "\"Brand\", \"Game\", 0"), "");
  run("setCursor", "\"cursor/blue.ani\"");
  run("saveSetting", "");
  resetCustomCursor();
  settings::gameSettings().CursorFile.clear();
  ASSERT_EQ(shown(), "none");

  settings::readSettings();
  EXPECT_EQ(settings::gameSettings().CursorFile, "cursor/blue.ani");
  EXPECT_EQ(shown(), "1x2 hot 0,1 first 0000ffff");
}

}  // namespace
}  // namespace tsumugi::host
