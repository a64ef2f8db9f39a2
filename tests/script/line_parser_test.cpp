#include "script/line_parser.h"

#include <gtest/gtest.h>

#include "resources/hashes.h"
#include "script/user_commands.h"

namespace tsumugi::script {
namespace {

struct LineCase {
  std::string line;
  TokenList tokens;
};

class LineParserTest : public ::testing::Test {
 protected:
  void SetUp() override { resetUserCommands(); }
  void TearDown() override { resetUserCommands(); }
};

TEST_F(LineParserTest, CodeLinesBecomeNameArgumentPairs) {
  const std::vector<LineCase> cases = {
      {"print 1", {"print", " 1"}},
      {"wait", {"wait", ""}},
      {"sp 1,\"a.png\"", {"sp", " 1,\"a.png\""}},
      // Names run over name characters only; the argument keeps its leading blanks.
      {"sp_x.2@a_b(1)", {"sp_x.2@a_b", "(1)"}},
      {"a  \t x \t", {"a", "  \t x"}},
      // Segments: ':' cuts, each piece is trimmed, empty pieces vanish.
      {"a 1 : b 2", {"a", " 1", "b", " 2"}},
      {"a::  :b", {"a", "", "b", ""}},
      {"a 1:", {"a", " 1"}},
      // A later segment takes its first byte whatever it is.
      {"a:*label x", {"a", "", "*label", " x"}},
      {"a:%1=2", {"a", "", "%1", "=2"}},
      {"a: 9x", {"a", "", "9x", ""}},
      // Comments end the line outside quotes.
      {"print 1 ; note", {"print", " 1"}},
      {"print 1// note", {"print", " 1"}},
      {"print 1/2", {"print", " 1/2"}},
      {"print \"a;b//c:d\" ; x", {"print", " \"a;b//c:d\""}},
      {"print 'a:b' : c", {"print", " 'a:b'", "c", ""}},
      // A quote opens a quoted part only when the same quote comes again later.
      {"print \"a;b", {"print", " \"a"}},
      {"print \"a:b", {"print", " \"a", "b", ""}},
      {"print 'a\";b' \"", {"print", " 'a\";b' \""}},
      {"print \"a\"b\":c", {"print", " \"a\"b\"", "c", ""}},
      {"print 'it\"s' : x \"y", {"print", " 'it\"s'", "x", " \"y"}},
      // A quote that closes after a comment character still protects it.
      {"print \"x;\"", {"print", " \"x;\""}},
      // Carriage returns are white space for the trim.
      {"a 1\r", {"a", " 1"}},
  };
  for (const auto& c : cases) {
    TokenList out;
    parseLine(c.line, out);
    EXPECT_EQ(out, c.tokens) << "line: " << c.line;
  }
}

TEST_F(LineParserTest, ConditionsChainInsideOneSegment) {
  const std::vector<LineCase> cases = {
      {"if(%a == 1) goto *x", {"if", "(%a == 1)", "goto", " *x"}},
      {"if (%a == 1) goto *x", {"if", " (%a == 1)", "goto", " *x"}},
      // The byte after ')' is swallowed whatever it is.
      {"if(%a==1)goto *x", {"if", "(%a==1)", "oto", " *x"}},
      {"if(%a==1)  \t goto *x", {"if", "(%a==1)", "goto", " *x"}},
      // Nested parentheses; a ')' before the first '(' does not count.
      {"if((%a+1)*(2)==4) b", {"if", "((%a+1)*(2)==4)", "b", ""}},
      {"if x) (y) b", {"if", " x) (y)", "b", ""}},
      {"elseif(%a) if(%b) c 1", {"elseif", "(%a)", "if", "(%b)", "c", " 1"}},
      {"else b 2", {"else", "", "b", " 2"}},
      {"else  if(1) c", {"else", "", "if", "(1)", "c", ""}},
      // No matching ')': empty condition, one byte skipped.
      {"if(%a goto", {"if", "", "", "%a goto"}},
      {"if %a", {"if", "", "", "%a"}},
      // Nothing after the condition.
      {"if(1)", {"if", "(1)"}},
      {"else", {"else", ""}},
      {"if(1) ", {"if", "(1)"}},
      // After a condition the name is only the run of name characters (possibly empty).
      {"if(1) *x", {"if", "(1)", "", "*x"}},
      // Segments after ':' start over.
      {"if(%a) b 1:c 2", {"if", "(%a)", "b", " 1", "c", " 2"}},
      // "else" and "if" are names only when the whole run matches.
      {"elsewhere 1", {"elsewhere", " 1"}},
      {"ifx(1) b", {"ifx", "(1) b"}},
  };
  for (const auto& c : cases) {
    TokenList out;
    parseLine(c.line, out);
    EXPECT_EQ(out, c.tokens) << "line: " << c.line;
  }
}

TEST_F(LineParserTest, OtherLinesStayWhole) {
  for (const char* line : {"", "*start", "*start ;x", " print 1", "1 2", "\"a\"", "//x", ";x",
                           "\x82\xA0\x82\xA2 text", "@a"}) {
    TokenList out;
    parseLine(line, out);
    EXPECT_EQ(out, TokenList{line}) << "line: " << line;
  }
}

TEST_F(LineParserTest, LineClassesByFirstByte) {
  EXPECT_EQ(classifyLine(""), LineClass::Empty);
  EXPECT_EQ(classifyLine("a"), LineClass::Code);
  EXPECT_EQ(classifyLine("Z 1"), LineClass::Code);
  EXPECT_EQ(classifyLine("*x"), LineClass::Label);
  for (const char* text : {" a", "\ta", "1", "\"", "/", ";", "@", "[", "`", "{", "\x82\xA0"}) {
    EXPECT_EQ(classifyLine(text), LineClass::Text) << text;
  }
}

TEST_F(LineParserTest, TwoByteCharactersAreNeverCut) {
  // 0x83 0x41 and 0x83 0x3B carry an 'A' and a ';' as second bytes; 0x81 0x46 is a full-width
  // colon with 'F' second. None of them may be read as ASCII.
  const std::string ka = "\x83\x41";
  const std::string semi = "\x83\x3B";
  const std::string colon = "\x81\x46";
  const std::vector<LineCase> cases = {
      {"print " + semi + "x", {"print", " " + semi + "x"}},
      {"print " + colon + "x", {"print", " " + colon + "x"}},
      {"print \"" + std::string("\x83\x22") + "x", {"print", " \"\x83\x22x"}},
      {"a:" + ka + "b", {"a", "", ka + "b", ""}},
      // The swallowed character after ')' is a whole two-byte character.
      {"if(1)" + ka + "b 2", {"if", "(1)", "b", " 2"}},
      {"if(" + std::string("\x83\x29") + ")x b", {"if", "(\x83\x29)", "b", ""}},
      {"else" + ka + "b", {"else", "", "b", ""}},
      // Without a condition, the character skipped after "if" is whole too.
      {"if" + ka + "b", {"if", "", "b", ""}},
      // A lead byte at the very end of the line.
      {"a \x83", {"a", " \x83"}},
  };
  for (const auto& c : cases) {
    TokenList out;
    parseLine(c.line, out);
    EXPECT_EQ(out, c.tokens) << "line: " << c.line;
  }
}

TEST_F(LineParserTest, LoadTimeNamesAreReturned) {
  TokenList out;
  DeclaredNames found;
  parseLine("defsub  mySub \t", out, &found);
  parseLine("funcLua \" luaF \" , 1, 2", out, &found);
  parseLine("if(1) funcSqu sqF", out, &found);
  parseLine("funcLua", out, &found);
  // Only the exact names declare, and text lines never do.
  parseLine("Defsub other", out, &found);
  parseLine(" defsub other2", out, &found);
  EXPECT_EQ(found.userCommands, std::vector<uint32_t>{crc32_hash("mySub")});
  EXPECT_EQ(found.scriptFunctions,
            (std::vector<uint32_t>{crc32_hash("\" luaF \""), crc32_hash("sqF")}));
  // Parsing alone registers nothing.
  EXPECT_FALSE(isUserCommand(crc32_hash("mySub")));
  registerDeclaredNames(found);
  EXPECT_TRUE(isUserCommand(crc32_hash("mySub")));
  EXPECT_TRUE(isScriptFunctionName(crc32_hash("sqF")));
}

struct SplitCase {
  const char* text;
  char separator;
  std::vector<std::string> pieces;
};

TEST(SplitArguments, PiecesAreTrimmedAndQuotesProtectSeparators) {
  const std::vector<SplitCase> cases = {
      {"", ',', {}},
      {"  ", ',', {""}},
      {"1", ',', {"1"}},
      {" 1 , \"a,b\" ,%2 ", ',', {"1", "\"a,b\"", "%2"}},
      {"a,,b,", ',', {"a", "", "b", ""}},
      {"'x,y',\"z", ',', {"'x,y'", "\"z"}},
      {"\"z,y", ',', {"\"z", "y"}},
      // No comment handling here.
      {"a;b//c", ',', {"a;b//c"}},
      {"a;b", ';', {"a", "b"}},
      {"1\r\n,\t2", ',', {"1", "2"}},
      // A second byte equal to the separator does not split.
      {"\x83\x2C,b", ',', {"\x83\x2C", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitArguments(c.text, c.separator), c.pieces) << "text: " << c.text;
  }
}

}  // namespace
}  // namespace tsumugi::script
