/*
 * Tests the player preferences that belong to no single game. These are a ReduceMotion flag parsed
 * from key=value lines, its writer, and the loading and saving of that file under the XDG config
 * home. The fixture points XDG_CONFIG_HOME at a "config" folder beside its data folder, so each
 * path the code builds stays inside the test's own tree.
 */
#include "settings/player_preferences.h"

#include "settings_fixture.h"

namespace tsumugi::settings {
namespace {

namespace fs = std::filesystem;

class PlayerPreferencesTest : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    // Set after the base SetUp because config() is derived from the fixture's data() path; the
    // overwrite flag 1 replaces any value already in the environment.
    setenv("XDG_CONFIG_HOME", config().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    SettingsFixture::TearDown();
  }
  fs::path config() const { return data().parent_path() / "config"; }
};

TEST(PlayerPreferencesText, ReadsTheKnownKeyAndIgnoresTheRest) {
  struct Case {
    const char* text;
    bool reduceMotion;
  } cases[] = {
      {"", false},
      {"ReduceMotion=1\n", true},
      {"ReduceMotion = 1\r\n", true},
      {"ReduceMotion=1", true},  // no final line feed
      {"ReduceMotion=0\n", false},
      {"ReduceMotion=yes\n", false},
      {"ReduceMotion=1\nReduceMotion=0\n", false},  // the last line counts
      {"Other=1\nnonsense\n=\nReduceMotion=1\n", true},
  };
  // The cases give the parser's rules: spaces around '=' and a trailing CR are accepted, only the
  // value "1" turns the flag on ("yes" does not), unknown or malformed lines are skipped, and a
  // repeated key takes the last line.
  for (const Case& c : cases)
    EXPECT_EQ(parsePlayerPreferences(c.text).reduceMotion, c.reduceMotion) << c.text;
  for (bool on : {false, true}) {
    // Writing a value and parsing it back must give the same value, for both states.
    EXPECT_EQ(parsePlayerPreferences(playerPreferencesText({on})).reduceMotion, on);
  }
}

TEST_F(PlayerPreferencesTest, LiveInTheConfigFolderSharedByAllGames) {
  EXPECT_EQ(playerPreferencesPath(), config() / "tsumugi" / "preferences");
  EXPECT_FALSE(reduceMotion());
  loadPlayerPreferences();  // no file: the defaults
  EXPECT_FALSE(reduceMotion());

  ASSERT_TRUE(setReduceMotion(true));
  EXPECT_TRUE(reduceMotion());
  EXPECT_EQ(slurp(config() / "tsumugi" / "preferences"), "ReduceMotion=1\n");
  EXPECT_TRUE(fs::is_empty(game())) << "nothing goes into the game's folder";

  // Clearing only the in-memory value and then loading shows that the setting came back from the
  // file.
  resetPlayerPreferences();
  EXPECT_FALSE(reduceMotion());
  loadPlayerPreferences();
  EXPECT_TRUE(reduceMotion());
}

TEST_F(PlayerPreferencesTest, ConfigHomeFallsBackToHome) {
  setenv("XDG_CONFIG_HOME", "relative/path", 1);
  // A relative XDG_CONFIG_HOME is ignored like an unset one; both fall back to the fixture's home
  // folder plus ".config".
  EXPECT_EQ(configHome(), data().parent_path() / "home" / ".config");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(configHome(), data().parent_path() / "home" / ".config");
}

TEST_F(PlayerPreferencesTest, AFailedWriteKeepsTheChoiceForThisRun) {
  fs::create_directories(config());
  { std::ofstream(config() / "tsumugi") << "a file where the folder should be"; }
  ::testing::internal::CaptureStderr();
  // A regular file named "tsumugi" blocks the folder, so the write fails. The setter returns false
  // and prints the error, yet the new value stays on for the rest of the run.
  EXPECT_FALSE(setReduceMotion(true));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot be written"), std::string::npos) << err;
  EXPECT_TRUE(reduceMotion());
}

}  // namespace
}  // namespace tsumugi::settings
