/*
 * Tests the variable commands through the ScriptTest harness. run(command, arguments) executes one
 * command and returns the error text it reports, which is empty on success. intVar, stringVar and
 * variables() read or seed the variable store between runs. The tests cover int and string
 * declarations, cal assignment and compound operators on integers, strings and bytes,
 * variableExist and variableErase, and the limits on reference chains and string length.
 */
#include "script_harness.h"

namespace tsumugi::script {
namespace {

class VariableCommands : public testing::ScriptTest {};

TEST_F(VariableCommands, DeclarationsCreateOnceAndAssign) {
  EXPECT_EQ(run("int", "a=5, b"), "");
  EXPECT_EQ(intVar("a"), 5);
  EXPECT_EQ(intVar("b"), 0);
  run("int", "a");
  EXPECT_EQ(intVar("a"), 5) << "declaring again keeps the value";
  // 7.9 is stored as 7, so a fractional value is truncated.
  run("int", "c = 7.9, d = \"12\"");
  EXPECT_EQ(intVar("c"), 7);
  EXPECT_EQ(intVar("d"), 0) << "a string stores its number";
  run("string", "s = \"text\", t, u = 5");
  EXPECT_EQ(stringVar("s"), "text");
  EXPECT_EQ(stringVar("t"), "");
  EXPECT_EQ(stringVar("u"), "") << "a number stores the empty text";
  // A string reference supplies a computed name.
  run("string", "name = \"computed\"");
  run("int", "$name = 3");
  EXPECT_EQ(intVar("computed"), 3);
}

// One cal row: the integer a is set to before, the statement runs, and a must then equal after; a
// refused statement therefore keeps before.
struct CalCase {
  int32_t before;
  const char* statement;
  int32_t after;
  const char* message;  // UTF-8 part of the reported message; "" for none
};

// Names each parameterised case by its statement in gtest output.
void PrintTo(const CalCase& c, std::ostream* os) {
  *os << c.statement;
}

class CalIntegers : public testing::ScriptTest, public ::testing::WithParamInterface<CalCase> {};

TEST_P(CalIntegers, Applies) {
  const CalCase& c = GetParam();
  variables().declareInt("a") = c.before;
  std::string err = run("cal", c.statement);
  EXPECT_EQ(intVar("a"), c.after);
  if (*c.message == '\0') {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// Worked values: -7 \= 2 gives -3 while 7 /= 2 gives 3; -3 >>= 1 gives -2, an arithmetic shift; 1
// <<= 33 gives 2, so the shift count wraps at 32; INT_MAX + 1 wraps to INT_MIN; 0xFFFFFFFF reads
// as -1. Every refused statement leaves a at 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalIntegers,
    ::testing::Values(
        CalCase{1, "%a = 42", 42, ""}, CalCase{1, "%a += 2.9", 3, ""}, CalCase{7, "%a /= 2", 3, ""},
        CalCase{-7, "%a \\= 2", -3, ""}, CalCase{7, "%a %= 3", 1, ""},
        CalCase{-3, "%a >>= 1", -2, ""}, CalCase{1, "%a <<= 33", 2, ""},
        CalCase{6, "%a &= 3", 2, ""}, CalCase{6, "%a |= 3", 7, ""}, CalCase{6, "%a ^= 3", 5, ""},
        CalCase{5, "%a -= 7", -2, ""}, CalCase{5, "%a *= -3", -15, ""},
        CalCase{2147483647, "%a += 1", -2147483647 - 1, ""}, CalCase{5, "%a = 0xFFFFFFFF", -1, ""},
        CalCase{5, "%a = \"text\"", 5, ""}, CalCase{5, "%a =", 5, "型が合いません"},
        CalCase{5, "%a /= 0", 5, "ゼロで割る"}, CalCase{5, "%a %= 0", 5, "ゼロで割る"},
        CalCase{5, "%a ! 1", 5, "代入演算子が不正です"},
        CalCase{5, "%a + 1", 5, "代入演算子が不正です"},
        CalCase{5, "a = 1", 5, "変数に代入する式ではありません"},
        CalCase{5, "%a = %missing", 5, "数値変数が不正です"}));

TEST_F(VariableCommands, CalOnStrings) {
  variables().declareString("s") = "ab";
  // += on a string appends; the other compound operators are refused with a message that names the
  // operator, and the value stays "abcd".
  EXPECT_EQ(run("cal", "$s += \"cd\""), "");
  EXPECT_EQ(stringVar("s"), "abcd");
  std::string err = run("cal", "$s -= \"cd\"");
  EXPECT_NE(err.find("文字変数に -= 複合代入演算子は使えません"), std::string::npos) << err;
  err = run("cal", "$s <<= \"cd\"");
  EXPECT_NE(err.find("文字変数に <<= 複合代入演算子は使えません"), std::string::npos) << err;
  EXPECT_EQ(stringVar("s"), "abcd");
  EXPECT_EQ(run("cal", "$s = 5"), "") << "a number leaves a string alone, silently";
  EXPECT_EQ(stringVar("s"), "abcd");
  // Adding the number 1 to the string drops its first byte, so "abcd" becomes "bcd".
  EXPECT_EQ(run("cal", "$s = $s + 1"), "");
  EXPECT_EQ(stringVar("s"), "bcd");
}

TEST_F(VariableCommands, CalMessageNamesScriptLineAndText) {
  std::string err = run("cal", "%a ? 1");
  // Script name (none yet), the 0-based line in brackets, the text and the mark.
  EXPECT_NE(err.find("[Error] script/0.txt[0] %a ? 1 ※代入演算子が不正です"), std::string::npos)
      << err;
}

TEST_F(VariableCommands, CalOnBytes) {
  variables().declareString("s") = std::string("ABCD");
  // *$s writes one byte at offset 0. *($s 1)2 writes two bytes from offset 1, low byte first, so
  // 0x6463 puts 'c' at offset 1 and 'd' at offset 2. A write that would run past the string's end
  // is refused and changes nothing.
  EXPECT_EQ(run("cal", "*$s = 0x61"), "");
  EXPECT_EQ(stringVar("s"), "aBCD");
  EXPECT_EQ(run("cal", "*($s 1)2 = 0x6463"), "");
  EXPECT_EQ(stringVar("s"), "acdD");
  EXPECT_EQ(run("cal", "*($s 3) += 1"), "");
  EXPECT_EQ(stringVar("s"), "acdE");
  EXPECT_EQ(run("cal", "*($s 0)4 = 0"), "");
  EXPECT_EQ(stringVar("s"), std::string(4, '\0'));
  std::string err = run("cal", "*($s 2)4 = 1");
  EXPECT_NE(err.find("文字列変数が不正です"), std::string::npos) << "past the end is refused";
  EXPECT_EQ(stringVar("s"), std::string(4, '\0'));
}

TEST_F(VariableCommands, ExistAndErase) {
  run("int", "r, a");
  run("string", "name = \"a\"");
  run("variableExist", "%r, %a");
  EXPECT_EQ(intVar("r"), 1);
  run("variableExist", "%r, $a");
  EXPECT_EQ(intVar("r"), 0) << "integer and string names are separate";
  run("variableExist", "%r, %200");
  EXPECT_EQ(intVar("r"), 1) << "numbered variables always exist";
  // %$name takes the integer name from the string variable name, so the integer a is erased.
  run("variableErase", "%$name");
  EXPECT_EQ(variables().findInt("a"), nullptr);
  run("variableExist", "%r, %a");
  EXPECT_EQ(intVar("r"), 0);
  EXPECT_EQ(run("variableErase", "%5"), "") << "numbered: nothing to erase";
  EXPECT_NE(run("variableErase", "name").find("変数が不正です"), std::string::npos);
}

TEST_F(VariableCommands, AReferenceChainLongerThanAnExpressionIsRefusedNotWalked) {
  // Each sigil nests one reference; a chain of 100 000 once overflowed the stack.
  run("int", "r");
  run("cal", "%r = 5");
  // The refused chain still lets the command write 0 into r rather than leave the 5.
  run("variableExist", "%r, " + std::string(100000, '%') + "x");
  EXPECT_EQ(intVar("r"), 0);
  run("variableExist", "%r, %%%%%0");
  EXPECT_EQ(intVar("r"), 1) << "a short chain still resolves";
}

TEST_F(VariableCommands, AStringStopsGrowingAtItsLengthLimit) {
  // Doubling a string in a loop once ran until the process died of memory.
  run("string", "s = \"x\"");
  std::string err;
  // Each pass doubles the string; the loop stops at the first reported error, and the string then
  // holds at kMaxStringLength. The a = b + c form below is refused the same way.
  for (int i = 0; i < 28 && err.empty(); ++i) err = run("cal", "$s += $s");
  EXPECT_NE(err.find("文字列が長すぎます"), std::string::npos) << err;
  EXPECT_EQ(stringVar("s").size(), kMaxStringLength) << "the last doubling that fits is kept";
  err = run("cal", "$s = $s + $s");
  EXPECT_NE(err.find("文字列が長すぎます"), std::string::npos) << err;
  EXPECT_EQ(stringVar("s").size(), kMaxStringLength);
}

}  // namespace
}  // namespace tsumugi::script
