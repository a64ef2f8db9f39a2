/*
 * Tests how a game's first start decides where saves go, and how later starts reuse that choice.
 * loadSetting asks confirm boxes, which answer() feeds from a comma-separated script and which
 * print "[Confirm]" to stderr. It records the choice as a marker, save.dat, in the game folder:
 * empty content means the game folder, other content means a per-brand folder under the XDG data
 * home. documentDir, saveDir, settingsPath and the log path all follow from that choice. Further
 * tests cover refused folders, the sanitising of folder names and the data-home rules.
 */
#include "settings/save_location.h"

#include <unistd.h>

#include "platform/text_edge.h"
#include "settings/game_settings.h"
#include "settings_fixture.h"

namespace tsumugi::settings {
namespace {

namespace fs = std::filesystem;

// One scripted first start: the answers fed in, the language flag passed to loadSetting, and what
// the start must leave behind.
struct QuestionCase {
  const char* name;
  const char* answers;
  int english;
  const char* marker;  // expected content of game/save.dat; null: no marker
  bool documents;      // saves under the data folder
  bool quit;
  int questions;  // boxes asked
};

// Lets each instance show its name in test output rather than a dump of the struct's bytes.
void PrintTo(const QuestionCase& c, std::ostream* os) {
  *os << c.name;
}

class FirstStart : public SettingsFixture, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(FirstStart, QuestionsDecideWhereSavesGo) {
  const QuestionCase& c = GetParam();
  answer(c.answers);
  ::testing::internal::CaptureStderr();
  loadSetting("Brand", "Game", c.english);
  std::string err = ::testing::internal::GetCapturedStderr();

  // Each box prints one "[Confirm]" tag, so counting the tags counts the boxes shown.
  size_t asked = 0;
  for (size_t at = err.find("[Confirm]"); at != std::string::npos;
       at = err.find("[Confirm]", at + 1)) {
    ++asked;
  }
  EXPECT_EQ(asked, static_cast<size_t>(c.questions)) << err;
  const char* firstQuestion = c.english ? "Are you sure to save the save data in the document?"
                                        : "是否要将存档保存在我的文档里吗";
  EXPECT_NE(err.find(firstQuestion), std::string::npos) << err;

  EXPECT_EQ(core::quitRequest, c.quit ? 1 : 0);
  if (c.marker == nullptr) {
    EXPECT_FALSE(fs::exists(game() / "save.dat"));
  } else {
    EXPECT_EQ(slurp(game() / "save.dat"), c.marker);
  }
  if (c.quit) {
    EXPECT_FALSE(settingsPathSet());
    // A cancelled start must leave no settings path, no data folder and no marker.
    EXPECT_FALSE(fs::exists(data())) << "a cancelled start creates nothing";
    EXPECT_TRUE(fs::is_empty(game()));
    return;
  }
  // A data-folder choice puts everything under data/Brand/Game; a game-folder choice leaves
  // documentDir empty and uses the game folder itself.
  fs::path base = c.documents ? data() / "Brand" / "Game" : game();
  EXPECT_EQ(documentDir(), c.documents ? base : fs::path());
  // The English interface keeps its saves in "saveE" and the native one in "save", under the same
  // base.
  EXPECT_EQ(saveDir(), base / (c.english ? "saveE" : "save"));
  EXPECT_EQ(settingsPath(), saveDir() / "settinC.dat");
  EXPECT_EQ(core::logPath(), base / "Information.txt");
  EXPECT_EQ(core::nativeLanguage, c.english ? 0 : 1);
  EXPECT_EQ(gameSettings().Interpolation, kFirstRunInterpolation);

  ASSERT_TRUE(writeSettings());
  EXPECT_TRUE(fs::is_regular_file(settingsPath()));
  // Choosing the game folder must not create the data folder, even when the settings are written.
  if (!c.documents) {
    EXPECT_FALSE(fs::exists(data()));
  }
}

// The second box confirms the first, and a "no" there goes back to the first box. So
// "yes,no,no,yes" takes four boxes and ends in the game folder. A cancel, or running out of
// answers, sets quitRequest after as many boxes as were answered plus one.
INSTANTIATE_TEST_SUITE_P(
    Paths, FirstStart,
    ::testing::Values(QuestionCase{"YesYes", "yes,yes", 0, "1", true, false, 2},
                      QuestionCase{"YesYesEnglish", "yes,yes", 1, "1", true, false, 2},
                      QuestionCase{"NoYes", "no,yes", 0, "", false, false, 2},
                      QuestionCase{"NoYesEnglish", "no,yes", 1, "", false, false, 2},
                      QuestionCase{"Cancel", "cancel", 0, nullptr, false, true, 1},
                      QuestionCase{"NoAnswersMeansCancel", "", 1, nullptr, false, true, 1},
                      QuestionCase{"YesNoAsksAgain", "yes,no,no,yes", 0, "", false, false, 4},
                      QuestionCase{"NoNoAsksAgain", "no,no,yes,yes", 0, "1", true, false, 4},
                      QuestionCase{"CancelAfterNo", "no,no,cancel", 0, nullptr, false, true, 3}));

struct MarkerCase {
  const char* name;
  const char* path;  // below the game folder
  const char* content;
  bool documents;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
  *os << c.name;
}

class LaterStart : public SettingsFixture, public ::testing::WithParamInterface<MarkerCase> {};

// With a marker present, no box is shown and its content alone picks the folder. Empty means the
// game folder; anything else, "0" included, means the data folder. A marker inside the save folder
// counts as well.
TEST_P(LaterStart, TheMarkerAnswersWithoutAsking) {
  const MarkerCase& c = GetParam();
  spit(game() / c.path, c.content);
  ::testing::internal::CaptureStderr();
  loadSetting("Brand", "Game", 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("[Confirm]"), std::string::npos) << err;
  EXPECT_EQ(documentDir(), c.documents ? data() / "Brand" / "Game" : fs::path());
  EXPECT_EQ(slurp(game() / c.path), c.content) << "the marker is never rewritten";
}

INSTANTIATE_TEST_SUITE_P(
    Markers, LaterStart,
    ::testing::Values(MarkerCase{"Documents", "save.dat", "1", true},
                      MarkerCase{"GameFolder", "save.dat", "", false},
                      MarkerCase{"AnyContentMeansDocuments", "save.dat", "0", true},
                      MarkerCase{"InsideTheSaveFolder", "save/save.dat", "1", true},
                      MarkerCase{"EmptyInsideTheSaveFolder", "save/save.dat", "", false}));

// A marker in the native "save" folder is honoured although the English interface saves into
// "saveE".
TEST_F(SettingsFixture, TheMarkerInTheNativeSaveFolderCountsInEnglishToo) {
  spit(game() / "save" / "save.dat", "1");
  loadSetting("Brand", "Game", 1);
  EXPECT_EQ(core::quitRequest, 0);
  EXPECT_EQ(documentDir(), data() / "Brand" / "Game");
  EXPECT_EQ(saveDir(), documentDir() / "saveE");
}

// A directory named save.dat is not taken for a marker, so the boxes appear and the cancel ends
// the start.
TEST_F(SettingsFixture, AMarkerThatIsAFolderDoesNotCount) {
  fs::create_directories(game() / "save.dat");
  answer("cancel");
  loadSetting("Brand", "Game", 0);
  EXPECT_EQ(core::quitRequest, 1);
}

TEST_F(SettingsFixture, AGameFolderThatCannotBeWrittenIsRefused) {
  // Root writes through permissions, but nobody can create a file in /proc.
  fs::path folder = game();
  if (::geteuid() == 0) {
    folder = "/proc/self";
  } else {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  core::programFolder = folder;
  // "no,yes" picks the game folder, which is refused with its path. The boxes then come again, and
  // "yes,yes" picks the data folder, which is created.
  answer("no,yes,yes,yes");
  ::testing::internal::CaptureStderr();
  loadSetting("Brand", "Game", 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Error] The game folder cannot be written to"), std::string::npos) << err;
  EXPECT_NE(err.find(folder.string()), std::string::npos) << err;
  EXPECT_EQ(core::quitRequest, 0);
  EXPECT_EQ(documentDir(), data() / "Brand" / "Game") << "the question came again";
  EXPECT_TRUE(fs::is_directory(documentDir()));
}

// A data folder that cannot be made (a file stands where it should be) is refused with its
// path, on the first start and when an earlier start's marker chose it; the player then
// chooses again.
TEST_F(SettingsFixture, ADataFolderThatCannotBeMadeIsRefused) {
  struct Case {
    const char* marker;  // null: a first start
    const char* answers;
  };
  for (const Case& c : {Case{nullptr, "yes,yes,no,yes"}, Case{"1", "no,yes"}}) {
    // Each round starts from reset state, sets the program and log folders again and clears the
    // previous round's marker.
    resetLayers();
    core::programFolder = game();
    core::setLogFolder(game());
    fs::remove_all(game() / "save.dat");
    if (c.marker != nullptr) spit(game() / "save.dat", c.marker);
    // A regular file at data() makes data()/Brand/Game impossible to create.
    spit(data(), "not a folder");
    answer(c.answers);
    ::testing::internal::CaptureStderr();
    loadSetting("Brand", "Game", 1);
    std::string err = ::testing::internal::GetCapturedStderr();
    SCOPED_TRACE(c.answers);
    EXPECT_NE(err.find("[Error] The folder in the document cannot be created"), std::string::npos)
        << err;
    EXPECT_NE(err.find((data() / "Brand" / "Game").string()), std::string::npos) << err;
    EXPECT_EQ(core::quitRequest, 0);
    EXPECT_EQ(documentDir(), fs::path()) << "the second answer chose the game folder";
    // Falling back to the game folder rewrites the marker as empty, also in the round where it
    // held "1".
    EXPECT_EQ(slurp(game() / "save.dat"), "");
    EXPECT_TRUE(writeSettings());
  }
}

TEST_F(SettingsFixture, FolderNamesStayOneFolder) {
  struct Case {
    std::string engine;
    std::string folder;
  };
  for (const Case& c :
       {Case{"Brand", "Brand"}, Case{"", "_"}, Case{".", "_"}, Case{"..", "_"},
        Case{"../up", ".._up"}, Case{"a/b\\c", "a_b_c"}, Case{std::string("a\0b\n", 4), "a_b_"},
        Case{"...", "..."},
        Case{platform::engineText(u8"表"), reinterpret_cast<const char*>(u8"表")}}) {
    // "", "." and ".." become "_". Each slash, backslash and control byte becomes "_", so "../up"
    // stays one name, ".._up". "..." is kept as it is, and text converted by engineText comes back
    // as UTF-8.
    EXPECT_EQ(folderNameFrom(c.engine), c.folder) << c.engine;
  }
  // The brand and game names are each sanitised before being joined under the data home.
  EXPECT_EQ(documentsPath("..", "x/y"), data() / "_" / "x_y");
}

TEST_F(SettingsFixture, DataHomeFollowsXdgRules) {
  EXPECT_EQ(dataHome(), data());
  setenv("XDG_DATA_HOME", "relative/path", 1);
  // The fixture sets XDG_DATA_HOME to data(); a relative value is ignored like an unset one and
  // falls back to HOME/.local/share.
  EXPECT_EQ(dataHome(), fs::path(getenv("HOME")) / ".local/share") << "relative paths are ignored";
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(dataHome(), fs::path(getenv("HOME")) / ".local/share");
}

}  // namespace
}  // namespace tsumugi::settings
