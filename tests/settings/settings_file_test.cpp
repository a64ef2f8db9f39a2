#include "settings/settings_file.h"

#include <zlib.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "settings/game_settings.h"
#include "settings/save_location.h"
#include "settings/settings_text.h"
#include "settings_fixture.h"

namespace tsumugi::settings {
namespace {

namespace fs = std::filesystem;

std::string packed(const std::string& text, uint32_t declared) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(4 + size, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(declared >> (8 * i));
  compress2(reinterpret_cast<Bytef*>(out.data() + 4), &size,
            reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9);
  out.resize(4 + size);
  return out;
}
std::string packed(const std::string& text) {
  return packed(text, static_cast<uint32_t>(text.size()));
}

// The text inside a settings file, checking its layout on the way.
std::string unpacked(const std::string& file) {
  EXPECT_GT(file.size(), 6u);
  uint32_t length = 0;
  for (int i = 3; i >= 0; --i)
    length = length << 8 | static_cast<uint8_t>(file[static_cast<size_t>(i)]);
  EXPECT_EQ(static_cast<uint8_t>(file[4]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(file[5]), 0xDA) << "compression level 9";
  std::string text(length, '\0');
  uLongf size = length;
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                       reinterpret_cast<const Bytef*>(file.data() + 4),
                       static_cast<uLong>(file.size() - 4)),
            Z_OK);
  EXPECT_EQ(size, length);
  return text;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A game whose saves live in the game folder, past its first start.
class SettingsFile : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    spit(game() / "save.dat", "");
  }
  fs::path file() const { return game() / "save" / "settinC.dat"; }

  // Runs readSettings with stderr captured; returns how many error boxes it showed.
  size_t errorBoxesWhile(const std::function<void()>& run) {
    ::testing::internal::CaptureStderr();
    run();
    lastErr_ = ::testing::internal::GetCapturedStderr();
    return count(lastErr_, "[Error]");
  }
  std::string lastErr_;
};

TEST_F(SettingsFile, WriteThenReadGivesEverythingBack) {
  loadSetting("Brand", "Game", 0);
  GameSettings& s = gameSettings();
  s.FullScreen = 1;
  s.BgmVolume = 42;
  s.FontColor1 = 0xFF8000;
  s.CacheMaxSize = 7 << 20;
  s.saveProtect[42] = 1;
  s.WallPaper = "image/wall.png";
  script::variables().declareInt("s_cleared") = 3;
  script::variables().declareString("s_name") = "Player";
  ASSERT_TRUE(writeSettings());

  std::string text = unpacked(slurp(file()));
  EXPECT_TRUE(text.starts_with("TotalTime = 0\r\nStartingSetUp = 1\r\n")) << text;
  EXPECT_NE(text.find("\r\nFontColor1 = 0xFF8000\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\r\nInteger=s_cleared=3,\r\nString=s_name='Player',\r\n"));
  GameSettings written = s;

  resetGameSettings();
  script::variables().clear();
  EXPECT_EQ(errorBoxesWhile([] { readSettings(); }), 0u) << lastErr_;
  EXPECT_EQ(buildSettingsText(gameSettings(), 0, script::variables()), text);
  EXPECT_EQ(gameSettings().saveProtect, written.saveProtect);
  EXPECT_EQ(gameSettings().Interpolation, 2) << "the first run's filter was stored";
  EXPECT_EQ(*script::variables().findInt("s_cleared"), 3);
}

TEST_F(SettingsFile, AStoredFilterIsKept) {
  loadSetting("Brand", "Game", 0);
  gameSettings().Interpolation = 0;
  ASSERT_TRUE(writeSettings());
  resetGameSettings();
  readSettings();
  EXPECT_EQ(gameSettings().Interpolation, 0);
}

TEST_F(SettingsFile, NoFileMeansDefaultsAndNoMessage) {
  EXPECT_EQ(errorBoxesWhile([] { loadSetting("Brand", "Game", 0); }), 0u);
  GameSettings expected;
  expected.Interpolation = kFirstRunInterpolation;
  EXPECT_EQ(buildSettingsText(gameSettings(), 0, script::variables()),
            buildSettingsText(expected, 0, script::variables()));
  EXPECT_FALSE(fs::exists(game() / "Information.txt"));
}

TEST_F(SettingsFile, ASettingsPathThatIsAFolderGivesTheDefaults) {
  fs::create_directories(file());
  EXPECT_EQ(errorBoxesWhile([] { loadSetting("Brand", "Game", 0); }), 0u);
  EXPECT_EQ(gameSettings().Interpolation, kFirstRunInterpolation);
  EXPECT_EQ(errorBoxesWhile([] { EXPECT_FALSE(writeSettings()); }), 1u);
  EXPECT_TRUE(fs::is_directory(file()));
}

struct DamagedCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
  *os << c.name;
}

class DamagedFile : public SettingsFile, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFile, IsReportedOnceKeptAsideAndTheDefaultsUsed) {
  const std::string& bytes = GetParam().bytes;
  spit(file(), bytes);
  script::variables().declareInt("s_before") = 4;
  EXPECT_EQ(errorBoxesWhile([] { loadSetting("Brand", "Game", 0); }), 1u) << lastErr_;
  EXPECT_NE(lastErr_.find("settinC.dat"), std::string::npos) << lastErr_;
  EXPECT_NE(slurp(game() / "Information.txt").find("settinC.dat.damaged"), std::string::npos)
      << "the log says where the damaged file went";
  EXPECT_EQ(gameSettings().BgmVolume, 80);
  EXPECT_EQ(gameSettings().Interpolation, kFirstRunInterpolation);
  EXPECT_EQ(*script::variables().findInt("s_before"), 4);

  EXPECT_FALSE(fs::exists(file()));
  fs::path aside = file();
  aside += ".damaged";
  EXPECT_EQ(slurp(aside), bytes) << "the damaged file is kept as it was";

  // The next read finds no file and says nothing; writing leaves the damaged copy alone.
  EXPECT_EQ(errorBoxesWhile([] { readSettings(); }), 0u) << lastErr_;
  ASSERT_TRUE(writeSettings());
  EXPECT_EQ(slurp(aside), bytes);
  EXPECT_FALSE(unpacked(slurp(file())).empty());
}

std::string truncatedFile() {
  std::string good = packed("TotalTime = 5\r\nBgmVolume = 3\r\n");
  return good.substr(0, good.size() - 6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(
        DamagedCase{"Empty", ""}, DamagedCase{"ShorterThanTheLength", std::string("\x05\x00", 2)},
        DamagedCase{"LengthOnly", std::string("\x20\x00\x00\x00", 4)},
        DamagedCase{"Truncated", truncatedFile()},
        DamagedCase{"NotZlib", std::string("\x10\x00\x00\x00", 4) + "this is no zlib stream"},
        DamagedCase{"LengthLargerThanTheText", packed("BgmVolume = 3\r\n", 4000)},
        DamagedCase{"LengthSmallerThanTheText", packed("BgmVolume = 3\r\n", 4)},
        DamagedCase{"HugeLength", packed("BgmVolume = 3\r\n", 0xFFFFFFF0u)},
        DamagedCase{"LargerThanOneMebibyte", std::string(0x100001, 'x')},
        DamagedCase{"LostItsClosingLines", packed("TotalTime = 5\r\nBgmVolume = 3\r\n"
                                                  "saveProtect=0,\r\nInteger=s_a=1,")}));

TEST_F(SettingsFile, AFileTheLoaderCannotNameIsNotTakenForDamaged) {
  // "é" has no code in the engine's code page, so the loaders cannot name this folder.
  fs::path home = data() /
                  "donn\xC3\xA9"
                  "es";
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  spit(game() / "save.dat", "1");
  fs::path own = home / "Brand" / "Game" / "save" / "settinC.dat";
  spit(own, packed("BgmVolume = 3\r\n"));
  errorBoxesWhile([] { loadSetting("Brand", "Game", 0); });
  EXPECT_EQ(slurp(own), packed("BgmVolume = 3\r\n")) << "left where it is";
}

TEST_F(SettingsFile, EarlierDamagedCopiesAreNotOverwritten) {
  fs::path first = file();
  first += ".damaged";
  spit(first, "older");
  spit(file(), "newer");
  EXPECT_EQ(errorBoxesWhile([] { loadSetting("Brand", "Game", 0); }), 1u);
  fs::path second = file();
  second += ".damaged2";
  EXPECT_EQ(slurp(first), "older");
  EXPECT_EQ(slurp(second), "newer");
}

TEST_F(SettingsFile, AFailedWriteKeepsThePreviousFile) {
  loadSetting("Brand", "Game", 0);
  gameSettings().BgmVolume = 11;
  ASSERT_TRUE(writeSettings());
  std::string before = slurp(file());
  gameSettings().BgmVolume = 99;
  platform::failNextAtomicWriteAt(platform::AtomicWriteStep::Rename);
  EXPECT_EQ(errorBoxesWhile([] { EXPECT_FALSE(writeSettings()); }), 1u);
  EXPECT_NE(lastErr_.find("saveDataZlib"), std::string::npos) << lastErr_;
  EXPECT_EQ(slurp(file()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(SettingsFile, NothingIsWrittenBeforeLoadSetting) {
  EXPECT_FALSE(settingsPathSet());
  EXPECT_FALSE(writeSettings());
  EXPECT_FALSE(fs::exists(game() / "save"));
}

TEST_F(SettingsFile, PlayTimeAddsThisRunsSeconds) {
  platform::useFixedClock(1000);
  core::startTick = 1000;
  // 100 seconds from earlier runs.
  spit(file(), packed("TotalTime = 64\r\nsaveProtect=\r\nInteger=\r\nString=\r\n"));
  loadSetting("Brand", "Game", 0);
  EXPECT_EQ(totalPlaySeconds(), 100u);
  platform::sleepMs(5999);
  EXPECT_EQ(totalPlaySeconds(), 105u);
  ASSERT_TRUE(writeSettings());
  ASSERT_TRUE(writeSettings());  // writing twice does not count the run twice
  EXPECT_TRUE(unpacked(slurp(file())).starts_with("TotalTime = 69\r\n"));
}

TEST_F(SettingsFile, AnotherGamesFileBringsSettingsOnly) {
  fs::path other = data() / "Brand" / "Other" / "save" / "settinC.dat";
  spit(other, packed("TotalTime = 999\r\nBgmVolume = 7\r\n"
                     "saveProtect=1,\r\nInteger=s_other=1,\r\n"));
  loadSetting("Brand", "Game", 0);
  readSettings(other);
  EXPECT_EQ(gameSettings().BgmVolume, 7);
  EXPECT_EQ(gameSettings().TotalTime, 0x999u);
  EXPECT_EQ(script::variables().findInt("s_other"), nullptr);
}

}  // namespace
}  // namespace tsumugi::settings
