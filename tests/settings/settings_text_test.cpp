/*
 * Tests the settings text in both directions: buildSettingsText writes a GameSettings, a play time
 * and the persisted script variables as CRLF lines, and applySettingsText reads the map from
 * parseKeyValueText back into them. Each expected text is assembled from the same pieces the
 * writer emits in order: the TotalTime line, the field lines from defaultFieldLines, CursorFile
 * and WallPaper, the save-protect line, then the Integer and String lists. The reading tests cover
 * lenient numbers, hexadecimal colours, length limits, damaged variable items with their reported
 * problems, and a file from another game, which brings neither protection flags nor variables.
 */
#include "settings/settings_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/text_edge.h"
#include "script/variables.h"

namespace tsumugi::settings {
namespace {

using script::VariableStore;

// Each pair becomes "key = value" ending in CRLF, which is the form the writer uses for field
// lines; the texts are compared whole, so one stray byte fails a test.
std::string join(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::string text;
  for (const auto& [key, value] : lines) text += key + " = " + value + "\r\n";
  return text;
}

// The lines from StartingSetUp to FadeVolDown, all at their defaults except where a test
// changes them.
std::vector<std::pair<std::string, std::string>> defaultFieldLines() {
  // The order here is the order the writer emits, because expected texts are joined straight from
  // this list.
  return {
      {"StartingSetUp", "1"},
      {"ResolutionWindow", "1"},
      {"Resolution", "0"},
      {"FullScreen", "0"},
      {"ScreenAspect", "0"},
      {"FullMode", "3"},
      {"WindowWidth", "0"},
      {"WindowHeight", "0"},
      {"WindowChange", "0"},
      {"WindowMenu", "1"},
      {"MenuLock1", "1"},
      {"WindowPos", "0"},
      {"WindowMost", "0"},
      {"ClientLeft", "0"},
      {"ClientTop", "0"},
      {"CacheAutoSize", "1"},
      {"CacheMaxSize", "0"},
      {"LookaHead", "1"},
      {"HardwareVertex", "1"},
      {"VertexShader", "1"},
      {"PixelShader", "1"},
      {"Interpolation", "0"},
      {"TextureMax", "-1"},
      {"TexturePow2", "0"},
      {"TextureSquare", "0"},
      {"MipMap", "1"},
      {"ColorMode", "0"},
      {"ColorBlend", "1"},
      {"VSyncWait", "1"},
      {"LimitFPS", "0"},
      {"MMX", "1"},
      {"SSE", "1"},
      {"SSE2", "1"},
      {"Thread", "1"},
      {"PowerSaver", "1"},
      {"TaskTray", "0"},
      {"SystemActive", "0"},
      {"CursorClear", "5000"},
      {"CursorMove", "1"},
      {"EffectSkip", "0"},
      {"EffectCancel", "1"},
      {"ConfirmSave", "1"},
      {"ConfirmLoad", "1"},
      {"ConfirmQSave", "1"},
      {"ConfirmQLoad", "1"},
      {"ConfirmMove", "0"},
      {"ConfirmDelete", "1"},
      {"ConfirmBack", "1"},
      {"ConfirmNext", "1"},
      {"ConfirmFormat", "1"},
      {"ConfirmReplay", "1"},
      {"ConfirmTitle", "1"},
      {"ConfirmExit", "1"},
      {"TextSpeed", "20"},
      {"MessageClick", "1"},
      {"AutoWait", "500"},
      {"AutoChar", "50"},
      {"PointWait", "4"},
      {"MessageFade", "1"},
      {"AlreadyReadSkip", "0"},
      {"AlreadyReadAutoSkip", "0"},
      {"AlreadyReadMoment", "0"},
      {"SelectSkipMode", "0"},
      {"SelectAutoMode", "0"},
      {"FontFile", platform::engineText(u8"ＭＳ ゴシック")},
      {"FontStyle", "30"},
      {"FontColor1", "0xFFFFFF"},
      {"FontColor2", "0xFFFFFF"},
      {"FontColor3", "0x0"},
      {"WindowAlpha", "80"},
      {"HardwareSound", "0"},
      {"StreamBufferSize", "64"},
      {"GlobalFocus", "1"},
      {"MasterVolume", "80"},
      {"MasterMute", "1"},
      {"MovieVolume", "80"},
      {"MovieMute", "1"},
      {"BgmVolume", "80"},
      {"BgmMute", "1"},
      {"SeVolume", "80"},
      {"SeMute", "1"},
      {"SysSeVolume", "80"},
      {"SysSeMute", "1"},
      {"VoVolume", "80"},
      {"VoMute", "1"},
      {"SysVoVolume", "80"},
      {"SysVoMute", "1"},
      {"VoiceCancel", "0"},
      {"VoiceWait", "1"},
      {"BgmVolDown", "1"},
      {"BgmMax", "30"},
      {"BgmMin", "15"},
      {"SeVolDown", "1"},
      {"SeMax", "100"},
      {"SeMin", "50"},
      {"FadeVolDown", "250"},
  };
}

// Replaces the value in place so the line keeps its position. An unknown key fails the test; FAIL
// only returns from this helper, so the test goes on with an expected text that will not match.
void setLine(std::vector<std::pair<std::string, std::string>>& lines, const std::string& key,
             const std::string& value) {
  for (auto& line : lines) {
    if (line.first == key) {
      line.second = value;
      return;
    }
  }
  FAIL() << "no line " << key;
}

// Builds one flag per save slot, each followed by a comma, a trailing one included, with no spaces
// around "="; for {0, 99} the flags at indexes 0 and 99 are "1," and every other flag is "0,".
std::string protectLine(std::initializer_list<int> set) {
  std::string flags;
  for (int i = 0; i < kSaveProtectFlags; ++i) {
    flags += std::find(set.begin(), set.end(), i) != set.end() ? "1," : "0,";
  }
  return "saveProtect=" + flags;
}

// Each test gets a default GameSettings and an empty variable store, so a test's expectations
// depend only on what it sets.
class SettingsText : public ::testing::Test {
 protected:
  GameSettings s_;
  VariableStore vars_;
};

// Defaults give a zero TotalTime, empty CursorFile and WallPaper, no protected slot and empty
// variable lists that still carry their keys.
TEST_F(SettingsText, DefaultsGiveTheKnownText) {
  std::string expected = "TotalTime = 0\r\n" + join(defaultFieldLines()) +
                         "CursorFile = \r\nWallPaper = \r\n" + protectLine({}) +
                         "\r\nInteger=\r\nString=\r\n";
  EXPECT_EQ(buildSettingsText(s_, 0, vars_), expected);
}

TEST_F(SettingsText, KnownValuesGiveTheKnownText) {
  // CacheMaxSize is written in megabytes, so 5 MiB plus 12345 bytes is written as 5 and the
  // remainder is lost.
  s_.CacheMaxSize = (5 << 20) + 12345;  // whole megabytes only
  s_.SystemActive = 3;                  // bit 0 only
  // Colours are written in upper-case hexadecimal after "0x"; 0xabcdef becomes "0xABCDEF".
  s_.FontColor1 = 0xFF8000;
  s_.FontColor3 = 0xabcdef;
  s_.TextureMax = -1;
  s_.ClientLeft = -32;
  s_.FontFile = "Noto Sans CJK JP";
  // "表" is 0x95 0x5C: its second byte is not a backslash.
  s_.CursorFile = "cursor\\\x95\x5C.cur";
  // The backslashes become forward slashes in the written file names.
  s_.WallPaper = "C:\\wall\\paper.png";
  s_.saveProtect[0] = 1;
  s_.saveProtect[99] = 1;
  // Only names starting with "s_" are written, sorted by name, so s_a comes before s_b although it
  // was declared later; g_ and unprefixed variables stay out. Strings are written in single quotes
  // with their comma kept.
  vars_.declareInt("s_b") = -7;
  vars_.declareInt("s_a") = 5;
  vars_.declareInt("g_saved_with_the_game") = 1;
  vars_.declareInt("plain") = 2;
  vars_.declareString("s_name") = "x, y";
  vars_.declareString("g_name") = "not here";

  auto lines = defaultFieldLines();
  setLine(lines, "CacheMaxSize", "5");
  setLine(lines, "SystemActive", "1");
  setLine(lines, "FontColor1", "0xFF8000");
  setLine(lines, "FontColor3", "0xABCDEF");
  setLine(lines, "ClientLeft", "-32");
  setLine(lines, "FontFile", "Noto Sans CJK JP");
  // TotalTime is written in upper-case hexadecimal without a prefix: 0x1A2B becomes "1A2B".
  std::string expected = "TotalTime = 1A2B\r\n" + join(lines) +
                         "CursorFile = cursor/\x95\x5C.cur\r\n"
                         "WallPaper = C:/wall/paper.png\r\n" +
                         protectLine({0, 99}) +
                         "\r\nInteger=s_a=5,s_b=-7,"
                         "\r\nString=s_name='x, y',\r\n";
  EXPECT_EQ(buildSettingsText(s_, 0x1A2B, vars_), expected);
}

TEST_F(SettingsText, EveryKeyRoundTrips) {
  // A distinct value on every line, written in the form the writer uses.
  auto lines = defaultFieldLines();
  // Values count up from 100 and odd ones are negated, so a field read into the wrong member or
  // losing its sign changes the rebuilt text. SystemActive stays 1 because only bit 0 is written.
  int n = 100;
  for (auto& [key, value] : lines) {
    if (key == "FontFile") {
      value = platform::engineText(u8"游ゴシック Medium");
    } else if (key.starts_with("FontColor")) {
      value = "0x" + std::to_string(n++) + "ABC";
    } else if (key == "SystemActive") {
      value = "1";
    } else {
      int v = n++;
      value = std::to_string(v % 2 == 0 ? v : -v);
    }
  }
  // FFFFFFFE checks the unsigned 32-bit play time, 2147483647 the largest int, and s_z='' an empty
  // string.
  std::string text = "TotalTime = FFFFFFFE\r\n" + join(lines) +
                     "CursorFile = cursors/\x95\x5C.ani\r\nWallPaper = wall.png\r\n" +
                     protectLine({3, 50, 98}) +
                     "\r\nInteger=s_count=-12,s_x=2147483647,\r\nString=s_name='a b',s_z='',\r\n";

  applySettingsText(parseKeyValueText(text), s_, SettingsSource::OwnFile, vars_);
  // Passing the play time just read makes the rebuilt text comparable byte for byte with the
  // input.
  EXPECT_EQ(buildSettingsText(s_, s_.TotalTime, vars_), text);
  EXPECT_EQ(s_.TotalTime, 0xFFFFFFFEu);
}

TEST_F(SettingsText, ColoursAndHexadecimal) {
  struct Case {
    const char* written;
    uint32_t read;
  };
  // The first two characters are skipped whatever they are; hexadecimal digits in either case.
  for (const Case& c :
       {Case{"0xFF8000", 0xFF8000}, Case{"0xff8000", 0xFF8000}, Case{"FF8000", 0x8000},
        Case{"0x0", 0}, Case{"0x", 0}, Case{"7", 0}, Case{"0xFFFFFFFF", 0xFFFFFFFF}}) {
    GameSettings s;
    applySettingsText(parseKeyValueText(std::string("FontColor2 = ") + c.written + "\r\n"), s,
                      SettingsSource::OwnFile, vars_);
    EXPECT_EQ(s.FontColor2, c.read) << c.written;
  }
  GameSettings s;
  // TotalTime is hexadecimal with no prefix skipped: "1f" is 31.
  applySettingsText(parseKeyValueText("TotalTime = 1f\r\n"), s, SettingsSource::OwnFile, vars_);
  EXPECT_EQ(s.TotalTime, 31u);
}

TEST_F(SettingsText, ReadingRules) {
  GameSettings s;
  s.SystemActive = 0;
  s.TextSpeed = 33;
  s.saveProtect[7] = 1;
  applySettingsText(parseKeyValueText("MasterVolume = ?!\r\n"
                                      "BgmVolume =\r\n"
                                      "SeVolume = abc\r\n"
                                      "VoVolume = 12ab\r\n"
                                      "CacheMaxSize = 3\r\n"
                                      "SystemActive = 1\r\n"
                                      "saveProtect=1,1,1,\r\n"
                                      "FontFile = " +
                                      std::string(300, 'f') + "\r\n"),
                    s, SettingsSource::OwnFile, vars_);
  EXPECT_EQ(s.MasterVolume, 0) << "a value that is no number reads as 0";
  EXPECT_EQ(s.BgmVolume, 0);
  EXPECT_EQ(s.SeVolume, 0) << "letters are not digits";
  EXPECT_EQ(s.VoVolume, 12) << "digits up to the first other byte";
  // CacheMaxSize is read in megabytes: 3 becomes 3 << 20.
  EXPECT_EQ(s.CacheMaxSize, 3 << 20);
  EXPECT_EQ(s.SystemActive, 1);
  EXPECT_EQ(s.TextSpeed, 33) << "a missing key keeps its field";
  EXPECT_EQ(s.saveProtect[0], 0) << "a short save-protect list keeps the current flags";
  EXPECT_EQ(s.saveProtect[7], 1);
  // The 300-byte font name is cut to its first 255 bytes.
  EXPECT_EQ(s.FontFile, std::string(255, 'f'));

  // SystemActive is ORed in: a stored 0 does not clear a set bit.
  applySettingsText(parseKeyValueText("SystemActive = 0\r\n"), s, SettingsSource::OwnFile, vars_);
  EXPECT_EQ(s.SystemActive, 1);
}

TEST_F(SettingsText, PersistentVariables) {
  vars_.declareInt("s_kept") = 9;
  // Spaces around names and values are accepted, empty items between commas are passed over, and
  // unquoted string values are taken as written.
  applySettingsText(parseKeyValueText("Integer=s_a=5, s_b = -3,s_kept,,\r\n"
                                      "String=s_cut='one, two',s_quote='it's',s_plain=text,\r\n"),
                    s_, SettingsSource::OwnFile, vars_);
  EXPECT_EQ(*vars_.findInt("s_a"), 5);
  EXPECT_EQ(*vars_.findInt("s_b"), -3);
  EXPECT_EQ(*vars_.findInt("s_kept"), 9) << "a name without a value only declares";
  // A comma inside a persisted string cuts it: the format has no escaping.
  EXPECT_EQ(*vars_.findString("s_cut"), "one");
  // Only the outer quotes are removed, so the apostrophe inside stays.
  EXPECT_EQ(*vars_.findString("s_quote"), "it's");
  EXPECT_EQ(*vars_.findString("s_plain"), "text");

  // A String value in double quotes is one element.
  VariableStore other;
  applySettingsText(parseKeyValueText("String=\"s_whole='one, two'\"\r\n"), s_,
                    SettingsSource::OwnFile, other);
  ASSERT_NE(other.findString("s_whole"), nullptr);
  EXPECT_EQ(*other.findString("s_whole"), "one, two");
}

TEST_F(SettingsText, ADamagedItemSkipsOnlyItselfAndRepeatedListsAreAllRead) {
  vars_.declareInt("s_junk") = 3;
  vars_.declareInt("s_empty") = 8;
  // The damaged items are: trailing letters, an empty value, an empty name, and 4294967296, which
  // is 2^32 and beyond an int. Each is reported as written, in the order found, while the items
  // around it are still read; the second Integer and String lines are read too.
  std::vector<std::string> problems = applySettingsText(
      parseKeyValueText("Integer=s_a=5,s_junk=12x,s_empty=,=7,s_big=4294967296,\r\n"
                        "String=s_s='x',='lost',\r\n"
                        "Integer=s_d=4,\r\n"
                        "String=s_t='y',\r\n"),
      s_, SettingsSource::OwnFile, vars_);
  EXPECT_EQ(*vars_.findInt("s_a"), 5);
  EXPECT_EQ(*vars_.findInt("s_junk"), 3) << "a damaged value leaves the variable alone";
  EXPECT_EQ(*vars_.findInt("s_empty"), 8);
  EXPECT_EQ(vars_.findInt("s_big"), nullptr);
  EXPECT_EQ(*vars_.findInt("s_d"), 4) << "a repeated line does not hide the earlier one";
  EXPECT_EQ(*vars_.findString("s_s"), "x");
  EXPECT_EQ(*vars_.findString("s_t"), "y");
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "the Integer item \"s_junk=12x\" is damaged and was skipped",
                          "the Integer item \"s_empty=\" is damaged and was skipped",
                          "the Integer item \"=7\" is damaged and was skipped",
                          "the Integer item \"s_big=4294967296\" is damaged and was skipped",
                          "the String item \"='lost'\" is damaged and was skipped"}));
}

TEST_F(SettingsText, AnotherGamesFileBringsNoProtectionAndNoVariables) {
  std::string text = "TotalTime = 10\r\nBgmVolume = 12\r\n" + protectLine({1}) +
                     "\r\nInteger=s_a=1,\r\nString=s_b='x',\r\n";
  // OtherGame still reads the fields and the play time ("10" is hexadecimal, so 16), but keeps the
  // current protection flags and declares no variables.
  applySettingsText(parseKeyValueText(text), s_, SettingsSource::OtherGame, vars_);
  EXPECT_EQ(s_.BgmVolume, 12);
  EXPECT_EQ(s_.TotalTime, 16u);
  EXPECT_EQ(s_.saveProtect[1], 0);
  EXPECT_EQ(vars_.findInt("s_a"), nullptr);
  EXPECT_EQ(vars_.findString("s_b"), nullptr);
}

}  // namespace
}  // namespace tsumugi::settings
