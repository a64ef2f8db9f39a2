// The system command library through its command rows, the way script lines call it: each
// family's main paths, its messages, and the Lua forms that differ from the own language's.
#include <fstream>

#include "core/process_state.h"
#include "platform/text_edge.h"
#include "resources/code_pages.h"
#include "script/lua_host.h"
#include "script/script_functions.h"
#include "script/script_random.h"
#include "script/text_buffer.h"
#include "script_harness.h"

namespace tsumugi::script {
namespace {

// Passes the UTF-8 literal through utf8ToSjis, so expected values are in the same byte encoding
// that the engine's string variables hold.
std::string sj(std::string_view utf8) {
  return utf8ToSjis(utf8);
}

// Each test gets a fresh game folder from makeGameFolder, and the relative paths that scripts
// name, such as "out/sub/x.dat", are checked inside it.
class LibraryCommands : public testing::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    folder_ = makeGameFolder();
  }
  // Creates the parent folders first so nested paths can be written, and writes in binary so
  // "\r\n" reaches the file unchanged.
  void write(const std::string& relative, std::string_view bytes) {
    std::filesystem::create_directories((folder_ / relative).parent_path());
    std::ofstream(folder_ / relative, std::ios::binary) << bytes;
  }
  // Reads the whole file in binary; a missing file gives an empty string because the stream fails
  // before the first read.
  std::string read(const std::string& relative) {
    std::ifstream in(folder_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The message is char8_t text, so its bytes are reinterpreted as char and searched for anywhere
  // in the captured boxes; a partial match inside a longer report still counts.
  static bool says(const std::string& boxes, std::u8string_view message) {
    return boxes.find(reinterpret_cast<const char*>(message.data()), 0, message.size()) !=
           std::string::npos;
  }
  // Both return references into the numbered variables, so a test can set an input before run and
  // read the result after it.
  static int32_t& num(int i) { return variables().numberedInt(i); }
  static std::string& str(int i) { return variables().numberedString(i); }
  std::filesystem::path folder_;
};

TEST_F(LibraryCommands, NumbersAndStrings) {
  // 255 gives "FF", and "1f" parses as 1*16 + 15 = 31.
  run("itos16", "255, $0");
  EXPECT_EQ(str(0), "FF");
  run("stoi16", "\"1f\", %0");
  EXPECT_EQ(num(0), 31);
  run("count", "\"banana\", \"a\", %0");
  EXPECT_EQ(num(0), 3);
  // count needs a one-character needle, so the two-character "an" is reported.
  EXPECT_TRUE(
      says(run("count", "\"banana\", \"an\", %0"), u8"第二引数が文字数が１文字ではありません"));
  run("len", "%1, \"abc\" + \"de\"");
  EXPECT_EQ(num(1), 5);
  // The start is zero-based: index 2 of "abcdef" is 'c', and three characters give "cde". A start
  // past the end gives an empty string.
  run("mid", "$1, \"abcdef\", 2, 3");
  EXPECT_EQ(str(1), "cde");
  run("mid", "$1, \"abcdef\", 9, 3");
  EXPECT_EQ(str(1), "");
  // Only ASCII letters change case; the two-byte character passes through upper and lower
  // untouched.
  str(2) = "abc" + sj("あ") + "d";
  run("upper", "$2");
  EXPECT_EQ(str(2), "ABC" + sj("あ") + "D");
  run("lower", "$2");
  EXPECT_EQ(str(2), "abc" + sj("あ") + "d");
  // A number variable where a string variable is required is reported, not converted.
  EXPECT_TRUE(says(run("upper", "%2"), u8"文字列変数が不正です"));
  str(3) = sj("かな");
  run("kana", "$3, \"C\"");
  EXPECT_EQ(str(3), sj("カナ"));
  run("kana", "$3, \"k\"");
  EXPECT_EQ(str(3), sj("ｶﾅ"));
  // The position is zero-based ('c' is at index 2), then the length 1, then the matched text.
  run("match", "\"abc\", \"c\", %4, %5, $4");
  EXPECT_EQ(num(4), 2);
  EXPECT_EQ(num(5), 1);
  EXPECT_EQ(str(4), "c");
  // Pieces go to variables of the kind named, and number pieces are parsed, so "0x1F" reads as 31.
  run("split", "\"a,12,0x1F\", \",\", $5, %6, %7");
  EXPECT_EQ(str(5), "a");
  EXPECT_EQ(num(6), 12);
  EXPECT_EQ(num(7), 31);
  // Fifty draws check that the range is inclusive at both ends; ASSERT stops at the first draw
  // outside 1..6.
  for (int k = 0; k < 50; ++k) {
    run("rand", "%8, 1, 6");
    ASSERT_GE(num(8), 1);
    ASSERT_LE(num(8), 6);
  }
}

TEST_F(LibraryCommands, PathsAndTime) {
  // Only the last dot counts: the extension is "gz" and the base name keeps ".tar".
  run("getExtensionName", "\"a/name.tar.gz\", $0");
  EXPECT_EQ(str(0), "gz");
  run("getBaseName", "\"a/name.tar.gz\", $0");
  EXPECT_EQ(str(0), "name.tar");
  run("getParentFolderName", "\"a\\\\b\\\\c.txt\", $0");
  EXPECT_EQ(str(0), "a\\b\\");  // runs of separators count as one
  // A trailing separator is ignored, so "a/b/" names "b"; an empty path is reported.
  run("getFileName", "\"a/b/\", $0");
  EXPECT_EQ(str(0), "b");
  EXPECT_TRUE(says(run("getFileName", "\"\", $0"), u8"正常にパスが読み込めませんでした"));
  run("getWeek", "2024, 1, 1, %0");
  EXPECT_EQ(num(0), 1);
  // Only the year and month are checked, because every other field depends on the clock.
  run("getLocalTime", "%1, %2, %3, %4, %5, %6");
  EXPECT_GE(num(1), 2024);
  EXPECT_GE(num(2), 1);
  EXPECT_LE(num(2), 12);
}

TEST_F(LibraryCommands, DataFilesAndFileOperations) {
  // Mode 0 stores the bytes as given and creates the missing folders out/sub. Mode 1 is only
  // checked by its round trip through loadFile.
  EXPECT_EQ(run("saveFile", "\"out/sub/x.dat\", 0, \"hello\""), "");
  EXPECT_EQ(read("out/sub/x.dat"), "hello");
  run("loadFile", "\"out/sub/x.dat\", 0, $0");
  EXPECT_EQ(str(0), "hello");
  run("saveFile", "\"out/packed.dat\", 1, \"packed text\"");
  run("loadFile", "\"out/packed.dat\", 1, $1");
  EXPECT_EQ(str(1), "packed text");
  // Backslash separators are accepted as well.
  run("existFile", "\"out\\\\sub\\\\x.dat\", %0");
  EXPECT_EQ(num(0), 1);
  run("existFile2", "\"out/none.dat\", %0");
  EXPECT_EQ(num(0), 0);
  // copyFile and moveFile put 1 on success; moving a source that has already been moved gives 0.
  run("copyFile", "\"out/sub/x.dat\", \"copy/y.dat\", %1");
  EXPECT_EQ(num(1), 1);
  EXPECT_EQ(read("copy/y.dat"), "hello");
  run("moveFile", "\"copy/y.dat\", \"moved/z.dat\", %1");
  EXPECT_EQ(num(1), 1);
  EXPECT_EQ(read("moved/z.dat"), "hello");
  run("moveFile", "\"copy/y.dat\", \"moved/w.dat\", %1");
  EXPECT_EQ(num(1), 0);
  // deleteFile gives 0 when it removes the file and -1 when the file is already gone.
  run("deleteFile", "\"moved/z.dat\", %2");
  EXPECT_EQ(num(2), 0);
  run("deleteFile", "\"moved/z.dat\", %2");
  EXPECT_EQ(num(2), -1);
  // "blocker" is a plain file, so the folder blocker/ cannot be made and saveFile reports it.
  write("blocker", "x");
  EXPECT_TRUE(
      says(run("saveFile", "\"blocker/x.dat\", 0, \"a\""), u8"フォルダを作成出来ませんでした"));
  EXPECT_EQ(run("setPosition", "1"), "");
  EXPECT_EQ(run("systemMessage", "\"x\""), "");
}

TEST_F(LibraryCommands, RegularExpressions) {
  EXPECT_EQ(run("regexp_create", ""), "");
  run("regexp_count", "\"banana\", \"s/a/o/g\", %0");
  EXPECT_EQ(num(0), 3);
  run("regexp_replace", "\"banana\", \"s/a/o/g\", $0");
  EXPECT_EQ(str(0), "bonono");
  run("regexp_trans", "\"banana\", \"tr/a-z/A-Z/\", $1");
  EXPECT_EQ(str(1), "BANANA");
  // The position is 2, where "na" starts, and the count is 1. $2 gets the whole match "na", not
  // the group "a".
  run("regexp_match", "\"banana\", \"m/n(a)/\", %1, %2, $2");
  EXPECT_EQ(num(1), 2);
  EXPECT_EQ(num(2), 1);
  EXPECT_EQ(str(2), "na");
  // "[0-9]+" treats "22" as one separator, so there are exactly three pieces.
  run("regexp_split", "\"a1b22c\", \"m/[0-9]+/\", $3, $4, $5");
  EXPECT_EQ(str(3), "a");
  EXPECT_EQ(str(4), "b");
  EXPECT_EQ(str(5), "c");
  EXPECT_TRUE(says(run("regexp_replace", "\"a\", \"s/(/x/\", $0"), u8"正規表現が不正です"));
  EXPECT_EQ(str(0), "bonono");  // unchanged after a failure
}

TEST_F(LibraryCommands, TextBuffer) {
  // The last line has no terminator but still counts, so there are 3 lines. Line numbers start at
  // 1, and a third argument of 1 keeps the "\r\n".
  write("t.txt", "b\r\na\r\nc");
  run("loadText", "\"t.txt\", %0");
  EXPECT_EQ(num(0), 3);
  run("getText", "$0, 1");
  EXPECT_EQ(str(0), "b");
  run("getText", "$0, 1, 1");
  EXPECT_EQ(str(0), "b\r\n");
  EXPECT_TRUE(says(run("getText", "$0, 0"), u8"行数の指定が範囲を超えています"));
  // With 3 lines, inserting at 4 is out of range.
  EXPECT_TRUE(says(run("insertText", "\"x\", 4, 1"), u8"行数の指定が範囲を超えています"));
  // Sorting b, a, c gives a, b, c. A plain saveText joins lines with CRLF and adds no final
  // terminator.
  run("sortText", "0, 0, 0");
  run("saveText", "\"o/t.txt\"");
  EXPECT_EQ(read("o/t.txt"), "a\r\nb\r\nc");
  run("addText", "\"d\", 1, 1");
  run("saveText", "\"o/t.txt\", 3, 4, \"ab\"");
  EXPECT_EQ(read("o/t.txt"), "a\r\nb\r\nc\r\nd\r\n");
  run("setText", "\"B\", 2, 1");
  run("insertText", "\"0\", 1, 0");
  run("saveText", "\"o/u.txt\", 0, 3");
  EXPECT_EQ(read("o/u.txt"), "0a\r\nB\r\n");
  EXPECT_TRUE(says(run("sortText", "9, 0, 0"), u8"行数の指定が範囲を超えています"));
  run("clearText", "");
  EXPECT_EQ(textBuffer().count(), 0);
}

TEST_F(LibraryCommands, FileLists) {
  write("root/b.png", "x");
  write("root/a.png", "x");
  write("root/sub/c.png", "x");
  // Mode 0 stays in root, so it finds 2 files. Mode 8 adds sub's one file to the existing list, 2
  // + 1 = 3.
  run("setFileList", "%0, \"root\", \"*.png\", 0");
  EXPECT_EQ(num(0), 2);
  run("setFileList", "%0, \"root/sub\", \"*.png\", 8");
  EXPECT_EQ(num(0), 3);
  // Entries count from 0, so index 2 is the third entry and index 3 is past the end.
  run("getFileList", "$0, 2");
  EXPECT_EQ(str(0), "root/sub/c.png");
  EXPECT_TRUE(says(run("getFileList", "$0, 3"), u8"リストの範囲を超えています"));
  // Mode 1 descends into sub: a, b and sub/c give 3.
  run("setFileList", "%0, \"root\", \"*.png\", 1");
  EXPECT_EQ(num(0), 3);
}

TEST_F(LibraryCommands, GameNameAndArguments) {
  core::gameTitle = "Title";
  core::gameArguments = {"tsumugi", "first"};
  run("getGameName", "$0");
  EXPECT_EQ(str(0), "Title");
  // Index 0 is the program name; an index past the end gives an empty string. The arguments are
  // cleared afterwards because they are process-wide state.
  run("getArg", "1, $1");
  EXPECT_EQ(str(1), "first");
  run("getArg", "2, $1");
  EXPECT_EQ(str(1), "");
  core::gameArguments.clear();
}

TEST_F(LibraryCommands, LoopCountersAndDivisionByZero) {
  // The counter of "for %%3" is the variable %3 named when the loop began; a zero divisor is
  // reported and gives 0 instead of an infinity printed as a huge number.
  ASSERT_TRUE(loadGame({{"script/0.txt",
                         "console 1\n"
                         "cal %3 = 10\n"
                         "for %%3, 1, 3\n"
                         "cal %3 = 20\n"
                         "print %10\n"
                         "next\n"
                         "print \"|\", %10, \"|\", %20, \"|\"\n"
                         "print 1 / 0, 5 \\ 0, 7 % 0, \"|\"\n"
                         "end\n"}}));
  ::testing::internal::CaptureStderr();
  // %3 holds 10, so the counter is %10 and prints 1, 2, 3. It ends at 4, and %20 stays 0 even
  // though %3 became 20 inside the loop. Each of the three divisions prints 0.
  std::string out = runGame();
  // The zero-divisor report goes to stderr, which is captured here.
  std::string boxes = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "123|4|0|000|");
  EXPECT_TRUE(says(boxes, u8"ゼロで割ることはできません"));
}

TEST_F(LibraryCommands, LuaFormsReturnTheirResults) {
  registerLuaHost();
  write("root/a.png", "x");
  write("root/sub/b.png", "x");
  // Lua's match is one-based, so 'c' is at 3 where the script form gives 2. regexp_match with /g
  // counts both n's, giving 22n. rand and setFileList are nil in Lua.
  write("l.lua",
        "function probe()\n"
        "  local files = getFileList('root', '*.png', 1)\n"
        "  local folders = getFolderList('root', '*', 0)\n"
        "  local pieces = split('x;y', ';')\n"
        "  local at, n, ch = match('abc', 'c')\n"
        "  local y, mo, d = getLocalTime2(0)\n"
        "  local pos, cnt, m = regexp_match('banana', 'm/n/g')\n"
        "  return table.concat(files, ',') .. '|' .. table.concat(folders, ',') .. '|' ..\n"
        "      table.concat(pieces, ',') .. '|' .. at .. n .. ch .. '|' .. itos16(255) .. '|' ..\n"
        "      pos .. cnt .. m .. '|' .. tostring(rand) .. tostring(setFileList) .. '|' .. y\n"
        "end\n");
  EXPECT_EQ(run("loadLua", "\"l.lua\""), "");
  // Type 2 binds probe with a string result, which callBoundScriptFunction looks up by its crc32
  // hash and writes to $9.
  run("funcLua", "probe, 2");
  EXPECT_TRUE(callBoundScriptFunction(crc32_hash("probe"), "$9"));
  std::string got = str(9);
  // Everything after the last '|' is cut off, because that field is the clock's year.
  EXPECT_EQ(got.substr(0, got.rfind('|')),
            "root/a.png,root/sub/b.png|root/sub|x,y|31c|FF|22n|nilnil");
}

}  // namespace
}  // namespace tsumugi::script
