// The system command library's logic, below the command rows: paths, kana, regular
// expressions, the text buffer, file lists, local time, the random generator, the string
// functions and the file operations. Engine text in these tables is Shift_JIS, written with
// the sj() helper from UTF-8.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/process_state.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "resources/code_pages.h"
#include "script/file_list.h"
#include "script/file_operations.h"
#include "script/kana.h"
#include "script/local_time.h"
#include "script/path_parts.h"
#include "script/regular_expressions.h"
#include "script/script_harness.h"
#include "script/script_random.h"
#include "script/string_functions.h"
#include "script/text_buffer.h"
#include "support/scratch_folder.h"

namespace tsumugi::script {
namespace {

// Turns a UTF-8 literal into the Shift_JIS bytes the engine compares against, so each double-byte
// case can be written readably.
std::string sj(std::string_view utf8) {
  return utf8ToSjis(utf8);
}

// ---------------------------------------------------------------------------------------------
// Paths

TEST(PathParts, SplitsComponents) {
  // A row gives a path and the four parts parsePath must return: the parent folder with its
  // trailing separator, the name without its last extension, the extension without its dot, and
  // the full file name.
  struct Case {
    std::string path, parent, base, extension, file;
  };
  // Worked rows: only the last dot splits "name.tar.gz". A trailing separator is dropped and a
  // doubled one collapses, so "dir//sub/" gives parent "dir/". The mixed path has three '\'
  // against two '/', so its parent is rewritten with '\'. A leading dot leaves the base name
  // empty.
  const Case cases[] = {
      {"a/b/name.tar.gz", "a/b/", "name.tar", "gz", "name.tar.gz"},
      {"a\\b\\c.txt", "a\\b\\", "c", "txt", "c.txt"},
      {"noext", "", "noext", "", "noext"},
      {"dir//sub/", "dir/", "sub", "", "sub"},
      {"a\\b/c\\d.e", "a\\b\\c\\", "d", "e", "d.e"},  // more '\' than '/': written with '\'
      {"x/.hidden", "x/", "", "hidden", ".hidden"},
      // The second byte of ソ is '\' and neither splits nor counts as a separator.
      {sj("ソ/ソ.png"), sj("ソ/"), sj("ソ"), "png", sj("ソ.png")},
  };
  for (const Case& c : cases) {
    auto parts = parsePath(c.path);
    // ASSERT ends the test, so the dereferences below never touch an empty result.
    ASSERT_TRUE(parts) << c.path;
    EXPECT_EQ(parts->parentFolder, c.parent) << c.path;
    EXPECT_EQ(parts->baseName, c.base) << c.path;
    EXPECT_EQ(parts->extension, c.extension) << c.path;
    EXPECT_EQ(parts->fileName, c.file) << c.path;
  }
  // No parts come back for an empty path or a path made only of separators.
  EXPECT_FALSE(parsePath(""));
  EXPECT_FALSE(parsePath("//\\"));
  // An explicit separator overrides the counting rule and rewrites "a/b/" as "a\b\".
  EXPECT_EQ(parsePath("a/b/c", '\\')->parentFolder, "a\\b\\");
}

// ---------------------------------------------------------------------------------------------
// Kana

TEST(Kana, TableHasEveryCell) {
  // Every one of the kKanaRows by 3 cells must be filled and free of '?'. The spot checks below
  // fix the column layout for particular rows.
  const auto& table = kanaTable();
  for (int r = 0; r < kKanaRows; ++r) {
    for (int c = 0; c < 3; ++c) {
      const std::string& cell = table[static_cast<size_t>(r)][static_cast<size_t>(c)];
      EXPECT_FALSE(cell.empty()) << r << "," << c;
      EXPECT_EQ(cell.find('?'), std::string::npos) << r << "," << c;
    }
  }
  EXPECT_EQ(table[0][2], sj("ｶﾞ"));
  EXPECT_EQ(table[82][1], sj("ヵ"));
  EXPECT_EQ(table[82][0], sj("か"));
  EXPECT_EQ(table[88][2], sj("ﾟ"));
}

TEST(Kana, ConvertsInTheFixedOrder) {
  struct Case {
    const char* text;
    const char* mode;
    const char* expected;
  };
  // Read from the rows: C turns hiragana into katakana and c turns it back, and h turns only
  // hiragana into half-width while H reverses it. K joins half-width letters and their marks into
  // single full-width letters, k makes katakana half-width, an unknown letter changes nothing, and
  // ASCII passes through. With "hC", C runs first and leaves no hiragana for h, so the result
  // stays full-width.
  const Case cases[] = {
      {"かな", "C", "カナ"},
      {"ﾊﾟﾝ", "K", "パン"},
      {"ｶﾞ", "K", "ガ"},  // never カ followed by ゛
      {"かな", "x", "かな"},
      {"がっこう", "h", "ｶﾞｯｺｳ"},
      {"ｶﾞｯｺｳ", "H", "がっこう"},
      {"カタカナヴー", "c", "かたかなヴー"},
      {"ヵヶヮヰヱ", "c", "かけゎゐゑ"},
      {"ヵヶ", "k", "ｶｹ"},
      {"かカ", "hC", "カカ"},  // C runs before h whatever the letter order
      {"abcかな", "Ck", "abcｶﾅ"},
      {"", "C", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertKana(sj(c.text), c.mode), sj(c.expected)) << c.text << " " << c.mode;
  }
  // The second byte of イ is 'C': a double-byte character in the mode selects nothing.
  EXPECT_EQ(convertKana(sj("か"), sj("イ")), sj("か"));
}

// ---------------------------------------------------------------------------------------------
// Regular expressions

TEST(RegularExpressions, Match) {
  struct Case {
    std::string text, pattern;
    bool found;
    int position, count;
    std::string matched;
  };
  // position is the 0-based byte offset of the first match, and count is 1 without g or every
  // match with g. A miss gives 0 and 0. The leading m is optional, and any character can delimit
  // the pattern. For example い+ in あいいう starts after the two bytes of あ, at 2.
  const Case cases[] = {
      {"abbbc", "m/b+/", true, 1, 1, "bbb"},
      {"banana", "m/a/g", true, 1, 3, "a"},
      {"banana", "/N/i", true, 2, 1, "n"},
      {"banana", "m#x#", false, 0, 0, ""},
      {sj("あいいう"), sj("m/い+/"), true, 2, 1, sj("いい")},
      // The second byte of ソ is '\': no match inside a double-byte character.
      {sj("ソa"), "m/\\\\a/", false, 0, 0, ""},
      {sj("ソ\\"), "m/\\\\/", true, 2, 1, "\\"},
      {sj("ｱｲ"), sj("m/ｲ/"), true, 1, 1, sj("ｲ")},  // half-width katakana are one byte
      {"a\nb", "m/^b/m", true, 2, 1, "b"},
  };
  for (const Case& c : cases) {
    // The result carries either the match data or an error message, which is printed if the
    // pattern is rejected.
    auto r = regexMatch(c.text, c.pattern);
    ASSERT_TRUE(r) << c.pattern << ": " << r.error();
    EXPECT_EQ(r->found, c.found) << c.pattern;
    EXPECT_EQ(r->position, c.position) << c.pattern;
    EXPECT_EQ(r->count, c.count) << c.pattern;
    EXPECT_EQ(r->matched, c.matched) << c.pattern;
  }
}

TEST(RegularExpressions, Substitute) {
  struct Case {
    std::string text, pattern, expected;
    int count;
  };
  const Case cases[] = {
      {"banana", "s/a/b/g", "bbnbnb", 3},
      {"banana", "s/a/b/", "bbnana", 1},
      {"me@host", "s/(\\w+)@(\\w+)/$2 at $1/", "host at me", 1},
      {"me@host", "s/(\\w+)@(\\w+)/${2}-\\1-$&/", "host-me-me@host", 1},
      {"abc", "s/x*/-/g", "-a-b-c-", 4},
      {"abc", "s/ABC/x/i", "x", 1},
      {"a/b", "s/\\//\\\\\\//g", "a\\/b", 1},
      {"a b", "s/ /\\n/", "a\nb", 1},
      {"abc", "s#b#$9#", "ac", 1},  // an unset group is empty
      {"nothing", "s/x/y/g", "nothing", 0},
      {sj("かきか"), sj("s/か/カ/kg"), sj("カきカ"), 2},
      // Bytes outside the code page survive untouched.
      {"\x80x\xFD", "s/x/y/", "\x80y\xFD", 1},
  };
  for (const Case& c : cases) {
    auto r = regexSubstitute(c.text, c.pattern);
    ASSERT_TRUE(r) << c.pattern << ": " << r.error();
    EXPECT_EQ(r->text, c.expected) << c.pattern;
    EXPECT_EQ(r->count, c.count) << c.pattern;
  }
}

TEST(RegularExpressions, Translate) {
  struct Case {
    std::string text, pattern, expected;
    int count;
  };
  // count is the number of characters found in the search list, even with no replacement. A
  // shorter replacement list repeats its last character, so abc to xy maps c to y, unless d
  // deletes the unmatched ones. c complements the list and s squeezes runs, so the ",," in "a,,b"
  // counts 2 and becomes one blank. \- is a literal hyphen rather than a range.
  const Case cases[] = {
      {"hello", "tr/a-z/A-Z/", "HELLO", 5},
      {"banana", "tr/a//d", "bnn", 3},
      {"banana", "tr/a//", "banana", 3},  // counting only
      {"ab1", "tr/a-z//c", "ab1", 1},
      {"a,,b", "tr/a-zA-Z/ /cs", "a b", 2},
      {"aabbcc", "tr/abc/xy/", "xxyyyy", 6},
      {"aabbcc", "tr/abc/xy/d", "xxyy", 6},
      {"aabb", "tr/ab/xx/s", "x", 4},
      {"a-b", "tr/\\-/_/", "a_b", 1},
      {sj("あいう"), sj("tr/あ-う/ア-ウ/"), sj("アイウ"), 3},
      {sj("ソa"), "tr/\\\\/x/", sj("ソa"), 0},
  };
  for (const Case& c : cases) {
    auto r = regexTranslate(c.text, c.pattern);
    ASSERT_TRUE(r) << c.pattern << ": " << r.error();
    EXPECT_EQ(r->text, c.expected) << c.pattern;
    EXPECT_EQ(r->count, c.count) << c.pattern;
  }
}

TEST(RegularExpressions, Split) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text, pattern;
    V expected;
  };
  // Trailing empty fields are dropped while inner and leading ones stay. A capture group puts the
  // separator itself into the result. An empty pattern splits into whole characters, double-byte
  // ones included, and empty text yields no fields.
  const Case cases[] = {
      {"a,b,,c,,", "m/,/", V{"a", "b", "", "c"}},
      {"a,b", "m/(,)/", V{"a", ",", "b"}},
      {" a  b", "m/\\s+/", V{"", "a", "b"}},
      {sj("あい"), "m//", V{sj("あ"), sj("い")}},
      {sj("あ、い"), sj("m/、/"), V{sj("あ"), sj("い")}},
      {"", "m/,/", V{}},
  };
  for (const Case& c : cases) {
    auto r = regexSplit(c.text, c.pattern);
    ASSERT_TRUE(r) << c.pattern << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.pattern;
  }
}

TEST(RegularExpressions, BadPatternsFailWithAMessage) {
  // Some of these patterns are valid for one operation, so each only needs to be rejected by at
  // least one of the three; the lines below pin specific rejections.
  for (const char* pattern : {"m/(/", "s/a/b", "q/a/", "m/a/z", "", "m", "tr/a-/", "tr/z-a/x/"}) {
    auto m = regexMatch("abc", pattern);
    auto s = regexSubstitute("abc", pattern);
    auto t = regexTranslate("abc", pattern);
    EXPECT_TRUE(!m || !s || !t) << pattern;
  }
  EXPECT_FALSE(regexMatch("abc", "m/(/"));
  EXPECT_FALSE(regexSubstitute("abc", "s/a/b"));
  EXPECT_FALSE(regexTranslate("abc", "tr/z-a/x/"));
  // Runaway backtracking stops at the match limit instead of hanging.
  auto runaway = regexMatch(std::string(40, 'a') + "b", "m/^(a+)+$/");
  // The match limit surfaces as an error result, not as a successful "not found".
  EXPECT_FALSE(runaway);
}

// ---------------------------------------------------------------------------------------------
// Text buffer

TEST(TextBuffer, LoadsEachLineMode) {
  TextBuffer b;
  // Text without a byte order mark loads in Bytes mode, and each line keeps its own "\r\n" or
  // "\n". The unterminated last line is kept as well. get is 1-based, and its flag chooses whether
  // the ending is included.
  b.load("abc\r\ndef\n\nlast");
  EXPECT_EQ(b.mode(), LineMode::Bytes);
  EXPECT_EQ(b.lines(), (std::vector<std::string>{"abc\r\n", "def\n", "\n", "last"}));
  EXPECT_EQ(*b.get(1, false), "abc");
  EXPECT_EQ(*b.get(1, true), "abc\r\n");
  // With these flags the line break is placed before the text, so the stored line is "\r\nx" and
  // not "x\r\n".
  b.add("x", true, false);
  EXPECT_EQ(b.lines().back(), "\r\nx");

  // The explicit length of 10 keeps the embedded NULs. The mark stays in the first line, and lines
  // break after each two-byte "\n\0" unit.
  const std::string le(
      "\xFF\xFE"
      "a\0\n\0"
      "b\0\n\0",
      10);
  b.load(le);
  EXPECT_EQ(b.mode(), LineMode::Utf16Le);
  ASSERT_EQ(b.count(), 2);
  EXPECT_EQ(b.lines()[0], std::string("\xFF\xFE"
                                      "a\0\n\0",
                                      6));
  EXPECT_EQ(b.lines()[1], std::string("b\0\n\0", 4));
  // In UTF-16LE mode the added ending is the two-byte "\n\0".
  b.add(std::string("c\0", 2), false, true);
  EXPECT_EQ(b.lines()[2], std::string("c\0\n\0", 4));
  b.clear();
  EXPECT_EQ(b.mode(), LineMode::Utf16Le);  // clearing keeps the mode

  // Big-endian text breaks after "\0\n" instead.
  const std::string be("\xFE\xFF\0a\0\n\0b", 8);
  b.load(be);
  EXPECT_EQ(b.mode(), LineMode::Utf16Be);
  EXPECT_EQ(b.lines(),
            (std::vector<std::string>{std::string("\xFE\xFF\0a\0\n", 6), std::string("\0b", 2)}));
  // An odd byte at the end is a line of its own.
  b.load(
      std::string("\xFF\xFE"
                  "a\0\n\0x",
                  7));
  EXPECT_EQ(b.count(), 2);
}

TEST(TextBuffer, EditsCheckTheLineRange) {
  TextBuffer b;
  b.load("one\ntwo\n");
  // get and set accept 1 through count. insert accepts only positions of existing lines, inserting
  // before that line.
  EXPECT_FALSE(b.get(0, false));
  EXPECT_FALSE(b.get(3, false));
  EXPECT_FALSE(b.insert(3, "x", true));  // appending is addText's job
  EXPECT_FALSE(b.set(0, "x", true));
  EXPECT_TRUE(b.insert(1, "zero", true));
  EXPECT_TRUE(b.set(3, "TWO", false));
  EXPECT_EQ(b.lines(), (std::vector<std::string>{"zero\r\n", "one\n", "TWO"}));
  // bytes takes a 0-based half-open range of lines, and an end past the last line is clamped.
  EXPECT_EQ(b.bytes(1, 99), "one\nTWO");
  EXPECT_EQ(b.bytes(0, 1), "zero\r\n");
  // The 13 bytes include a NUL. get without the ending stops at the NUL and trims blanks and tabs,
  // so " \tpad" reads "pad".
  b.load(std::string(" \tpad\0tail \r\n", 13));
  EXPECT_EQ(*b.get(1, false), "pad");  // up to the NUL, trimmed
}

TEST(TextBuffer, Sorts) {
  using V = std::vector<std::string>;
  struct Case {
    V lines;
    int start, end, flags;
    V expected;
  };
  const std::string a = sj("ア"), i = sj("い");
  // A start and end of 0 and 0 sort the whole buffer, otherwise the range is 1-based and
  // inclusive. Flags 3 both order descending and drop duplicates, and flag 4 compares folded text.
  // Rows 2 and 3 of {c,b,a,d} become a,b, and a reversed range succeeds without sorting.
  const Case cases[] = {
      {{"b", "a", "c", "a", "b"}, 0, 0, 3, {"c", "b", "a"}},
      {{"c", "b", "a", "d"}, 2, 3, 0, {"c", "a", "b", "d"}},
      {{"b", "ab", "a"}, 0, 0, 0, {"a", "ab", "b"}},  // a proper prefix first
      {{"\xFF", "a"}, 0, 0, 0, {"a", "\xFF"}},        // unsigned bytes
      {{"b", "A", "c"}, 0, 0, 4, {"A", "b", "c"}},
      {{i, a}, 0, 0, 0, {i, a}},          // い (82A2) before ア (8341)
      {{i, a}, 0, 0, 4, {a, i}},          // folded, ア reads as あ (82A0)
      {{"z", "y"}, 2, 1, 0, {"z", "y"}},  // a reversed range sorts nothing
  };
  for (const Case& c : cases) {
    TextBuffer b;
    std::string text;
    for (const auto& l : c.lines) text += l + "\n";
    b.load(text);
    ASSERT_TRUE(b.sort(c.start, c.end, c.flags));
    V got;
    // Each line was loaded with an added "\n", which is cut off before comparing.
    for (const auto& l : b.lines()) got.push_back(l.substr(0, l.size() - 1));
    EXPECT_EQ(got, c.expected) << c.start << "," << c.end << "," << c.flags;
  }
  TextBuffer b;
  b.load("a\nb\n");
  // A start past the line count or a negative end makes sort fail rather than clamp.
  EXPECT_FALSE(b.sort(3, 0, 0));
  EXPECT_FALSE(b.sort(0, -1, 0));
}

TEST(TextBuffer, FoldsCapitalsAndKatakana) {
  // Folding lowers ASCII and full-width capitals and maps katakana to hiragana where one exists.
  EXPECT_EQ(foldForSort("AbZ"), "abz");
  EXPECT_EQ(foldForSort(sj("ＡＺ")), sj("ａｚ"));
  EXPECT_EQ(foldForSort(sj("ァミムヴ")), sj("ぁみむ") + sj("ヴ"));  // ヴ (8394) has no hiragana
  EXPECT_EQ(foldForSort(sj("ン")), sj("ん"));
  EXPECT_EQ(foldForSort("\x83"
                        "A"),
            "\x82\xA0");  // a trail byte is never a capital
}

// ---------------------------------------------------------------------------------------------
// File lists and file operations (in a scratch game folder)

class GameFolderTest : public ::testing::Test {
 protected:
  // Points core::programFolder at a fresh scratch folder so the relative names used by file lists
  // and file operations resolve inside it. Both SetUp and TearDown reset the script layers so no
  // state crosses tests.
  void SetUp() override {
    testing::resetScriptLayers();
    folder_ = scratch_.create("syslib");
    core::programFolder = folder_;
  }
  void TearDown() override {
    testing::resetScriptLayers();
    scratch_.remove();
  }
  // Creates any missing parent folders, then writes the bytes unchanged in binary mode.
  void write(const std::string& relative, std::string_view bytes) {
    std::filesystem::create_directories((folder_ / relative).parent_path());
    std::ofstream(folder_ / relative, std::ios::binary) << bytes;
  }
  std::string read(const std::string& relative) {
    auto r = platform::readWholeFile(folder_ / relative);
    // An unreadable file reads as "<missing>", so a failed comparison shows why.
    return r ? std::string(r->begin(), r->end()) : "<missing>";
  }
  test_support::ScratchFolder scratch_;
  std::filesystem::path folder_;
};

TEST_F(GameFolderTest, EnumeratesAndSorts) {
  for (const char* f : {"root/a.png", "root/B.PNG", "root/.hidden.png", "root/note.txt",
                        "root/sub/c.png", "root/sub/.x/d.png", "root/sub/deeper/e.png"}) {
    write(f, "x");
  }
  std::filesystem::create_directories(folder_ / "root/z");
  using V = std::vector<std::string>;
  struct Case {
    std::string folder, pattern;
    int flags;
    bool folders;
    V expected;
  };
  // Results are sorted by raw bytes, so "B.PNG" precedes "a.png", unless flag 4 ignores case. Flag
  // 1 recurses. Names starting with '.' are skipped, files and folders alike. The pattern matches
  // without case. Results use the separator of the folder argument, and a trailing separator is
  // not doubled. A missing folder or a file yields nothing.
  const Case cases[] = {
      {"root", "*.png", 0, false, V{"root/B.PNG", "root/a.png"}},
      {"root/", "*.png", 4, false, V{"root/a.png", "root/B.PNG"}},
      {"root", "*.png", 1, false,
       V{"root/B.PNG", "root/a.png", "root/sub/c.png", "root/sub/deeper/e.png"}},
      {"root\\", "*.png", 1, false,
       V{"root\\B.PNG", "root\\a.png", "root\\sub\\c.png", "root\\sub\\deeper\\e.png"}},
      {"root", "a.png", 1, false, V{"root/a.png"}},  // no wildcard: no subfolders
      {"root", "*", 0, true, V{"root/sub", "root/z"}},
      {"root", "*", 1, true, V{"root/sub", "root/sub/deeper", "root/z"}},
      {"root", "?.*", 0, false, V{"root/B.PNG", "root/a.png"}},
      {"missing", "*", 1, false, V{}},
      {"root/a.png", "*", 0, false, V{}},  // not a folder
  };
  for (const Case& c : cases) {
    EXPECT_EQ(enumerateFiles(c.folder, c.pattern, c.flags, c.folders), c.expected)
        << c.folder << " " << c.pattern << " " << c.flags;
  }
  // The empty folder is the game folder itself.
  write("top.txt", "x");
  // Entries from the game folder itself are written with a "./" prefix.
  EXPECT_EQ(enumerateFiles("", "*.txt", 0, false), V{"./top.txt"});
}

TEST(Wildcards, MatchLikeTheSystemSearch) {
  struct Case {
    std::string pattern, name;
    bool match;
  };
  // '?' takes one whole character, double-byte ones included. "*.*" also matches a name without a
  // dot, "*" matches the empty name, and case is ignored.
  const Case cases[] = {
      {"*.png", "a.PNG", true}, {"a?c", "abc", true},     {"a?c", sj("aあc"), true},
      {"*.*", "abc", true},     {"*.txt", "abc", false},  {"*", "", true},
      {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false}, {sj("あ*"), sj("あい"), true},
      {"?", sj("あ"), true},    {"??", sj("あ"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern;
}

TEST_F(GameFolderTest, CopiesMovesAndDeletes) {
  write("src.dat", "new");
  write("out/old.dat", "old");
  // The copy makes the missing "out/deep" folders and accepts '\' separators. resourceExists is
  // true only for files, not for folders.
  ASSERT_TRUE(copyLooseFile("src.dat", "out\\deep\\copy.dat"));
  EXPECT_EQ(read("out/deep/copy.dat"), "new");
  EXPECT_TRUE(resourceExists("out\\deep\\copy.dat"));
  EXPECT_FALSE(resourceExists("out/deep"));

  // A copy that fails at the last step leaves the file it would have replaced.
  platform::failNextAtomicWriteAt(platform::AtomicWriteStep::Rename);
  // The armed failure applies once, so the retry below succeeds.
  EXPECT_FALSE(copyLooseFile("src.dat", "out/old.dat"));
  EXPECT_EQ(read("out/old.dat"), "old");
  ASSERT_TRUE(copyLooseFile("src.dat", "out/old.dat"));
  EXPECT_EQ(read("out/old.dat"), "new");

  // The move removes the source, so moving it again fails.
  ASSERT_TRUE(moveLooseFile("out/old.dat", "moved/here.dat"));
  EXPECT_EQ(read("moved/here.dat"), "new");
  EXPECT_FALSE(resourceExists("out/old.dat"));
  EXPECT_FALSE(moveLooseFile("out/old.dat", "moved/again.dat"));
  EXPECT_FALSE(copyLooseFile("nothing.dat", "x.dat"));

  EXPECT_TRUE(deleteLooseFile("moved/here.dat"));
  EXPECT_FALSE(deleteLooseFile("moved/here.dat"));
  EXPECT_FALSE(deleteLooseFile("moved"));  // folders are not files

  // A folder that cannot be made is named in the error.
  write("blocker", "file");
  auto made = createFoldersFor("blocker/sub/file.dat");
  ASSERT_FALSE(made);
  // The error names the path component that exists as a file and blocks folder creation.
  EXPECT_EQ(made.error(), "blocker");
}

// ---------------------------------------------------------------------------------------------
// Time, random numbers, strings

TEST(LocalTime, WeekdaysAndFields) {
  struct Case {
    int y, m, d, weekday;
  };
  // Weekday 0 is Sunday, so 1 January 1970 is 4, a Thursday. Out-of-range fields roll over: month
  // 13 of 2023 is 1 January 2024, day 0 of March 2024 is 29 February, and month 0 of 2024 is
  // December 2023.
  const Case cases[] = {{1970, 1, 1, 4}, {2024, 1, 1, 1}, {2000, 2, 29, 2}, {2023, 13, 1, 1},
                        {2024, 3, 0, 4}, {1600, 3, 1, 3}, {2024, 0, 1, 5},  {2026, 12, 13, 0}};
  for (const Case& c : cases) EXPECT_EQ(weekdayOf(c.y, c.m, c.d), c.weekday) << c.y << c.m << c.d;

  // localTimeOf reads the process time zone, so TZ is forced to UTC here and restored afterwards,
  // even when it was unset.
  const char* saved = std::getenv("TZ");
  std::string keep = saved != nullptr ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 365 days is all of 1970, plus 3661 seconds, which is 1 h 1 min 1 s: 1971-01-01 01:01:01.
  LocalTime t = localTimeOf(365 * 86400 + 3661);
  EXPECT_EQ(t.year, 1971);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 1);
  EXPECT_EQ(t.minute, 1);
  EXPECT_EQ(t.second, 1);
  if (saved != nullptr) {
    setenv("TZ", keep.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_GE(localTimeNow().year, 2024);
}

TEST(LocalTime, TheFixedClockGivesTheSameTimesOnEveryRun) {
  // Whatever the machine's zone, a fixed-clock run reads 2000-01-01 00:00:00 plus the clock.
  const char* saved = std::getenv("TZ");
  std::string keep = saved != nullptr ? saved : "";
  setenv("TZ", "JST-9", 1);  // nine hours ahead of UTC
  tzset();
  // The fixed clock starts at zero and advances only through sleepMs, so the nine-hour zone set
  // above must not shift its reading.
  platform::useFixedClock(0);
  LocalTime start = localTimeNow();
  EXPECT_EQ(start.year, 2000);
  EXPECT_EQ(start.month, 1);
  EXPECT_EQ(start.day, 1);
  EXPECT_EQ(start.hour * 3600 + start.minute * 60 + start.second, 0);
  platform::sleepMs(3'723'999);  // 1 h 2 min 3.999 s
  LocalTime later = localTimeNow();
  // 3,723,999 ms counts as 3723 whole seconds; the 999 ms remainder is dropped.
  EXPECT_EQ(later.hour * 3600 + later.minute * 60 + later.second, 3723);
  EXPECT_EQ(localTimeOf(365 * 86400 + 3661).hour, 1);  // converted in UTC as well
  EXPECT_EQ(weekdayOf(start.year, start.month, start.day), 6);
  platform::useRealClock();
  if (saved != nullptr) {
    setenv("TZ", keep.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(Random, RangesAndSeed) {
  // The value checked next holds only if kFixedRandomSeed is that standard seed.
  seedRandom(kFixedRandomSeed);
  EXPECT_EQ(nextRandom(), 3499211612u);  // MT19937's first output for its standard seed
  std::set<int> seen;
  // 600 throws of a 1 to 6 range must stay in bounds and show every face.
  for (int k = 0; k < 600; ++k) {
    int v = randomInRange(1, 6);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 6);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(randomInRange(5, 5), 5);
  seedRandom(7);
  uint32_t r = nextRandom();
  seedRandom(7);
  // Reseeding with 7 replays the same first output r. For 0 to -1 the span max - min + 1 wraps to
  // 0, so the result is min + r, which is r.
  EXPECT_EQ(randomInRange(0, -1), static_cast<int32_t>(r));  // span 0: min + r
  seedRandom(7);
  // For INT_MIN to INT_MAX the span of 2^32 also wraps to 0, giving INT_MIN + r.
  EXPECT_EQ(randomInRange(INT_MIN, INT_MAX), static_cast<int32_t>(0x80000000u + r));
  // Resets the script layers so the reseeded generator does not reach other tests.
  testing::resetScriptLayers();
}

TEST(StringFunctions, CharactersFollowTheDoubleByteRule) {
  EXPECT_EQ(countCharacter("banana", "a"), 3);
  EXPECT_EQ(countCharacter(sj("あいあ"), sj("あ")), 2);
  EXPECT_EQ(countCharacter(sj("ソ\\"), "\\"), 1);  // not the second byte of ソ
  // The needle must be exactly one character; two characters or none give no value rather than a
  // count.
  EXPECT_FALSE(countCharacter("banana", "an"));
  EXPECT_FALSE(countCharacter("banana", ""));
  EXPECT_EQ(findCharacter("banana", "n"), 2);
  EXPECT_EQ(findCharacter("banana", "x"), -1);
  // The trail byte of イ equals 'C', so the only match is the standalone C at byte offset 2.
  EXPECT_EQ(findCharacter(sj("イC"), "C"), 2);
  EXPECT_FALSE(findCharacter("banana", sj("あい")));

  using V = std::vector<std::string>;
  EXPECT_EQ(*splitAtCharacter("a,b,,c", ","), (V{"a", "b", "", "c"}));
  EXPECT_EQ(*splitAtCharacter(sj("あ、い"), sj("、")), (V{sj("あ"), sj("い")}));
  // 'A' is the trail byte of the \x81 pair, so the text is not split.
  EXPECT_EQ(*splitAtCharacter("\x81"
                              "A",
                              "A"),
            (V{"\x81"
               "A"}));
  // Empty text still yields one empty field, and a separator longer than one character gives no
  // value.
  EXPECT_EQ(*splitAtCharacter("", ","), (V{""}));
  EXPECT_FALSE(splitAtCharacter("a", ",,"));

  struct Piece {
    const char* text;
    int32_t value;
  };
  // Decimal, 0x hexadecimal in either case and a sign are read, a leading blank is skipped, and
  // reading stops at the first bad character. No digits at all gives 0.
  for (Piece p : {Piece{"12", 12}, Piece{"0x1F", 31}, Piece{"0xff", 255}, Piece{"-5", -5},
                  Piece{"abc", 0}, Piece{"12ab", 12}, Piece{" 7", 7}, Piece{"", 0}}) {
    EXPECT_EQ(splitPieceValue(p.text), p.value) << p.text;
  }

  // The offset is 0-based and the length is cut at the end. A start at or past the end, a negative
  // start or a negative length gives "".
  EXPECT_EQ(midBytes("abcdef", 2, 3), "cde");
  EXPECT_EQ(midBytes("abcdef", 4, 10), "ef");
  EXPECT_EQ(midBytes("abcdef", 6, 1), "");
  EXPECT_EQ(midBytes("abcdef", -1, 2), "");
  EXPECT_EQ(midBytes("abcdef", 1, -1), "");

  std::string s =
      "ab\x83"
      "ac";
  // Only ASCII letters outside double-byte characters change case, so the trail 'a' of the \x83
  // pair stays as it is.
  asciiUpper(s);
  EXPECT_EQ(s,
            "AB\x83"
            "aC");
  asciiLower(s);
  EXPECT_EQ(s,
            "ab\x83"
            "ac");
}

}  // namespace
}  // namespace tsumugi::script
