// The snapshot text: C's number formats without the locale, the line grammar in both directions
// (groups, quoted items, trimming, repeated and damaged lines), the field declarations that read
// back what they wrote, and the bounds on what is read.
#include "core/snapshot.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "support/scratch_folder.h"

namespace tsumugi::core {
namespace {

// Takes the SnapshotItems by value and drains it with next(), copying each item view into a
// string.
std::vector<std::string> itemsOf(SnapshotItems items) {
  std::vector<std::string> out;
  std::string_view item;
  while (items.next(item)) out.emplace_back(item);
  return out;
}

// This is the reference output: snprintf follows the process's LC_NUMERIC, and 64 bytes is enough
// for any %g of a double.
std::string cFormat(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The values cover both zero signs, a float-rounded 0.1, and values either side of %g's switch to
// exponent form (exponent below -4 or at least 6). They also include the smallest subnormal and a
// repeating fraction.
const double kReals[] = {0.0,
                         -0.0,
                         1.0,
                         -2.5,
                         double(0.1f),
                         100000.0,
                         1000000.0,
                         1e-5,
                         0.0001,
                         123456789.0,
                         3.14159265358979,
                         1e300,
                         5e-324,
                         640.0 / 3,
                         -0.000123456789};

TEST(SnapshotFormat, RealsAreWhatPercentGGivesInTheCLocale) {
  // The reference is only locale-free if the C locale is in effect.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  for (double v : kReals) EXPECT_EQ(formatReal(v), cFormat("%g", v)) << v;
  // double(0.1f) is slightly above 0.1, but six significant digits round it to 0.1. 1e-5 has
  // exponent -5, which is below -4, so it takes e-form. 123456789 has exponent 8, which is at
  // least 6, so it becomes 1.23457e+08.
  EXPECT_EQ(formatReal(double(0.1f)), "0.1");
  EXPECT_EQ(formatReal(1e-5), "1e-05");
  EXPECT_EQ(formatReal(123456789.0), "1.23457e+08");
  EXPECT_EQ(formatReal(-0.0), "-0");
}

struct IntegerCase {
  const char* name;
  std::string (*format)(int64_t);
  int64_t value;
  const char* text;
};

TEST(SnapshotFormat, IntegersAsTheirFormatsWriteThem) {
  // Each value is first narrowed to the width its formatter takes, so -1 becomes all ones as
  // uint32_t.
  const IntegerCase cases[] = {
      {"%d", [](int64_t v) { return formatDecimal(v); }, -2147483648LL, "-2147483648"},
      {"%X of -1", [](int64_t v) { return formatHex(uint32_t(v)); }, -1, "FFFFFFFF"},
      {"%X", [](int64_t v) { return formatHex(uint64_t(v)); }, 0xABCDEF, "ABCDEF"},
      {"%lu of -1", [](int64_t v) { return formatUnsigned(uint32_t(v)); }, -1, "4294967295"},
      {"base 32", [](int64_t v) { return formatBase32(uint64_t(v)); }, 32 * 32 + 31, "10V"},
      {"base 32 of 0", [](int64_t v) { return formatBase32(uint64_t(v)); }, 0, "0"},
  };
  for (const IntegerCase& c : cases) EXPECT_EQ(c.format(c.value), c.text) << c.name;
  // 64 bits make 13 base-32 digits. The top digit holds the 4 leftover bits (F) and the other
  // twelve are V.
  EXPECT_EQ(formatBase32(std::numeric_limits<uint64_t>::max()), "FVVVVVVVVVVVV");
}

// A record with one field of every format, declared once for both directions.
struct Sample {
  std::string name;
  int32_t signedValue = 0;
  uint32_t flags = 0;
  uint32_t colour = 0;
  uint32_t elapsed = 0;
  float x = 0;
  double y = 0;
  uint64_t key = 0;
  std::string last;
};

// One declaration serves both directions: over a writer it appends items, over a parsed snapshot
// it reads them into s. The output shows each gap() adds a blank before the next item.
void syncSample(SnapshotFields& f, Sample& s) {
  f.text(s.name).decimal(s.signedValue).decimal(s.flags).gap();
  f.hex(s.colour).unsignedDecimal(s.elapsed).gap();
  f.real(s.x).real(s.y).base32(s.key).text(s.last);
}

// The fields append one Sample3 line to the writer, and finish returns the whole text.
std::string written(Sample s) {
  SnapshotWriter w;
  SnapshotFields f(w, "Sample3");
  syncSample(f, s);
  return w.finish();
}

// A Sample read back from written text, with what the reading said about the line.
struct ReadBack {
  Sample sample;
  bool found = false;
  bool complete = false;
  size_t problems = 0;
};

// Parses text, reads the Sample3 line into a default Sample and records what the reading reported.
// A parse failure fails the test and returns an empty ReadBack.
ReadBack readBack(const std::string& text) {
  ReadBack out;
  auto snapshot = Snapshot::parse(text);
  EXPECT_TRUE(snapshot.ok()) << text;
  if (!snapshot.ok()) return out;
  RestoreContext context;
  SnapshotFields f(*snapshot, "Sample3", context);
  syncSample(f, out.sample);
  out.found = f.found();
  out.complete = f.complete();
  out.problems = context.problems.size();
  return out;
}

TEST(SnapshotFields, OneDeclarationWritesTheLineAndReadsItBack) {
  // Through decimal(), flags 0x80000008 (2147483656) is written signed as 2147483656 - 4294967296
  // = -2147483640. The key 1025 is 1,0,1 in base 32.
  Sample s{"bg/a.png", -7, 0x80000008u, 0xFF102030u, 4294967295u, 0.1f, -2.5, 32 * 32 + 1, "end"};
  const std::string text = written(s);
  EXPECT_EQ(text, "Sample3=bg/a.png,-7,-2147483640, FF102030,4294967295, 0.1,-2.5,101,end\n");

  const ReadBack back = readBack(text);
  EXPECT_TRUE(back.found);
  EXPECT_TRUE(back.complete);
  EXPECT_EQ(back.problems, 0u);
  // Rewriting what was read must give the same text. Comparing flags shows the negative text
  // restores the same bits.
  EXPECT_EQ(written(back.sample), text);
  EXPECT_EQ(back.sample.flags, s.flags);
  EXPECT_EQ(back.sample.x, s.x);
}

TEST(SnapshotFields, TextItemsComeBackWhole) {
  // Names that the plain form would cut or trim are quoted; the rest are written as they are.
  const std::pair<std::string, bool> names[] = {
      {"plain.png", false}, {"a,b.png", true}, {"\"q", true},   {" lead", true},
      {"trail ", true},     {"", false},       {"x\"y", false}, {"\x82\xA0.png", false},
  };
  for (const auto& [name, quoted] : names) {
    Sample s;
    s.name = name;
    s.last = name;
    const std::string text = written(s);
    // Only the first item's quoting is checked here, but both items must read back whole.
    EXPECT_EQ(text.starts_with("Sample3=\""), quoted) << text;
    const ReadBack back = readBack(text);
    EXPECT_TRUE(back.complete) << text;
    EXPECT_EQ(back.sample.name, name) << text;
    EXPECT_EQ(back.sample.last, name) << text;
  }
}

struct ItemsCase {
  const char* name;
  const char* value;
  std::vector<std::string> items;
};

class SnapshotItemsSplit : public ::testing::TestWithParam<ItemsCase> {};

TEST_P(SnapshotItemsSplit, AsTheGrammarSays) {
  EXPECT_EQ(itemsOf(SnapshotItems(GetParam().value)), GetParam().items);
}

// A blank after a comma stays in the item unless the item is quoted. A value quoted from first to
// last byte is one item, with its inner quotes and commas. A quote inside an item, or one never
// closed, is plain text, and a trailing comma adds an empty last item.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotItemsSplit,
    ::testing::Values(ItemsCase{"Commas", "a,b,,c,", {"a", "b", "", "c", ""}},
                      ItemsCase{"Empty", "", {""}},
                      ItemsCase{"GroupBlanksStay", "1, 2", {"1", " 2"}},
                      ItemsCase{"WholeValueQuoted", "\"a, \"b\", c\"", {"a, \"b\", c"}},
                      ItemsCase{"WholeEmptyQuoted", "\"\"", {""}},
                      ItemsCase{"QuotedItemKeepsCommas", "x,\"a,b\",y", {"x", "a,b", "y"}},
                      ItemsCase{"QuotedFirstItem", "\"a,b\",5", {"a,b", "5"}},
                      ItemsCase{"QuotedItemAfterGroupBlank", "1, \"a,b\"", {"1", "a,b"}},
                      ItemsCase{"QuoteInsideAnItem", "x\"y,z", {"x\"y", "z"}},
                      ItemsCase{"UnclosedQuoteIsNoQuote", "x,\"a,b", {"x", "\"a", "b"}},
                      ItemsCase{"QuotedItemThenTrailingComma", "\"a,b\",", {"a,b", ""}}),
    [](const ::testing::TestParamInfo<ItemsCase>& info) { return std::string(info.param.name); });

struct LineCase {
  const char* name;
  std::string text;
  std::string key;
  std::optional<std::string> value;  // nothing: the key must be absent
};

class SnapshotLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SnapshotLines, ParseAsTheGrammarSays) {
  const LineCase& c = GetParam();
  auto snapshot = Snapshot::parse(c.text);
  ASSERT_TRUE(snapshot.ok());
  auto value = snapshot->value(c.key);
  // An absent key is nullopt on both sides, so one comparison covers both kinds of case.
  EXPECT_EQ(value ? std::optional<std::string>(std::string(*value)) : std::nullopt, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotLines,
    ::testing::Values(LineCase{"KeyAndValueTrimmed", " \tFile \t=  0,12 \r\n", "File", "0,12"},
                      LineCase{"InnerBlanksStay", "K= a  b \n", "K", "a  b"},
                      LineCase{"OnlyTheFirstEqualsSplits", "Integer=g_a=1,\n", "Integer", "g_a=1,"},
                      LineCase{"LaterLineReplaces", "K=1\nK=2\n", "K", "2"},
                      LineCase{"LineWithoutEqualsIgnored", "junk\nK=1\n", "junk", std::nullopt},
                      LineCase{"EmptyKeyIgnored", " =5\n", "", std::nullopt},
                      LineCase{"LastLineCutShortIgnored", "K=1\nFile=0,1", "File", std::nullopt},
                      LineCase{"LongestKey", std::string(255, 'k') + "=1\n", std::string(255, 'k'),
                               "1"},
                      LineCase{"LongerKeyIgnored", std::string(256, 'k') + "=1\n",
                               std::string(256, 'k'), std::nullopt},
                      LineCase{"LeadByteNeverSwallowsTheLineFeed", "A=x\x81\nB=2\n", "B", "2"},
                      LineCase{"LongValue", "V=" + std::string(100000, 'v') + "\n", "V",
                               std::string(100000, 'v')}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

struct DamagedCase {
  const char* name;
  const char* line;
  int32_t a, b;  // the fields after reading (each starts at 111)
  uint32_t c;    // starts at 222
  bool complete;
  size_t problems;
};

TEST(SnapshotFields, DamagedAndShortLinesKeepTheirDefaults) {
  // A short line fills what it has and is merely incomplete. Bad or out-of-range items keep their
  // default while later items are still read, and one line counts as one problem however many
  // items are bad. A decimal field takes the 32-bit unsigned range, so 4294967295 is -1, and hex
  // FFFFFFFF fits while 100000000 does not.
  const DamagedCase cases[] = {
      {"Whole", "K=1,-2,ff\n", 1, -2, 0xFF, true, 0},
      {"Short", "K=1\n", 1, 111, 222, false, 0},
      {"Absent", "L=1\n", 111, 111, 222, false, 0},
      {"TrailingJunk", "K=12x,5,1\n", 111, 5, 1, false, 1},
      {"TwoBadItemsOneProblem", "K=,5,zz\n", 111, 5, 222, false, 1},
      {"TooLargeForItsField", "K=4294967296,-2147483649,100000000\n", 111, 111, 222, false, 1},
      {"UnsignedRangeTaken", "K=4294967295,+3,FFFFFFFF\n", -1, 3, 0xFFFFFFFF, true, 0},
      {"BlanksAroundNumbers", "K= 7 ,\t8, a \n", 7, 8, 0xA, true, 0},
  };
  for (const DamagedCase& c : cases) {
    auto snapshot = Snapshot::parse(c.line);
    ASSERT_TRUE(snapshot.ok());
    int32_t a = 111, b = 111;
    uint32_t h = 222;
    RestoreContext context;
    SnapshotFields f(*snapshot, "K", context);
    // hex() reads digits without a 0x prefix, so ff gives 255.
    f.decimal(a).decimal(b).hex(h);
    EXPECT_EQ(a, c.a) << c.name;
    EXPECT_EQ(b, c.b) << c.name;
    EXPECT_EQ(h, c.c) << c.name;
    EXPECT_EQ(f.complete(), c.complete) << c.name;
    EXPECT_EQ(context.problems.size(), c.problems) << c.name;
  }
}

TEST(SnapshotFields, RealsReadBackOnlyFinite) {
  // Each value is quoted so 1,5 stays one item. NaN, infinities, anything beyond float range such
  // as 1e39, a decimal comma, hex text and an empty item are all refused. x keeps 3 and the line
  // is marked damaged.
  for (const char* bad : {"nan", "inf", "-inf", "1e999", "1e39", "1,5", "0x10", ""}) {
    auto snapshot = Snapshot::parse(std::string("K=\"") + bad + "\"\n");
    ASSERT_TRUE(snapshot.ok());
    float x = 3;
    RestoreContext context;
    SnapshotFields f(*snapshot, "K", context);
    f.real(x);
    EXPECT_EQ(x, 3) << bad;
    EXPECT_TRUE(f.damaged()) << bad;
  }
}

TEST(Snapshot, BoundsOnWhatIsRead) {
  // One byte over kMaxSnapshotBytes is refused. The loop makes kMaxSnapshotLines + 1 lines, and
  // dropping one "a=\n" leaves exactly the limit, which is accepted.
  EXPECT_FALSE(Snapshot::parse(std::string(kMaxSnapshotBytes + 1, '\n')).ok());
  std::string lines;
  for (size_t i = 0; i <= kMaxSnapshotLines; ++i) lines += "a=\n";
  EXPECT_FALSE(Snapshot::parse(lines).ok());
  lines.resize(lines.size() - 3);
  EXPECT_TRUE(Snapshot::parse(lines).ok());

  RestoreContext context;
  // note keeps at most kMaxProblems messages and only counts the rest.
  for (int i = 0; i < 1000; ++i) context.note("problem");
  EXPECT_EQ(context.problems.size(), RestoreContext::kMaxProblems);
  EXPECT_EQ(context.unlistedProblems, 1000 - RestoreContext::kMaxProblems);
}

// A locale whose decimal separator is a comma, made in the test's scratch folder with localedef.
class CommaLocale : public ::testing::Test {
 protected:
  // Builds a numeric locale from a localedef source in the scratch folder and points setlocale at
  // it through LOCPATH. If localedef is missing or fails, the test is skipped rather than failed.
  void SetUp() override {
    const auto source = scratch_ / "comma.src";
    std::ofstream(source) << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                             "grouping 3;3\nEND LC_NUMERIC\n";
    const std::string command = "localedef -c -i " + source.string() + " -f ANSI_X3.4-1968 " +
                                (scratch_ / "comma").string() + " >/dev/null 2>&1";
    (void)std::system(command.c_str());
    ::setenv("LOCPATH", scratch_.path().c_str(), 1);
    if (std::setlocale(LC_NUMERIC, "comma") == nullptr) {
      ::unsetenv("LOCPATH");
      GTEST_SKIP() << "localedef could not make a locale with a decimal comma";
    }
  }
  void TearDown() override {
    // Restoring C keeps the C-locale assertion in the formatting tests true for tests that run
    // later.
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
  }
  test_support::ScratchFolder scratch_{"snapshot"};
};

TEST_F(CommaLocale, NumbersIgnoreTheProcessLocale) {
  // Once the comma locale is confirmed active, formatReal, the written line and its read-back must
  // still use '.' and no digit grouping.
  ASSERT_EQ(cFormat("%g", 2.5), "2,5") << "the locale is in effect";
  EXPECT_EQ(formatReal(2.5), "2.5");
  EXPECT_EQ(formatReal(1234567.0), "1.23457e+06");
  Sample s;
  s.x = 2.5f;
  s.y = -0.125;
  s.signedValue = 1234567;
  const std::string text = written(s);
  EXPECT_EQ(text, "Sample3=,1234567,0, 0,0, 2.5,-0.125,0,\n");
  const ReadBack back = readBack(text);
  EXPECT_TRUE(back.complete);
  EXPECT_EQ(back.sample.x, 2.5f);
  EXPECT_EQ(back.sample.y, -0.125);
}

}  // namespace
}  // namespace tsumugi::core
