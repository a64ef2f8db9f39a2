// The archive tool end to end: what it packs, the engine's loader reads back byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include "e2e/e2e_support.h"
#include "resources/archive_writer.h"

namespace tsumugi::e2e {
namespace {

namespace fs = std::filesystem;

// Draws n bytes from an mt19937 seeded with `seed`, keeping the low byte of each 32-bit draw. The
// same seed always gives the same bytes, so a failure repeats from run to run. The output spans
// the whole byte range, including zeros and high bytes, so a byte-exact round trip is really
// tested.
std::string noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Repeats one sentence until at least n characters exist, then cuts to exactly n, so a size such
// as 77 ends mid-sentence. This gives the packer repetitive text to set beside the noise.
std::string prose(size_t n) {
  std::string s;
  while (s.size() < n) s += "It was a dark and stormy night; the rain fell in torrents. ";
  s.resize(n);
  return s;
}

// Runs the archive tool with no extra environment; each test reads exitCode, out and err from the
// result.
RunResult tool(const std::vector<std::string>& args) {
  return runProgram(toolBinary(), args);
}

// A source folder with text, media-like noise, a nested folder and a Japanese file name.
struct SourceTree {
  // Writes every entry of `files` under root, with the stored name as the relative path. The list
  // mixes nested folders, a UTF-8 name and a zero-length file.
  explicit SourceTree(const fs::path& root) : root(root) {
    files = {{"script/0.txt", prose(3000)},
             {"image/bg.png", noise(4000, 1)},
             {"se/a.ogg", noise(123, 2)},
             {"\xE7\x94\xBB\xE5\x83\x8F/\xE3\x81\x82.txt", prose(77)},  // 画像/あ.txt
             {"empty.dat", ""}};
    for (const auto& [name, bytes] : files) writeText(root / name, bytes);
  }
  fs::path root;
  // Kept after writing so that tests can compare what the tool reads back with these exact bytes.
  std::vector<std::pair<std::string, std::string>> files;
};

// Two layouts by four modes make eight archives, each in a folder of its own so that no other arc
// file can shadow it. All five source files are read back from each, which is forty byte-for-byte
// comparisons.
TEST(Tool, PackThenCatGivesBackEveryFileInEveryModeAndLayout) {
  ScratchDir dir;
  SourceTree src(dir / "src");
  for (const char* layout : {"legacy", "acv1"}) {
    for (const char* mode : {"auto", "packed", "plain", "scrambled"}) {
      fs::path game = dir / (std::string("game_") + layout + "_" + mode);
      fs::create_directories(game);
      // ASSERT ends the test at the first packing failure, since reading from a missing archive
      // would only add noise.
      RunResult packed = tool({"pack", "--layout", layout, "--mode", mode, "-o",
                               (game / "arc0.dat").string(), src.root.string()});
      ASSERT_EQ(packed.exitCode, 0) << packed.err;
      for (const auto& [name, bytes] : src.files) {
        RunResult cat = tool({"cat", game.string(), name});
        EXPECT_EQ(cat.exitCode, 0) << layout << " " << mode << " " << name << cat.err;
        EXPECT_EQ(cat.out, bytes) << layout << " " << mode << " " << name;
      }
    }
  }
}

// x.txt exists three times: in arc0, in arc3 and loose in the game folder. Only the arc3 copy may
// win. Names held by a single source must still be found.
TEST(Tool, LaterArchivesShadowEarlierOnesAndLooseFiles) {
  ScratchDir dir;
  writeText(dir / "a/x.txt", "from arc0");
  writeText(dir / "b/x.txt", "from arc3");
  writeText(dir / "a/only0.txt", "only in arc0");
  fs::path game = dir / "game";
  writeText(game / "x.txt", "loose x");
  writeText(game / "loose.txt", "loose only");
  ASSERT_EQ(tool({"pack", "-o", (game / "arc0.dat").string(), (dir / "a").string()}).exitCode, 0);
  ASSERT_EQ(
      tool({"pack", "--layout=acv1", "-o", (game / "arc3.dat").string(), (dir / "b").string()})
          .exitCode,
      0);
  EXPECT_EQ(tool({"cat", game.string(), "x.txt"}).out, "from arc3");
  EXPECT_EQ(tool({"cat", game.string(), "only0.txt"}).out, "only in arc0");
  EXPECT_EQ(tool({"cat", game.string(), "loose.txt"}).out, "loose only");
  // The name differs from x.txt only in case, so finding it would mean the lookup folds case.
  RunResult missing = tool({"cat", game.string(), "X.txt"});  // names are exact bytes
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("X.txt"), std::string::npos);
}

// The names file lists every packed name plus one that is absent. The absent one must neither be
// counted nor be extracted.
TEST(Tool, ListAndExtractUseANamesFile) {
  ScratchDir dir;
  SourceTree src(dir / "src");
  fs::path archive = dir / "arc0.dat";
  ASSERT_EQ(
      tool({"pack", "--mode", "scrambled", "-o", archive.string(), src.root.string()}).exitCode, 0);
  std::string names;
  for (const auto& [name, bytes] : src.files) names += name + "\n";
  names += "not/in/archive.txt\n";
  writeText(dir / "names.txt", names);

  RunResult listed = tool({"list", archive.string(), "--names", (dir / "names.txt").string()});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  // Five entries, one for each SourceTree file; the unknown name adds none.
  EXPECT_NE(listed.out.find("5 entries"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("scrambled"), std::string::npos);
  for (const auto& [name, bytes] : src.files) {
    EXPECT_NE(listed.out.find(name), std::string::npos) << name;
  }
  RunResult anonymous = tool({"list", archive.string()});
  EXPECT_NE(anonymous.out.find("~"), std::string::npos);  // plain offsets need the name

  fs::path out = dir / "out";
  RunResult extracted = tool(
      {"extract", archive.string(), "--names", (dir / "names.txt").string(), "-o", out.string()});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  for (const auto& [name, bytes] : src.files) EXPECT_EQ(readText(out / name), bytes) << name;
  // No folder for the absent name was created under out.
  EXPECT_FALSE(fs::exists(out / "not"));

  // An archive written by someone else may hold a name that climbs out of the target folder.
  const std::vector<ArchiveMember> evil = {{"../evil.txt", {'x'}, EntryMode::Plain}};
  // The archive is built in memory so that it can hold a name the pack command would never
  // produce; the result is checked before it is dereferenced.
  auto bytes = buildArchive(evil, ArchiveLayout::Legacy);
  ASSERT_TRUE(bytes);
  writeText(dir / "evil.dat", std::string(bytes->begin(), bytes->end()));
  writeText(dir / "evil_names.txt", "../evil.txt\n");
  RunResult refused = tool({"extract", (dir / "evil.dat").string(), "--names",
                            (dir / "evil_names.txt").string(), "-o", (dir / "o2").string()});
  // Extraction fails with exit code 1, and nothing lands beside the target folder.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("refusing the name ../evil.txt"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
}

// Each hash prints as fixed-width upper-case hex with a line feed; crc64 of the empty text prints
// sixteen zeros.
TEST(Tool, HashPrintsTheEngineHashes) {
  RunResult crc32 = tool({"hash", "crc32", "123456789"});
  EXPECT_EQ(crc32.exitCode, 0);
  EXPECT_EQ(crc32.out, "CBF43926\n");
  EXPECT_EQ(tool({"hash", "crc64", "123456789"}).out, "62EC59E3F1A4F00A\n");
  EXPECT_EQ(tool({"hash", "crc64", ""}).out, "0000000000000000\n");
}

// The fields of a `commands` line: columns are separated by two or more blanks.
std::vector<std::string> columns(std::string_view line) {
  std::vector<std::string> out;
  // Splits at each run of two or more spaces, so single spaces stay inside a field. For example,
  // "len  strings  out int, text  own" gives the fields len, strings, "out int, text" and own.
  size_t i = 0;
  while (i < line.size()) {
    size_t end = line.find("  ", i);
    if (end == std::string_view::npos) end = line.size();
    out.emplace_back(line.substr(i, end - i));
    // Jumps past the whole blank run to the next field. If only spaces remain, the loop stops, so
    // trailing blanks never add an empty field.
    i = line.find_first_not_of(' ', end);
    if (i == std::string_view::npos) break;
  }
  return out;
}

TEST(Tool, CommandsListsEveryRowWithFamilySignatureLanguagesAndMark) {
  RunResult r = tool({"commands"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::vector<std::vector<std::string>>> rows;
  size_t lines = 0;
  // Every line, the last one included, must end with a line feed, or the ASSERT stops the parse.
  for (size_t at = 0; at < r.out.size();) {
    size_t end = r.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
    std::vector<std::string> fields = columns(std::string_view(r.out).substr(at, end - at));
    // The four required fields are name, family, signature and languages; a fifth, such as "no
    // effect yet", is an optional mark.
    ASSERT_GE(fields.size(), 4u) << r.out.substr(at, end - at);
    rows[fields[0]].push_back(fields);
    ++lines;
    at = end + 1;
  }
  EXPECT_GT(lines, 150u);
  using Fields = std::vector<std::string>;
  const std::pair<const char*, Fields> expected[] = {
      {"getWeek", {"getWeek", "local-time", "int, int, int, out int", "own lua squirrel"}},
      {"print", {"print", "console", "value...", "own lua squirrel"}},
      {"setMessSpeed", {"setMessSpeed", "message-window", "int, [int]", "own lua squirrel"}},
      {"setVoiceWait",
       {"setVoiceWait", "sound-settings", "int", "own lua squirrel", "no effect yet"}},
      {"sd",
       {"sd", "sound", "int, text, int, int, int, int, int, int, [out int]", "own lua squirrel"}},
      {"len", {"len", "strings", "out int, text", "own"}},
      {"split", {"split", "strings", "text, text, out list...", "own lua squirrel"}},
      {"goto", {"goto", "control", "label", "own"}},
      {"next", {"next", "control", "-", "own"}},
      {"execLua", {"execLua", "lua", "text, out value, [text], [int]", "lua squirrel"}},
  };
  // Each sampled name must have exactly one row, and that row must match in every field, the mark
  // included.
  for (const auto& [name, fields] : expected) {
    ASSERT_EQ(rows[name].size(), 1u) << name;
    EXPECT_EQ(rows[name][0], fields) << name;
  }
  // One name, one form per language: the own language's file list and the foreign one.
  ASSERT_EQ(rows["getFileList"].size(), 2u);
  // The own-language form comes first, then the form for the foreign languages.
  EXPECT_EQ(rows["getFileList"][0][3], "own");
  EXPECT_EQ(rows["getFileList"][1][3], "lua squirrel");
  // Apart from getFileList, a name on two rows fails here.
  for (const auto& [name, forms] : rows) {
    if (name != "getFileList") {
      EXPECT_EQ(forms.size(), 1u) << name << " is listed twice";
    }
  }
  // An extra argument is a usage error, exit code 2, rather than a lookup of that command.
  RunResult extra = tool({"commands", "sd"});
  EXPECT_EQ(extra.exitCode, 2);
  EXPECT_NE(extra.err.find("expected no arguments"), std::string::npos) << extra.err;
}

// getline drops each line feed, and a final line feed adds no empty last line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every row's place is a line of the source tree that names the command, so a reader goes from
// a name to the row that binds it in one step; the rows are those of the plain list, in order.
TEST(Tool, CommandsWhereNamesTheLineOfEachRow) {
  const std::vector<std::string> listed = linesOf(tool({"commands"}).out);
  RunResult r = tool({"commands", "--where"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> places = linesOf(r.out);
  // The two listings must match row for row, so row i of the places belongs to row i of the plain
  // list.
  ASSERT_EQ(places.size(), listed.size());
  std::map<std::string, std::vector<std::string>> sources;
  for (size_t row = 0; row < places.size(); ++row) {
    const std::vector<std::string> fields = columns(places[row]);
    ASSERT_EQ(fields.size(), 2u) << places[row];
    EXPECT_EQ(fields[0], columns(listed[row])[0]);
    // The colon is searched for from the right, so a colon inside the file path cannot split the
    // place wrongly.
    const size_t colon = fields[1].rfind(':');
    ASSERT_NE(colon, std::string::npos) << places[row];
    const std::string file = fields[1].substr(0, colon);
    ASSERT_TRUE(file.starts_with("src/")) << places[row];
    // Each source file is read only once, however many rows point into it.
    if (!sources.contains(file)) {
      sources[file] = linesOf(readText(fs::path(TSUMUGI_SOURCE_DIR) / file));
    }
    const std::vector<std::string>& source = sources[file];
    const size_t number = std::stoul(fields[1].substr(colon + 1));
    ASSERT_TRUE(number >= 1 && number <= source.size()) << places[row];
    // The line must hold the command name in double quotes, as a string literal that binds it.
    EXPECT_NE(source[number - 1].find('"' + fields[0] + '"'), std::string::npos)
        << places[row] << ": " << source[number - 1];
  }
}

// Every command answers --help with exit code 0 and its own usage line.
TEST(Tool, EveryCommandHasHelpAndRejectsBadInput) {
  ScratchDir dir;
  writeText(dir / "junk.dat", "xy");
  const std::string junk = (dir / "junk.dat").string();
  for (const char* command : {"pack", "list", "extract", "cat", "hash", "commands"}) {
    RunResult help = tool({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_TRUE(help.out.starts_with(std::string("Usage: tsumugi-tool ") + command)) << command;
  }
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // Exit code 2 marks bad usage, meaning unknown commands, options, modes or layouts and missing
  // arguments; exit code 1 marks a failure met at run time, such as a missing path, a file too
  // short to be an archive (junk.dat holds two bytes) or text the hash cannot encode.
  const Case cases[] = {
      {{}, 2, "Usage: tsumugi-tool COMMAND"},
      {{"frob"}, 2, "unknown command \"frob\""},
      {{"pack", dir.path().string()}, 2, "no archive given"},
      {{"pack", "--mode", "zip", "-o", "x.dat", "."}, 2, "unknown mode \"zip\""},
      {{"pack", "--layout", "v2", "-o", "x.dat", "."}, 2, "unknown layout \"v2\""},
      {{"pack", "-o", "x.dat", "/nonexistent/src"}, 1, "is not a folder"},
      {{"pack", "--bogus", "-o", "x.dat", "."}, 2, "unknown option --bogus"},
      {{"list"}, 2, "expected one ARCHIVE"},
      {{"list", "/nonexistent.dat"}, 1, "cannot open"},
      {{"list", junk}, 1, "too short to be an archive"},
      {{"list", junk, "--names", "/nonexistent.txt"}, 1, "/nonexistent.txt"},
      {{"extract", junk, "-o", "x"}, 2, "no names file given"},
      {{"cat", dir.path().string()}, 2, "expected GAME_DIR and NAME"},
      {{"cat", "/nonexistent/game", "a"}, 1, "is not a folder"},
      {{"cat", dir.path().string(), "missing.png"}, 1, "missing.png"},
      {{"hash", "md5", "x"}, 2, "unknown hash \"md5\""},
      {{"hash", "crc32"}, 2, "expected crc32|crc64 and one TEXT"},
      {{"hash", "crc32", "\xF0\x9F\x98\x80"}, 1, "code page 932 lacks"},
  };
  for (const Case& c : cases) {
    RunResult r = tool(c.args);
    std::string shown;
    // The arguments are joined only to label a failure message.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << r.err;
  }
}

TEST(Tool, TheEngineReportsADamagedArchiveAtStartUp) {
  ScratchDir dir;
  writeText(dir / "src/a.txt", prose(1000));
  fs::path game = dir / "game";
  fs::create_directories(game);
  ASSERT_EQ(tool({"pack", "-o", (game / "arc0.dat").string(), (dir / "src").string()}).exitCode, 0);
  // Cutting the archive to 30 bytes leaves a file that still exists but whose contents cannot be
  // read back.
  fs::resize_file(game / "arc0.dat", 30);  // the payload is gone
  RunResult r = runProgram(engineBinary(), {"--headless", "--fixed-clock", game.string()});
  // The damage must appear both on stderr and in the game's Information.txt log.
  EXPECT_NE(r.err.find("arc0.dat is damaged"), std::string::npos) << r.err;
  EXPECT_NE(readText(game / "Information.txt").find("arc0.dat is damaged"), std::string::npos);
}

}  // namespace
}  // namespace tsumugi::e2e
