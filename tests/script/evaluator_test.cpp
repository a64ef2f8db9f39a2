/*
 * Checks the script expression evaluator from outside. Each parameterised Case is evaluated once
 * uncached and twice through the cache, and all three results must agree. Where compile marks an
 * expression integer-typed, its integer form must give the double form's number. Fixed tests cover
 * bad references, the length limit, cached references across erase and redeclare, the edges of the
 * 32-bit range, division by constants for a spread of numerators, and the double-to-integer
 * conversions.
 */
#include "script/evaluator.h"

#include <climits>
#include <cmath>

#include "script_harness.h"

namespace tsumugi::script {
namespace {

using testing::ScriptTest;

// kind is the expected value kind; number is checked only for kNumber, and a NaN there means the
// result must also be NaN; str is checked only for kString.
struct Case {
  const char* text;
  int kind;
  double number;
  const char* str;  // expected text for strings
};

// gtest uses this to print a parameter, so a failing case shows just its quoted expression text.
void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class EvaluatorCases : public ScriptTest, public ::testing::WithParamInterface<Case> {
 protected:
  // These values feed the References cases: "%%1" reads %1 = 3 and then %3 = 42; "%$n" reads $n =
  // "hp" and then %hp = 120; "$%1" reads $3 = "third".
  void SetUp() override {
    ScriptTest::SetUp();
    VariableStore& v = variables();
    v.numberedInt(0) = 7;
    v.numberedInt(1) = 3;
    v.numberedInt(3) = 42;
    v.numberedString(3) = "third";
    v.declareInt("a") = 5;
    v.declareInt("hp") = 120;
    v.declareString("n") = "hp";
    v.declareString("s") = "AB";
    v.declareInt("i") = 3;
  }
};

TEST_P(EvaluatorCases, CachedAndUncachedAgree) {
  const Case& c = GetParam();
  // Pass 0 bypasses the cache. Pass 1 goes through evaluate and may fill the cache, so pass 2
  // checks that a reused entry still gives the same kind and value.
  for (int pass = 0; pass < 3; ++pass) {
    ScriptValue v = pass == 0 ? evaluateUncached(c.text) : evaluate(c.text);
    EXPECT_EQ(v.kind, c.kind) << "pass " << pass;
    if (c.kind == kNumber) {
      if (std::isnan(c.number)) {
        EXPECT_TRUE(std::isnan(v.number));
      } else {
        EXPECT_DOUBLE_EQ(v.number, c.number) << "pass " << pass;
      }
    }
    if (c.kind == kString) {
      EXPECT_EQ(v.text, c.str) << "pass " << pass;
    }
  }
}

TEST_P(EvaluatorCases, IntegerFormGivesTheSameNumber) {
  const Case& c = GetParam();
  CompiledExpression e = CompiledExpression::compile(c.text);
  // Expressions the compiler does not type as integer have no integer form to compare.
  if (!e.integerTyped()) return;
  EvalState st;
  ::testing::internal::CaptureStderr();
  int64_t n = e.evaluateInteger(st);
  ::testing::internal::GetCapturedStderr();
  // An integer-typed expression must also be expected as a number; kNoValue or string cases must
  // never be integer-typed.
  EXPECT_EQ(static_cast<double>(n), c.number);
  EXPECT_EQ(c.kind, kNumber);
}

// Per these cases: a leading '.' gives a string, a number stops at its second '.', an unclosed
// quote takes the rest of the text, and non-ASCII bytes pass through unchanged as a string.
INSTANTIATE_TEST_SUITE_P(
    Tokens, EvaluatorCases,
    ::testing::Values(Case{"", kNoValue, 0, ""}, Case{"   ", kNoValue, 0, ""},
                      Case{"0x1F", kNumber, 31, ""}, Case{"1x1F", kNumber, 31, ""},
                      Case{"0xffFFffFF", kNumber, 4294967295.0, ""}, Case{".5", kString, 0, ".5"},
                      Case{"1.5.7", kNumber, 1.5, ""}, Case{"abc", kString, 0, "abc"},
                      Case{"\"a b;c\"", kString, 0, "a b;c"}, Case{"'it'", kString, 0, "it"},
                      Case{"\"open", kString, 0, "open"}, Case{"x\"y\"", kString, 0, "x\"y\""},
                      Case{"\x82\xA0\x82\xA2", kString, 0, "\x82\xA0\x82\xA2"}));

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, EvaluatorCases,
    ::testing::Values(Case{"3 / 2", kNumber, 1.5, ""}, Case{"7 \\ 2", kNumber, 3, ""},
                      Case{"-7 \\ 2", kNumber, -3, ""}, Case{"7 % 2.5", kNumber, 2, ""},
                      Case{"-7 % 2", kNumber, -1, ""}, Case{"2 + 3 * 4", kNumber, 14, ""},
                      Case{"(2 + 3) * 4", kNumber, 20, ""}, Case{"10 - 2 - 3", kNumber, 5, ""},
                      Case{"1 + 2 < 4", kNumber, 1, ""}, Case{"1 / 0", kNumber, 0, ""},
                      Case{"1 +", kNumber, 1, ""}));

// Adding a number and a string drops that many leading characters ("2 + abcd" gives "cd", "ab + 5"
// gives ""). Subtraction reads a string as 0. Two quoted operands compare as text, so "10" < "9"
// is true.
INSTANTIATE_TEST_SUITE_P(
    StringsAndNumbers, EvaluatorCases,
    ::testing::Values(Case{"2 + abcd", kString, 2, "cd"}, Case{"abcdef + 2", kString, 0, "cdef"},
                      Case{"ab + 5", kString, 0, ""}, Case{"9 + ab", kString, 9, ""},
                      Case{"ab + cd", kString, 0, "abcd"}, Case{"(2 + abcd) - 1", kNumber, 1, ""},
                      Case{"ab - 1", kNumber, -1, ""}, Case{"\"10\" < \"9\"", kNumber, 1, ""},
                      Case{"10 < 9", kNumber, 0, ""}, Case{"abc == abc", kNumber, 1, ""},
                      Case{"abc != abd", kNumber, 1, ""}, Case{"ab < abc", kNumber, 1, ""},
                      Case{"5 == \"\"", kNumber, 1, ""}, Case{"\"\xFF\" > a", kNumber, 1, ""}));

// "1 << 33" gives 2, the same as "1 << 1", so the shift count wraps at 32 here.
INSTANTIATE_TEST_SUITE_P(
    LogicAndBits, EvaluatorCases,
    ::testing::Values(Case{"1 && 0", kNumber, 0, ""}, Case{"2 || 0", kNumber, 1, ""},
                      Case{"6 & 3", kNumber, 2, ""}, Case{"6 | 3", kNumber, 7, ""},
                      Case{"6 ^ 3", kNumber, 5, ""}, Case{"1 << 33", kNumber, 2, ""},
                      Case{"-8 >> 1", kNumber, -4, ""}, Case{"0xFFFFFFFF & 0xFF", kNumber, 255, ""},
                      Case{"1 < 2 && 3 > 2", kNumber, 1, ""}, Case{"2 <= 2", kNumber, 1, ""},
                      Case{"3 >= 4", kNumber, 0, ""},
                      // A single '=' swallows the token after it.
                      Case{"1 = 2", kNumber, 0, ""}, Case{"1 = 2 1", kNumber, 1, ""}));

// Prefixes stack: "--5" is 5 and "-!0" is -1. A negated plain word such as "-abc" reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, EvaluatorCases,
    ::testing::Values(Case{"--5", kNumber, 5, ""}, Case{"!--5", kNumber, 0, ""},
                      Case{"-!0", kNumber, -1, ""}, Case{"---5", kNumber, -5, ""},
                      Case{"+-5", kNumber, -5, ""}, Case{"-%a", kNumber, -5, ""},
                      Case{"!(1 - 1)", kNumber, 1, ""}, Case{"!%a", kNumber, 0, ""},
                      Case{"-abc", kNumber, 0, ""}, Case{"3 - -2", kNumber, 5, ""},
                      // '-' before '(' is not a prefix: it is the one-character string "-".
                      Case{"-(1)", kString, 0, "-"}));

// "$(x)w" gives text zero-padded to width w, with the sign ahead of the zeros ("-003"), and drops
// the fraction ("7"). "%(…)" parses text or an expression as a number. "*(…)" reads byte values,
// and a trailing count of 2 takes two bytes, low byte first (0x4241). Without parentheses '*'
// starts a label string with its spaces removed.
INSTANTIATE_TEST_SUITE_P(
    Forms, EvaluatorCases,
    ::testing::Values(Case{"$(5)3", kString, 0, "005"}, Case{"$(7.9)", kString, 0, "7"},
                      Case{"$(-3)4", kString, 0, "-003"}, Case{"$(abc)", kString, 0, "abc"},
                      Case{"%(\"0x10\")", kNumber, 16, ""}, Case{"%(\"12.5\")", kNumber, 12.5, ""},
                      Case{"%(3 + 4)", kNumber, 7, ""}, Case{"*(\"AB\")", kNumber, 65, ""},
                      Case{"*(\"AB\")2", kNumber, 0x4241, ""}, Case{"*$s", kNumber, 65, ""},
                      Case{"*(\"\")", kNumber, 0, ""}, Case{"*label", kString, 0, "*label"},
                      Case{"*a b 1", kString, 0, "*ab1"}, Case{"?", kString, 0, "?"}));

INSTANTIATE_TEST_SUITE_P(
    References, EvaluatorCases,
    ::testing::Values(Case{"%0", kNumber, 7, ""}, Case{"%a", kNumber, 5, ""},
                      Case{"%%1", kNumber, 42, ""}, Case{"%$n", kNumber, 120, ""},
                      Case{"$%1", kString, 0, "third"}, Case{"$s + $n", kString, 0, "ABhp"},
                      Case{"%i % 2", kNumber, 1, ""}, Case{"%a % 3 + 1", kNumber, 3, ""}));

// %9 is set to 300 so that "%%9" points past the numbered range, as "%256" does directly. Every
// case must both print "[Error]" and give kNoValue.
TEST_F(ScriptTest, BadReferencesAreReportedAndGiveNoValue) {
  const char* cases[] = {"%nothere", "$nothere + a", "%256", "%%9", "%"};
  variables().numberedInt(9) = 300;
  for (const char* text : cases) {
    ::testing::internal::CaptureStderr();
    ScriptValue v = evaluate(text);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(v.kind, kNoValue) << text;
    EXPECT_NE(err.find("[Error]"), std::string::npos) << text;
  }
}

TEST_F(ScriptTest, OverlongExpressionIsReportedNotEvaluated) {
  // 255 characters is the longest accepted text; one more must be refused without a result.
  std::string text(255, '1');
  EXPECT_EQ(evaluate(text).kind, kNumber);
  text += "1";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(evaluate(text).kind, kNoValue);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[Error]"), std::string::npos);
}

// A cached "%x" must not keep pointing at the erased variable: after the erase it reports an
// error, and after the redeclare it reads 9.
TEST_F(ScriptTest, CachedReferenceFollowsEraseAndRedeclare) {
  variables().declareInt("x") = 1;
  EXPECT_EQ(evaluate("%x").number, 1);
  variables().eraseInt("x");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(evaluate("%x").kind, kNoValue);
  ::testing::internal::GetCapturedStderr();
  variables().declareInt("x") = 9;
  EXPECT_EQ(evaluate("%x").number, 9);
}

// The integer form of an expression must give the double form's number wherever it exists,
// most of all at the edges of the 32-bit range, and step aside where it could not.
TEST_F(ScriptTest, IntegerFormMatchesTheNumberAtTheEdges) {
  variables().declareInt("max") = INT32_MAX;
  variables().declareInt("min") = INT32_MIN;
  variables().declareInt("m1") = -1;
  variables().declareInt("z") = 0;
  variables().numberedInt(5) = 5;
  struct Edge {
    const char* text;
    bool integer;
  };
  // An entry's flag says whether the compiler may use integer arithmetic. It is false where the
  // exact result cannot be kept: '/', a fraction, or products past 2^53 such as %max * %max, which
  // is about 4.6e18. 2^52 + 2^52 = 2^53 is still exact, so it stays integer-typed; 2^52 + (2^52 +
  // 1) would need 2^53 + 1, so it does not.
  const Edge edges[] = {
      {"%max + %max", true},
      {"%min - %max", true},
      {"%max * 1000", true},
      {"%max * %max", false},
      {"(%max + 1) * (%min - 1)", false},
      {"%min \\ %m1", true},
      {"%min % %m1", true},
      {"-%min % 7", true},
      {"%min % 7", true},
      {"%min \\ 7", true},
      {"%max % %z", true},
      {"%max \\ 0", true},
      {"%max / 2", false},
      {"%max + 0.5", false},
      {"(%max + %max) & 0xFF", true},
      {"(%max + 1) | 0", true},
      {"%min ^ %m1", true},
      {"%max << 31", true},
      {"%min >> 33", true},
      {"(%max * 4) >> 1", true},
      {"%%5 + !%z - -%m1", true},
      {"%max == %max && %min < 0", true},
      {"-9007199254740992", true},
      {"9007199254740992 + 0", false},
      {"4503599627370496 + 4503599627370496", true},
      {"4503599627370496 + 4503599627370497", false},
  };
  for (const Edge& edge : edges) {
    CompiledExpression e = CompiledExpression::compile(edge.text);
    EXPECT_EQ(e.integerTyped(), edge.integer) << edge.text;
    EvalState numberState, integerState;
    ::testing::internal::CaptureStderr();
    double number = e.evaluateNumber(numberState);
    std::string numberErr = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    // Whatever form the compiler chose, the 32-bit result must equal toInt32 of the double result.
    // The error text and the failed flag must match too, so the fast path cannot hide or add a
    // report.
    int32_t narrow = e.evaluateInt32(integerState);
    std::string integerErr = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(narrow, toInt32(number)) << edge.text;
    EXPECT_EQ(integerErr, numberErr) << edge.text;
    EXPECT_EQ(integerState.failed, numberState.failed) << edge.text;
    if (e.integerTyped()) {
      EvalState st;
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(static_cast<double>(e.evaluateInteger(st)), number) << edge.text;
      ::testing::internal::GetCapturedStderr();
    }
  }
}

// Division by a constant runs on the constant's reciprocal; it must give the double form's
// quotient and remainder for every 32-bit numerator.
TEST_F(ScriptTest, DivisionByAConstantMatchesTheNumber) {
  int32_t& x = variables().declareInt("x");
  const char* divisors[] = {"2", "3", "7", "10", "641", "65536", "2147483647", "2147483648"};
  std::vector<int32_t> numerators = {INT32_MIN, INT32_MIN + 1, -65537,        -7,       -1, 0, 1, 6,
                                     7,         65535,         INT32_MAX - 1, INT32_MAX};
  // A fixed seed with a linear congruential step gives the same 2000 extra numerators on every
  // run.
  uint32_t seed = 12345;
  for (int k = 0; k < 2000; ++k) {
    seed = seed * 1664525u + 1013904223u;
    numerators.push_back(static_cast<int32_t>(seed));
  }
  for (const char* d : divisors) {
    for (const char* op : {" % ", " \\ "}) {
      for (const char* sign : {"", "-"}) {
        const std::string text = std::string("%x") + op + sign + d;
        // Here the sign sits inside parentheses, so "(-d)" is compiled as one negative constant
        // rather than as a prefix on the divisor. Both spellings must stay integer-typed and match
        // the double form.
        const std::string constantText = std::string("%x") + op + "(" + sign + d + ")";
        for (const std::string& t : {text, constantText}) {
          CompiledExpression e = CompiledExpression::compile(t);
          ASSERT_TRUE(e.integerTyped()) << t;
          for (int32_t n : numerators) {
            x = n;
            EvalState a, b;
            ASSERT_EQ(static_cast<double>(e.evaluateInteger(a)), e.evaluateNumber(b))
                << t << " with %x = " << n;
          }
        }
      }
    }
  }
}

// toInt32 truncates toward zero and wraps modulo 2^32: 4294967295 gives -1 and 2^32 + 5 gives 5.
// NaN gives 0, and toUint32(-1) wraps to the all-ones value.
TEST(Conversions, IntegerConversionWrapsAndTruncates) {
  EXPECT_EQ(toInt32(2.9), 2);
  EXPECT_EQ(toInt32(-2.9), -2);
  EXPECT_EQ(toInt32(4294967295.0), -1);
  EXPECT_EQ(toInt32(4294967296.0 + 5), 5);
  EXPECT_EQ(toInt32(NAN), 0);
  EXPECT_EQ(toUint32(-1), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace tsumugi::script
