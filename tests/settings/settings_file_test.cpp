/*
 * Tests settinC.dat, which holds a 4-byte little-endian text length followed by a zlib stream of
 * CRLF-ended lines. readSettings and writeSettings use it once loadSetting has fixed the path. A
 * damaged file is reported once, moved aside with a ".damaged" suffix and replaced by defaults. A
 * file that decodes but stops early is read as far as it goes. The take-over tests cover a game
 * saving in the data folder with no file of its own, offered sibling games' files through a
 * chooser.
 */
#include "settings/settings_file.h"

#include <zlib.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "settings/game_settings.h"
#include "settings/save_location.h"
#include "settings/settings_text.h"
#include "settings/take_over.h"
#include "settings_fixture.h"

namespace tsumugi::settings {
namespace {

namespace fs = std::filesystem;

// Builds file bytes with a chosen declared length, so tests can make files whose length disagrees
// with their text. Bytes 0 to 3 hold that length lowest byte first, and a level 9 zlib stream
// follows.
std::string packed(const std::string& text, uint32_t declared) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(4 + size, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(declared >> (8 * i));
  compress2(reinterpret_cast<Bytef*>(out.data() + 4), &size,
            reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9);
  // compress2 sets size to the bytes it actually wrote, so the buffer sized by compressBound is
  // cut down to fit.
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
  // Rebuilds the length from the highest byte down: bytes 05 00 00 00 give 5.
  for (int i = 3; i >= 0; --i)
    length = length << 8 | static_cast<uint8_t>(file[static_cast<size_t>(i)]);
  // 0x78 0xDA is the zlib header for the highest compression level, so this checks the writer used
  // level 9.
  EXPECT_EQ(static_cast<uint8_t>(file[4]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(file[5]), 0xDA) << "compression level 9";
  // The buffer is exactly the declared length. uncompress fails on a longer stream, and the size
  // check catches a shorter one.
  std::string text(length, '\0');
  uLongf size = length;
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                       reinterpret_cast<const Bytef*>(file.data() + 4),
                       static_cast<uLong>(file.size() - 4)),
            Z_OK);
  EXPECT_EQ(size, length);
  return text;
}

// The search restarts one byte past each hit, so overlapping matches are counted too.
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
    // An empty marker puts saves in the game folder without asking, so file() is
    // game/save/settinC.dat.
    spit(game() / "save.dat", "");
  }
  fs::path file() const { return game() / "save" / "settinC.dat"; }

  // Runs readSettings with stderr captured; returns how many error boxes it showed.
  size_t errorBoxesWhile(const std::function<void()>& run) {
    ::testing::internal::CaptureStderr();
    run();
    lastErr_ = ::testing::internal::GetCapturedStderr();
    // Each error box writes one "[Error]" tag to stderr, so the tag count is the number of boxes.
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
  // The text starts with TotalTime and StartingSetUp, and colours are written in hex with a 0x
  // prefix.
  EXPECT_TRUE(text.starts_with("TotalTime = 0\r\nStartingSetUp = 1\r\n")) << text;
  EXPECT_NE(text.find("\r\nFontColor1 = 0xFF8000\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\r\nInteger=s_cleared=3,\r\nString=s_name='Player',\r\n"));
  GameSettings written = s;

  resetGameSettings();
  script::variables().clear();
  EXPECT_EQ(errorBoxesWhile([] { readSettings(); }), 0u) << lastErr_;
  // Rebuilding the text from what was read must match the file byte for byte, which covers every
  // field the text carries.
  EXPECT_EQ(buildSettingsText(gameSettings(), 0, script::variables()), text);
  EXPECT_EQ(gameSettings().saveProtect, written.saveProtect);
  // Interpolation was never set, so it held the first-run value when written; the expected 2 shows
  // that value was stored and read back.
  EXPECT_EQ(gameSettings().Interpolation, 2) << "the first run's filter was stored";
  EXPECT_EQ(*script::variables().findInt("s_cleared"), 3);
}

TEST_F(SettingsFile, AStoredFilterIsKept) {
  loadSetting("Brand", "Game", 0);
  // A stored 0 must survive reading and not be replaced by the first-run filter.
  gameSettings().Interpolation = 0;
  ASSERT_TRUE(writeSettings());
  resetGameSettings();
  readSettings();
  EXPECT_EQ(gameSettings().Interpolation, 0);
}

TEST_F(SettingsFile, NoFileMeansDefaultsAndNoMessage) {
  EXPECT_EQ(errorBoxesWhile([] { loadSetting("Brand", "Game", 0); }), 0u);
  GameSettings expected;
  // With no file, the only difference from a fresh GameSettings is the first-run filter.
  expected.Interpolation = kFirstRunInterpolation;
  EXPECT_EQ(buildSettingsText(gameSettings(), 0, script::variables()),
            buildSettingsText(expected, 0, script::variables()));
  EXPECT_FALSE(fs::exists(game() / "Information.txt"));
}

TEST_F(SettingsFile, ASettingsPathThatIsAFolderGivesTheDefaults) {
  fs::create_directories(file());
  EXPECT_EQ(errorBoxesWhile([] { loadSetting("Brand", "Game", 0); }), 0u);
  EXPECT_EQ(gameSettings().Interpolation, kFirstRunInterpolation);
  // A folder at the settings path gives silent defaults on reading, but writing onto it fails with
  // one error box and leaves the folder as it is.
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
  // A variable declared before the read must keep its value through a damaged file.
  script::variables().declareInt("s_before") = 4;
  EXPECT_EQ(errorBoxesWhile([] { loadSetting("Brand", "Game", 0); }), 1u) << lastErr_;
  EXPECT_NE(lastErr_.find("settinC.dat"), std::string::npos) << lastErr_;
  EXPECT_NE(slurp(game() / "Information.txt").find("settinC.dat.damaged"), std::string::npos)
      << "the log says where the damaged file went";
  EXPECT_EQ(gameSettings().BgmVolume, 80);
  EXPECT_EQ(gameSettings().Interpolation, kFirstRunInterpolation);
  EXPECT_EQ(*script::variables().findInt("s_before"), 4);

  // The damaged file is renamed aside, so the next read finds no file and reports nothing.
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
  // Cutting six bytes removes zlib's four-byte checksum and the end of the deflate data.
  return good.substr(0, good.size() - 6);
}

// The two-byte case is shorter than the length field. The declared lengths 4000, 4 and 0xFFFFFFF0
// each disagree with a 15-byte text, and 0x100001 bytes is one byte over one mebibyte.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(DamagedCase{"Empty", ""},
                      DamagedCase{"ShorterThanTheLength", std::string("\x05\x00", 2)},
                      DamagedCase{"LengthOnly", std::string("\x20\x00\x00\x00", 4)},
                      DamagedCase{"Truncated", truncatedFile()},
                      DamagedCase{"NotZlib",
                                  std::string("\x10\x00\x00\x00", 4) + "this is no zlib stream"},
                      DamagedCase{"LengthLargerThanTheText", packed("BgmVolume = 3\r\n", 4000)},
                      DamagedCase{"LengthSmallerThanTheText", packed("BgmVolume = 3\r\n", 4)},
                      DamagedCase{"HugeLength", packed("BgmVolume = 3\r\n", 0xFFFFFFF0u)},
                      DamagedCase{"LargerThanOneMebibyte", std::string(0x100001, 'x')}));

// A file that decodes is valid however it ends: one from an older build or another tool may
// lack the closing saveProtect, Integer and String lines. Every line that is there is read, the
// rest keeps its value, and the file stays where it is.
struct ShortTextCase {
  const char* name;
  std::string text;
  int protectedSlot1;
  int cleared;  // s_cleared after the read; 4 is its value before
};

void PrintTo(const ShortTextCase& c, std::ostream* os) {
  *os << c.name;
}

class ShortText : public SettingsFile, public ::testing::WithParamInterface<ShortTextCase> {};

TEST_P(ShortText, IsReadAsFarAsItGoes) {
  const ShortTextCase& c = GetParam();
  spit(file(), packed(c.text));
  script::variables().declareInt("s_cleared") = 4;
  EXPECT_EQ(errorBoxesWhile([] { loadSetting("Brand", "Game", 0); }), 0u) << lastErr_;
  // TotalTime is read as hex: "5A" gives 0x5A.
  EXPECT_EQ(gameSettings().TotalTime, 0x5Au);
  EXPECT_EQ(gameSettings().BgmVolume, 3);
  EXPECT_EQ(gameSettings().FontFile, GameSettings{}.FontFile) << "a missing key keeps its value";
  EXPECT_EQ(gameSettings().saveProtect[1], c.protectedSlot1);
  EXPECT_EQ(*script::variables().findInt("s_cleared"), c.cleared);
  // The file must be byte-identical after loading, because a short file is not put aside.
  EXPECT_EQ(slurp(file()), packed(c.text)) << "the file is not put aside";
  EXPECT_FALSE(fs::exists(file().string() + kDamagedSuffix));
}

// The head every case shares, and the 100 save-protect flags with slot 1 protected.
const std::string kShortHead = "TotalTime = 5A\r\nBgmVolume = 3\r\n";
// "0,1," sets slots 0 and 1 and the loop adds slots 2 to 99, giving 100 flags with only slot 1
// protected.
std::string protectingSlot1() {
  std::string line = "saveProtect=0,1,";
  for (int i = 2; i < 100; ++i) line += "0,";
  return line + "\r\n";
}

// "saveProtect=" with no values leaves slot 1 at 0. In the last case the Integer line has no CRLF,
// and the expectation keeps s_cleared at 4 while the saveProtect line before it is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortText,
    ::testing::Values(ShortTextCase{"NoClosingLines", kShortHead, 0, 4},
                      ShortTextCase{"OnlySaveProtect", kShortHead + protectingSlot1(), 1, 4},
                      ShortTextCase{"NoStringLine",
                                    kShortHead + "saveProtect=\r\nInteger=s_cleared=9,\r\n", 0, 9},
                      ShortTextCase{"LastLineWithoutLineFeed",
                                    kShortHead + protectingSlot1() + "Integer=s_cleared=9,", 1,
                                    4}));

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
  // A file the loader cannot open by name must be left where it is, not renamed aside as damaged.
  EXPECT_EQ(slurp(own), packed("BgmVolume = 3\r\n")) << "left where it is";
}

TEST_F(SettingsFile, EarlierDamagedCopiesAreNotOverwritten) {
  fs::path first = file();
  first += ".damaged";
  spit(first, "older");
  spit(file(), "newer");
  // With ".damaged" already taken, the new copy gets ".damaged2" and the older copy is untouched.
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
  // Failing at the rename step leaves the earlier file in place; a single entry in the save folder
  // shows no temporary file remains.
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
  // The second write must give the same total, so this run's seconds are added to the stored value
  // only once.
  ASSERT_TRUE(writeSettings());  // writing twice does not count the run twice
  EXPECT_TRUE(unpacked(slurp(file())).starts_with("TotalTime = 69\r\n"));
}

TEST_F(SettingsFile, AnotherGamesFileBringsSettingsOnly) {
  fs::path other = data() / "Brand" / "Other" / "save" / "settinC.dat";
  spit(other, packed("TotalTime = 999\r\nBgmVolume = 7\r\n"
                     "saveProtect=1,\r\nInteger=s_other=1,\r\nString=\r\n"));
  loadSetting("Brand", "Game", 0);
  // Reading another game's file by path applies its settings, TotalTime included as hex 0x999, but
  // declares none of its script variables.
  readSettings(other);
  EXPECT_EQ(gameSettings().BgmVolume, 7);
  EXPECT_EQ(gameSettings().TotalTime, 0x999u);
  EXPECT_EQ(script::variables().findInt("s_other"), nullptr);
}

// The take-over: a game saving in the data folder without a settings file there yet, with
// sibling games of the brand beside it and a chooser standing in for the window.
class TakeOver : public SettingsFile {
 protected:
  void SetUp() override {
    SettingsFile::SetUp();
    spit(game() / "save.dat", "1");
    // Marker "1" puts saves in the data folder. The chooser records the names offered and returns
    // choice_; an empty choice_ means nothing was chosen, and "quit" also sets quitRequest.
    setTakeOverChooser([this](const std::vector<std::string>& names) {
      offered_ = names;
      if (choice_ == "quit") core::quitRequest = 1;
      return choice_;
    });
  }
  fs::path brand() const { return data() / "Brand"; }
  fs::path ownFile() const { return brand() / "Game" / "save" / "settinC.dat"; }
  void sibling(const std::string& name, const std::string& text) {
    spit(brand() / name / "save" / "settinC.dat", packed(text));
  }
  // Carries settings, play time, protection flags and script variables, so tests can see which
  // parts are carried over.
  static constexpr const char* kSibling =
      "TotalTime = 400\r\nFullScreen = 1\r\nBgmVolume = 33\r\nTextSpeed = 7\r\n"
      "saveProtect=1,1,1,\r\nInteger=s_cleared=5,\r\nString=s_name='Other',\r\n";

  std::string choice_;
  std::vector<std::string> offered_;
};

TEST_F(TakeOver, TheChosenSiblingsSettingsAreWrittenAtOnceWithoutItsProgress) {
  sibling("Second", kSibling);
  sibling("First", "BgmVolume = 1\r\nsaveProtect=\r\nInteger=\r\nString=\r\n");
  // A folder with no settinC.dat is not offered; the two offered names arrive sorted.
  spit(brand() / "NoSettings" / "save" / "other.dat", "x");
  choice_ = "Second";
  platform::useFixedClock(3000);
  loadSetting("Brand", "Game", 0);
  EXPECT_EQ(offered_, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(gameSettings().FullScreen, 1);
  EXPECT_EQ(gameSettings().BgmVolume, 33);
  EXPECT_EQ(gameSettings().TextSpeed, 7);
  // Play time, save protection and script variables stay with the sibling; only settings are
  // copied.
  EXPECT_EQ(gameSettings().TotalTime, 0u);
  EXPECT_EQ(gameSettings().saveProtect[0], 0) << "save protection stays with its game";
  EXPECT_EQ(script::variables().findInt("s_cleared"), nullptr);
  EXPECT_EQ(script::variables().findString("s_name"), nullptr);
  // Written at once, with only this run's seconds as its play time.
  std::string text = unpacked(slurp(ownFile()));
  // The clock fixed at 3000 ms gives the 3 seconds this run's play time is expected to hold.
  EXPECT_TRUE(text.starts_with("TotalTime = 3\r\n")) << text;
  EXPECT_NE(text.find("\r\nBgmVolume = 33\r\n"), std::string::npos);
}

TEST_F(TakeOver, NothingChosenKeepsTheDefaultsAndWritesNothingYet) {
  sibling("Other", kSibling);
  loadSetting("Brand", "Game", 0);
  EXPECT_EQ(offered_.size(), 1u);
  EXPECT_EQ(gameSettings().BgmVolume, GameSettings{}.BgmVolume);
  EXPECT_EQ(gameSettings().Interpolation, kFirstRunInterpolation);
  EXPECT_FALSE(fs::exists(ownFile()));
  // The path is set although nothing is written yet, so a later writeSettings still has a place to
  // write.
  EXPECT_TRUE(settingsPathSet());
}

TEST_F(TakeOver, EndingTheGameInTheWindowLeavesNothingToWrite) {
  sibling("Other", kSibling);
  choice_ = "quit";
  loadSetting("Brand", "Game", 0);
  EXPECT_EQ(core::quitRequest, 1);
  // Ending in the window leaves no settings path, so writeSettings refuses and no defaults reach
  // the disk.
  EXPECT_FALSE(settingsPathSet()) << "the shut-down must not write the defaults";
  EXPECT_FALSE(writeSettings());
  EXPECT_FALSE(fs::exists(ownFile()));
}

TEST_F(TakeOver, IsNotOfferedWithoutSiblingsOrWithAFileOfItsOwn) {
  loadSetting("Brand", "Game", 0);
  EXPECT_TRUE(offered_.empty()) << "no sibling: no window";

  resetLayers();
  core::programFolder = game();
  // The reset cleared the program folder and the chooser, so both are set again before the second
  // load.
  setTakeOverChooser([this](const std::vector<std::string>& names) {
    offered_ = names;
    return std::string();
  });
  sibling("Other", kSibling);
  spit(ownFile(), packed("BgmVolume = 9\r\nsaveProtect=\r\nInteger=\r\nString=\r\n"));
  loadSetting("Brand", "Game", 0);
  EXPECT_TRUE(offered_.empty());
  EXPECT_EQ(gameSettings().BgmVolume, 9);
}

// A damaged sibling file is reported and changes nothing: neither part of it nor a file of
// this game's own.
TEST_F(TakeOver, ADamagedSiblingChangesNothing) {
  const std::string full = packed(kSibling);
  // Five broken forms: half a stream, a 1 GiB declared length, a wrong declared length, 4 length
  // bytes followed by 17 bytes that are not zlib (21 bytes in all, spelled out because of the
  // NULs), and an empty file.
  const std::string cases[] = {
      full.substr(0, full.size() / 2),                 // cut short
      packed(kSibling, 1u << 30),                      // a huge length
      packed(kSibling, 5),                             // a wrong length
      std::string("\x10\0\0\0not a zlib stream", 21),  // not compressed
      "",                                              // empty
  };
  for (const std::string& bytes : cases) {
    resetLayers();
    core::programFolder = game();
    setTakeOverChooser([](const std::vector<std::string>&) { return std::string("Other"); });
    spit(brand() / "Other" / "save" / "settinC.dat", bytes);
    // Each form gives exactly one error box, keeps the defaults, writes no own file and does not
    // end the game.
    EXPECT_EQ(errorBoxesWhile([] { loadSetting("Brand", "Game", 0); }), 1u) << lastErr_;
    EXPECT_NE(lastErr_.find("cannot be taken over"), std::string::npos) << lastErr_;
    EXPECT_EQ(gameSettings().BgmVolume, GameSettings{}.BgmVolume);
    EXPECT_EQ(gameSettings().FullScreen, 0);
    EXPECT_FALSE(fs::exists(ownFile()));
    EXPECT_EQ(core::quitRequest, 0);
  }
}

// A sibling file that decodes but lacks the closing lines is taken over like any other.
TEST_F(TakeOver, ASiblingWithoutClosingLinesIsTakenOver) {
  // No closing lines, yet the text decodes, so the take-over goes ahead and writes this game's
  // file.
  sibling("Other", "TotalTime = 400\r\nFullScreen = 1\r\nBgmVolume = 33\r\n");
  choice_ = "Other";
  EXPECT_EQ(errorBoxesWhile([] { loadSetting("Brand", "Game", 0); }), 0u) << lastErr_;
  EXPECT_EQ(gameSettings().BgmVolume, 33);
  EXPECT_EQ(gameSettings().FullScreen, 1);
  EXPECT_EQ(gameSettings().TotalTime, 0u);
  EXPECT_TRUE(fs::is_regular_file(ownFile()));
}

// Only plain folders and files directly below the brand folder are offered: links, oversized
// files, other layouts and names the list cannot show are left out.
TEST_F(TakeOver, CandidatesStayBelowTheBrandFolder) {
  const fs::path outside = data() / "Elsewhere";
  spit(outside / "save" / "settinC.dat", packed(kSibling));
  sibling("Plain", kSibling);
  std::error_code ec;
  // The rest of the test depends on the link existing, so a failure to create it stops here.
  fs::create_directory_symlink(outside, brand() / "LinkedGame", ec);
  ASSERT_FALSE(ec);
  fs::create_directories(brand() / "LinkedSave");
  fs::create_directory_symlink(outside / "save", brand() / "LinkedSave" / "save", ec);
  fs::create_directories(brand() / "LinkedFile" / "save");
  fs::create_symlink(outside / "save" / "settinC.dat",
                     brand() / "LinkedFile" / "save" / "settinC.dat", ec);
  // One byte over the size limit, so it is left out without being read.
  spit(brand() / "Big" / "save" / "settinC.dat", std::string(kMaxTakeOverFileBytes + 1, 'x'));
  spit(brand() / "Deeper" / "Game" / "save" / "settinC.dat", packed(kSibling));
  spit(brand() / "FolderFile" / "save", "not a folder");
  // A 64-character name is left out while the 63-character one further down is offered.
  spit(brand() / std::string(64, 'n') / "save" / "settinC.dat", packed(kSibling));
  // Names with a byte that is not valid UTF-8, or with a tab, cannot be shown in the list and are
  // skipped.
  spit(brand() / "bad\xFFname" / "save" / "settinC.dat", packed(kSibling));
  spit(brand() / "tab\tname" / "save" / "settinC.dat", packed(kSibling));
  spit(brand() / std::string(63, 'n') / "save" / "settinC.dat", packed(kSibling));
  spit(brand() / "\xE6\x97\xA5\xE6\x9C\xAC" / "save" / "settinC.dat", packed(kSibling));
  // Found only when the English save folder "saveE" is searched.
  spit(brand() / "English" / "saveE" / "settinC.dat", packed(kSibling));

  // The expected order follows byte-wise sorting of the folder names.
  EXPECT_EQ(findTakeOverCandidates(brand(), "save", "Game"),
            (std::vector<std::string>{"Plain", std::string(63, 'n'), "\xE6\x97\xA5\xE6\x9C\xAC"}));
  EXPECT_EQ(findTakeOverCandidates(brand(), "saveE", "Game"),
            (std::vector<std::string>{"English"}));
  EXPECT_EQ(findTakeOverCandidates(brand(), "save", "Plain").size(), 2u) << "own folder left out";
  // A missing brand folder gives an empty list, not an error.
  EXPECT_TRUE(findTakeOverCandidates(data() / "Missing", "save", "Game").empty());
}

// The English interface keeps its saves in "saveE": that is where siblings are looked for and
// read from.
TEST_F(TakeOver, TheEnglishInterfaceTakesOverFromSaveE) {
  spit(brand() / "Other" / "saveE" / "settinC.dat", packed(kSibling));
  sibling("NativeOnly", kSibling);
  choice_ = "Other";
  loadSetting("Brand", "Game", 1);
  // NativeOnly has only a "save" folder, so the English search never offers it.
  EXPECT_EQ(offered_, std::vector<std::string>{"Other"});
  EXPECT_EQ(gameSettings().BgmVolume, 33);
  EXPECT_TRUE(fs::is_regular_file(brand() / "Game" / "saveE" / "settinC.dat"));
}

TEST(TakeOverFile, UnpacksOnlyWhatItsLengthPromises) {
  auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  const std::string good = packed("A = 1\r\n");
  // The text "A = 1\r\n" is 7 bytes, and declared lengths of 3 and 9 are both refused, so the
  // length must match exactly. Two bytes, a length over the limit and a stream cut by two bytes
  // are refused too.
  auto text = unpackSettingsFile(bytes(good));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "A = 1\r\n");
  for (const std::string& bad :
       {std::string("\x01\x02"), packed("A = 1\r\n", kMaxTakeOverFileBytes + 1),
        packed("A = 1\r\n", 3), packed("A = 1\r\n", 9), good.substr(0, good.size() - 2)}) {
    EXPECT_FALSE(unpackSettingsFile(bytes(bad)).ok());
  }
}

}  // namespace
}  // namespace tsumugi::settings
