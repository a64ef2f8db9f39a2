// Script archives written by the archive writer and by tsumugi-tool, read back by the loader the
// way start-up reads them.
#include <gtest/gtest.h>

#include <fstream>

#include "core/errors.h"
#include "core/process_state.h"
#include "e2e/e2e_support.h"
#include "platform/message_box.h"
#include "platform/text_edge.h"
#include "resources/archive_format.h"
#include "resources/archive_writer.h"
#include "resources/hashes.h"
#include "script/script_files.h"
#include "script/user_commands.h"

namespace tsumugi::script {
namespace {

namespace fs = std::filesystem;
using e2e::RunResult;
using e2e::ScratchDir;

// The name is the member path inside the archive; the text is stored as its bytes.
struct Script {
  std::string name;
  std::string text;
};

// Every member is packed and keyed with scriptTitleKeyFor(title), so a loader set to another title
// cannot inflate it. If the build fails, the failure is recorded and an empty vector is returned
// so the test can go on.
std::vector<uint8_t> archiveBytes(const std::vector<Script>& scripts, std::string_view title,
                                  ArchiveLayout layout = ArchiveLayout::Legacy) {
  std::vector<ArchiveMember> members;
  for (const Script& s : scripts) {
    ArchiveMember m{s.name, std::vector<uint8_t>(s.text.begin(), s.text.end()), EntryMode::Packed};
    m.extraWordKey = scriptTitleKeyFor(title);
    members.push_back(std::move(m));
  }
  auto bytes = buildArchive(members, layout);
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return bytes.ok() ? *bytes : std::vector<uint8_t>{};
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Overwrites fields of the first index entry of a legacy archive (see archive_format.h).
void patchFirstEntry(std::vector<uint8_t>& archive, uint8_t flags, uint32_t unpackedSize) {
  const size_t at = 4;
  uint32_t hashLow = 0;
  // The entry's first four bytes, read little-endian, mask the fields patched below.
  for (int i = 0; i < 4; ++i) hashLow |= uint32_t{archive[at + i]} << (8 * i);
  // The flag byte is stored XORed with the low byte of that word. For example, with a low byte of
  // 0x44, flags 1 are stored as 0x45.
  archive[at + 8] = static_cast<uint8_t>(flags ^ (hashLow & 0xFF));
  // The unpacked size is XORed with the whole word and written little-endian starting 17 bytes
  // into the entry.
  const uint32_t stored = unpackedSize ^ hashLow;
  for (int i = 0; i < 4; ++i) archive[at + 17 + i] = static_cast<uint8_t>(stored >> (8 * i));
}

std::string firstToken(const ScriptLines& lines, size_t i) {
  return i < lines.size() && !lines[i].empty() ? lines[i].front() : "<none>";
}

class ScriptArchiveTest : public ::testing::Test {
 protected:
  // Script files and user commands are global state, so they are reset on both sides of each test.
  // Load errors are collected in errors_ instead of being shown.
  void SetUp() override {
    resetScriptFiles();
    resetUserCommands();
    core::programFolder = game_.path();
    core::gameTitle = "Title";
    setScriptErrorReporter([this](const ScriptLoadError& e) { errors_.push_back(e); });
  }
  void TearDown() override {
    resetScriptFiles();
    resetUserCommands();
    core::programFolder.clear();
    core::gameTitle.clear();
  }

  // The default title matches the fixture's core::gameTitle, so archives written without a title
  // load.
  void write(const std::string& archive, const std::vector<Script>& scripts,
             ArchiveLayout layout = ArchiveLayout::Legacy, std::string_view title = "Title") {
    writeBytes(game_ / archive, archiveBytes(scripts, title, layout));
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : errors_) out.push_back(e.message);
    return out;
  }

  ScratchDir game_;
  std::vector<ScriptLoadError> errors_;
};

const ScriptKey kStart = scriptKeyOf("script/0.txt");

TEST_F(ScriptArchiveTest, EachLanguageReadsItsOwnArchives) {
  write("scripC.dat", {{"script/0.txt", "*start\n(native)\n"}});
  write("script3.dat", {{"script/c3.txt", "*native3\n"}}, ArchiveLayout::Acv1);
  write("scriptE.dat", {{"script/0.txt", "*start\n(english)\n\n*englishOnly\n"}});
  write("scriptE3.dat", {{"script/e3.txt", "*english3\n"}});

  // false selects the native archives (scripC, script3) and true the English ones (scriptE,
  // scriptE3). Each load hides the other side's labels, and the Acv1 layout loads alongside
  // Legacy.
  ASSERT_TRUE(loadScripts(false));
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(scriptArchivesPresent());
  EXPECT_EQ(scriptTitleKey(), scriptTitleKeyFor("Title"));
  EXPECT_NE(findLabel(crc32_hash("native3")), nullptr);
  EXPECT_EQ(findLabel(crc32_hash("englishOnly")), nullptr);
  EXPECT_EQ(findLabel(crc32_hash("english3")), nullptr);
  ScriptLines lines;
  ASSERT_TRUE(readScript(kStart, lines));
  EXPECT_EQ(firstToken(lines, 1), "(native)");
  // After a read, the current command name is the script's key text, which is what error reports
  // show.
  EXPECT_EQ(core::currentCommandName(), scriptKeyText(kStart));

  ASSERT_TRUE(loadScripts(true));
  EXPECT_EQ(findLabel(crc32_hash("native3")), nullptr);
  EXPECT_NE(findLabel(crc32_hash("englishOnly")), nullptr);
  EXPECT_NE(findLabel(crc32_hash("english3")), nullptr);
  ASSERT_TRUE(readScript(kStart, lines));
  EXPECT_EQ(firstToken(lines, 1), "(english)");
  // One read mark for the single text line "(english)".
  EXPECT_EQ(readMarkCount(kStart), 1u);
}

TEST_F(ScriptArchiveTest, LaterArchivesReplaceScriptsAndWinDuplicateLabels) {
  write("scripC.dat", {{"script/0.txt", "*start\n*old\n"},
                       {"script/a.txt", "*dup\n*fromA\n"},
                       {"script/b.txt", "\n*dup\n"}});
  write("script2.dat", {{"script/0.txt", "*start\n\n*new\n"}}, ArchiveLayout::Acv1);
  write("script5.dat", {{"script/c.txt", "\n\n\n*fromA\n"}});

  // Archives load as scripC, script2, script5. The four listed scripts are 0, a, b and c, and the
  // replacement 0.txt comes from script2.
  ASSERT_TRUE(loadScripts(false));
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(listedScripts().size(), 4u);
  // The replaced text of script/0.txt leaves no label behind.
  EXPECT_EQ(findLabel(crc32_hash("old")), nullptr);
  ASSERT_NE(findLabel(crc32_hash("new")), nullptr);
  // Line numbers are zero-based: "*start", an empty line, then "*new" at 2.
  EXPECT_EQ(findLabel(crc32_hash("new"))->line, 2);
  ScriptLines lines;
  ASSERT_TRUE(readScript(kStart, lines));
  EXPECT_EQ(firstToken(lines, 2), "*new");
  // Within an archive the later script wins; across archives the later archive.
  EXPECT_EQ(findLabel(crc32_hash("dup"))->scriptKey, scriptKeyOf("script/b.txt"));
  // "*fromA" is at index 3 in c.txt, after three empty lines.
  EXPECT_EQ(findLabel(crc32_hash("fromA"))->scriptKey, scriptKeyOf("script/c.txt"));
  EXPECT_EQ(findLabel(crc32_hash("fromA"))->line, 3);
  for (ScriptKey key : listedScripts()) {
    ASSERT_NE(scriptDisplayName(key), nullptr);
    EXPECT_EQ(*scriptDisplayName(key), scriptKeyText(key));
  }
}

TEST_F(ScriptArchiveTest, UnreadableScriptsAreReportedAndFailTheLoad) {
  const ScriptKey keyA = scriptKeyOf("script/a.txt");
  // Both messages follow the key text, as the checks below build them.
  const std::string hashMessage = platform::engineText(u8": スクリプトファイルハッシュが不正です");
  const std::string readMessage = platform::engineText(u8": スクリプトの読み込みに失敗しました");

  // No archive at all: loading succeeds with nothing, and every read names the key.
  ASSERT_TRUE(loadScripts(false));
  EXPECT_FALSE(scriptArchivesPresent());
  ScriptLines lines;
  EXPECT_FALSE(readScript(kStart, lines));
  EXPECT_EQ(messages(), std::vector<std::string>{scriptKeyText(kStart) + hashMessage});

  // Made for another title: nothing inflates; loading stops at the first script unless told to
  // go on.
  write("scripC.dat", {{"script/0.txt", "*start\n"}, {"script/a.txt", "*a\n"}},
        ArchiveLayout::Legacy, "Other");
  errors_.clear();
  EXPECT_FALSE(loadScripts(false));
  EXPECT_EQ(messages(), std::vector<std::string>{scriptKeyText(kStart) + readMessage});
  errors_.clear();
  EXPECT_FALSE(loadScripts(false, /*keepGoing=*/true));
  EXPECT_EQ(messages(), (std::vector<std::string>{scriptKeyText(kStart) + readMessage,
                                                  scriptKeyText(keyA) + readMessage}));
  EXPECT_EQ(findReadMarks(kStart), nullptr);

  // A damaged stream.
  std::vector<uint8_t> bytes = archiveBytes({{"script/0.txt", "*start\nprint 1\n"}}, "Title");
  // Flipping one byte near the end damages the packed stream, so the read fails.
  bytes[bytes.size() - 3] ^= 0x55;
  writeBytes(game_ / "scripC.dat", bytes);
  errors_.clear();
  EXPECT_FALSE(loadScripts(false));
  EXPECT_EQ(messages(), std::vector<std::string>{scriptKeyText(kStart) + readMessage});

  // Sizes no stream of the stored size can inflate to are refused when the archive is indexed,
  // before anything is allocated, whatever the (possibly damaged) flag byte says: every script
  // payload is packed.
  for (uint8_t flags : {uint8_t{0}, uint8_t{1}, kFlagPacked}) {
    // 200 << 20 is 209715200, and 0xFFFFFFF0 is close to the top of the range. Each of the three
    // flag values gets one index-time report, and the entry is dropped, so loadScripts still
    // returns true while kStart is not listed.
    for (uint32_t size : {200u << 20, 0xFFFFFFF0u}) {
      bytes = archiveBytes({{"script/0.txt", "*start\n"}}, "Title");
      patchFirstEntry(bytes, flags, size);
      writeBytes(game_ / "scripC.dat", bytes);
      errors_.clear();
      EXPECT_TRUE(loadScripts(false));
      EXPECT_FALSE(scriptListed(kStart)) << int{flags} << " " << size;
      ASSERT_EQ(errors_.size(), 1u);
      EXPECT_NE(errors_[0].message.find("scripC.dat is damaged: 1 entry declares an unpacked size "
                                        "its stored bytes cannot inflate to"),
                std::string::npos)
          << errors_[0].message;
    }
  }

  // An unpacked size smaller than the text: the stream does not fit.
  bytes = archiveBytes({{"script/0.txt", "*start\nprint 1\n"}}, "Title");
  // The text is 7 + 8 = 15 bytes, so a declared size of 4 is too small and the read fails.
  patchFirstEntry(bytes, kFlagPacked, 4);
  writeBytes(game_ / "scripC.dat", bytes);
  errors_.clear();
  EXPECT_FALSE(loadScripts(false));
  EXPECT_EQ(messages(), std::vector<std::string>{scriptKeyText(kStart) + readMessage});
}

TEST_F(ScriptArchiveTest, AnArchiveThatCannotBeIndexedIsReportedAndSkipped) {
  // A folder named scripC.dat cannot be read as an archive and is reported.
  fs::create_directories(game_ / "scripC.dat");
  std::vector<uint8_t> bytes = archiveBytes({{"script/0.txt", "*start\n"}}, "Title");
  // The count byte 1 becomes 1 ^ 1 ^ 2 = 2.
  bytes[0] ^= 1 ^ 2;  // the index claims two entries; the file has room for one
  writeBytes(game_ / "script1.dat", bytes);
  ASSERT_TRUE(loadScripts(false));
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_NE(errors_[0].message.find("scripC.dat"), std::string::npos) << errors_[0].message;
  EXPECT_NE(errors_[1].message.find("script1.dat is damaged"), std::string::npos)
      << errors_[1].message;
  EXPECT_NE(findLabel(crc32_hash("start")), nullptr);
}

TEST_F(ScriptArchiveTest, WithoutAReporterFailuresGoToTheErrorBoxAndTheLog) {
  setScriptErrorReporter(nullptr);
  core::resetErrors();
  platform::setHeadlessBoxes(true);
  core::setLogFolder(game_.path());
  write("scripC.dat", {{"script/0.txt", "*start\n\n*a-b\n"}});
  EXPECT_FALSE(loadScripts(false));
  EXPECT_EQ(e2e::readText(game_ / "Information.txt"),
            platform::engineToUtf8("[" + scriptKeyText(kStart) + "][3] *a-b" +
                                   platform::engineText(u8" ※ラベル名が不正です")) +
                "\n");
  platform::setHeadlessBoxes(false);
  core::resetErrors();
}

// The built tool, as an author runs it.
class ScriptToolTest : public ScriptArchiveTest {
 protected:
  // Runs the built tool binary and returns its exit code, stdout and stderr.
  RunResult tool(std::vector<std::string> args) { return e2e::runProgram(e2e::toolBinary(), args); }

  void writeSource(const std::string& name, const std::string& text) {
    e2e::writeText(source_ / name, text);
  }

  ScratchDir source_;
};

TEST_F(ScriptToolTest, PackedScriptsLoadInBothLanguagesAndUnpackToTheirSource) {
  writeSource("script/0.txt", "*start\nprint 1\n\n(text)\n");
  writeSource("script/sub/deep.txt", "*deep\n");
  writeSource("notes.md", "not a script\n");
  // UTF-8 source converted to code page 932 by --encoding utf8.
  ScratchDir englishSource;
  e2e::writeText(englishSource / "script" / "0.txt", "*start\n\xE3\x81\x82\n");

  // notes.md sits in the source tree, yet only two scripts are listed, so only files under script/
  // are packed.
  RunResult native = tool(
      {"pack-scripts", "--title", "Title", "-o", game_.path().string(), source_.path().string()});
  ASSERT_EQ(native.exitCode, 0) << native.err;
  RunResult english =
      tool({"pack-scripts", "--title", "Title", "--english", "--layout", "acv1", "--encoding",
            "utf8", "-o", game_.path().string(), englishSource.path().string()});
  ASSERT_EQ(english.exitCode, 0) << english.err;

  ASSERT_TRUE(loadScripts(false));
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(listedScripts().size(), 2u);
  ASSERT_NE(findLabel(crc32_hash("deep")), nullptr);
  EXPECT_EQ(findLabel(crc32_hash("deep"))->scriptKey, scriptKeyOf("script/sub/deep.txt"));
  EXPECT_NE(findReadMark(kStart, 3), nullptr);

  ASSERT_TRUE(loadScripts(true));
  ScriptLines lines;
  ASSERT_TRUE(readScript(kStart, lines));
  EXPECT_EQ(firstToken(lines, 1), "\x82\xA0");
  EXPECT_EQ(findLabel(crc32_hash("deep")), nullptr);

  // The names file gives the tool the path for deep.txt. The unpacked 0.txt must match its source
  // byte for byte.
  e2e::writeText(source_ / "names.txt", "script/sub/deep.txt\n");
  ScratchDir out;
  RunResult unpacked =
      tool({"unpack-scripts", "--title", "Title", (game_ / "scripC.dat").string(), "-o",
            out.path().string(), "--names", (source_ / "names.txt").string()});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  EXPECT_EQ(e2e::readText(out / "script/0.txt"), e2e::readText(source_ / "script/0.txt"));
  EXPECT_EQ(e2e::readText(out / "script/sub/deep.txt"), "*deep\n");

  // Unpacking with the wrong title fails with exit code 1.
  RunResult wrongTitle = tool({"unpack-scripts", "--title", "Other",
                               (game_ / "scripC.dat").string(), "-o", out.path().string()});
  EXPECT_EQ(wrongTitle.exitCode, 1);
}

TEST_F(ScriptToolTest, CheckScriptsReportsErrorsWithFileAndLine) {
  // Tool messages number lines from 1. The label after text is at 3, and "*dup" is defined at
  // 0.txt:5 and again at x.txt:2. Warnings alone leave the exit code at 0.
  writeSource("script/0.txt", "*start\n(text)\n*inText\n\n*dup\n");
  writeSource("script/x.txt", "\n*dup\n");
  ASSERT_EQ(tool({"pack-scripts", "--title", "Title", "-o", game_.path().string(),
                  source_.path().string()})
                .exitCode,
            0);
  e2e::writeText(source_ / "names.txt", "script/x.txt\n");
  const std::string names = (source_ / "names.txt").string();

  RunResult good =
      tool({"check-scripts", "--title", "Title", "--names", names, game_.path().string()});
  EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
  EXPECT_NE(good.out.find("script/0.txt:3: warning: this label line follows text"),
            std::string::npos)
      << good.out;
  EXPECT_NE(good.out.find("script/0.txt:5: warning: label *dup is defined again at "
                          "script/x.txt:2"),
            std::string::npos)
      << good.out;
  EXPECT_NE(good.out.find("0 errors, 2 warnings"), std::string::npos) << good.out;

  RunResult wrongTitle = tool({"check-scripts", "--title", "Other", game_.path().string()});
  EXPECT_EQ(wrongTitle.exitCode, 1);
  EXPECT_NE(wrongTitle.out.find("script/0.txt: error: "), std::string::npos) << wrongTitle.out;

  // After repacking with an invalid label, the error carries both the file line and the engine's
  // "[key][2]" form, and the exit code is 1.
  writeSource("script/x.txt", "\n*a-b\n");
  ASSERT_EQ(tool({"pack-scripts", "--title", "Title", "-o", game_.path().string(),
                  source_.path().string()})
                .exitCode,
            0);
  RunResult bad =
      tool({"check-scripts", "--title", "Title", "--names", names, game_.path().string()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.out.find("script/x.txt:2: error: [" + scriptKeyText(scriptKeyOf("script/x.txt")) +
                         "][2] *a-b"),
            std::string::npos)
      << bad.out;

  // No English archive was packed, so checking with --english fails.
  RunResult english =
      tool({"check-scripts", "--title", "Title", "--english", game_.path().string()});
  EXPECT_EQ(english.exitCode, 1);
  EXPECT_NE(english.out.find("no script archive"), std::string::npos) << english.out;
}

}  // namespace
}  // namespace tsumugi::script
