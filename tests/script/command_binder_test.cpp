// The row binder and the command table: what a row derives from its function's parameters
// (counts, conversions, result writes, optional arguments, tails) and from its returned value,
// the same row called through a foreign language's accessors and from real Lua and Squirrel
// code, and a name given twice.
#include <stdexcept>

#include "foreign_host_fixture.h"
#include "platform/text_edge.h"
#include "script/argument_accessors.h"
#include "script/command_binder.h"
#include "script/messages.h"
#include "script/script_functions.h"
#include "script_harness.h"

namespace tsumugi::script {
namespace {

// Records the output of maybe and join, which have no result argument. SetUp clears it, so the
// bad-count test can check that no function body ran.
std::string seen;

// Two int inputs and one OutInt give the row three arguments and one result, with the signature
// "int, int, out int".
void sum(int32_t a, int32_t b, OutInt& total) {
  total = a + b;
}
// A Shown parameter accepts any value and carries its text, so the number 1.5 arrives as "1.5".
void describe(std::string_view name, Shown value, OutText& out) {
  out = std::string(name) + "=" + value.text;
}
// The optional parameter shows as "[int]" and raises maxArguments to 2. When it is left out,
// value_or(100) applies, so "1" gives "101" and "1, 2" gives "3".
void maybe(int32_t base, std::optional<int32_t> extra) {
  seen = std::to_string(base + extra.value_or(100));
}
// A Rest tail gives maxArguments -1 and the signature "value...". It may be empty, as in tJoin
// "only".
void join(std::string_view first, Rest<Shown> rest) {
  seen = std::string(first);
  for (int i = 0; i < rest.size(); ++i) seen += "," + rest[i].text;
}
// The result is never assigned. The own language then leaves the named variable unchanged, and a
// foreign caller still gets one pushed nil.
void leaveUnset(OutInt&) {}
void fails(int32_t) {
  throw std::runtime_error("unwinding");
}

// Tests index rows by position (0 is tSum, 4 is tUnset, 5 is tFails), and the duplicate-name test
// expects findCommand to return &kRows[0]. Reordering this table breaks both.
constexpr CommandRow kRows[] = {
    command<sum>("tSum"),   command<describe>("tDescribe"), command<maybe>("tMaybe"),
    command<join>("tJoin"), command<leaveUnset>("tUnset"),  command<fails>("tFails"),
};

class CommandBinder : public testing::ScriptTest {
 protected:
  // The one family is named "test", and the duplicate-name error quotes that name. n = -7 and s =
  // "old" are starting values that a skipped write leaves visible.
  void SetUp() override {
    ScriptTest::SetUp();
    static constexpr CommandFamily kTest[] = {
        {"test", []() -> std::span<const CommandRow> { return kRows; }}};
    ASSERT_TRUE(buildCommandTable(kTest));
    run("int", "n = -7");
    run("string", "s = \"old\"");
    seen.clear();
  }
  // msg gives engine text, while captured errors are UTF-8, so the message is converted before
  // searching.
  static bool saysBadCount(const std::string& err) {
    return err.find(platform::engineToUtf8(msg(Msg::BadArgumentCount))) != std::string::npos;
  }
};

TEST_F(CommandBinder, RowsDeriveTheirShapeFromTheFunction) {
  EXPECT_EQ(kRows[0].minArguments, 3);
  EXPECT_EQ(kRows[0].maxArguments, 3);
  EXPECT_EQ(kRows[0].results, 1);
  EXPECT_EQ(kRows[0].signature, "int, int, out int");
  EXPECT_EQ(kRows[1].signature, "text, value, out text");
  EXPECT_EQ(kRows[2].signature, "int, [int]");
  EXPECT_EQ(kRows[2].maxArguments, 2);
  EXPECT_EQ(kRows[3].signature, "text, value...");
  EXPECT_EQ(kRows[3].maxArguments, -1);
}

bool loadNothing(std::string_view) {
  return false;
}

// Rows keep the file and line they are written on, also when a helper passes its own caller's
// place on (the foreign-language rows).
TEST(CommandRowPlace, IsWhereTheRowIsWritten) {
  constexpr CommandRow bound = command<sum>("tSum");
  // __LINE__ - 1 is the line of the row declared just above, which is what where.line must hold.
  const unsigned boundLine = __LINE__ - 1;
  constexpr CommandRow own = ownTextRow("tOwn", nullptr);
  const unsigned ownLine = __LINE__ - 1;
  using LuaRows = ForeignLanguageCommands<Language::Lua, loadNothing>;
  // rows returns several rows from one call, and each must carry this call's file and line.
  constexpr auto foreign = LuaRows::rows("tLoad", "tFunc", "tExec");
  const unsigned foreignLine = __LINE__ - 1;
  EXPECT_TRUE(std::string_view(bound.where.file).ends_with("command_binder_test.cpp"))
      << bound.where.file;
  EXPECT_EQ(bound.where.line, boundLine);
  EXPECT_EQ(own.where.line, ownLine);
  for (const CommandRow& row : foreign) {
    EXPECT_STREQ(row.where.file, bound.where.file);
    EXPECT_EQ(row.where.line, foreignLine) << row.name;
  }
}

TEST_F(CommandBinder, OwnLanguageArgumentsAndResults) {
  // 2.9 truncates to 2, and 2 + 40 = 42 is written into %n.
  EXPECT_EQ(run("tSum", "2.9, 40, %n"), "");
  EXPECT_EQ(intVar("n"), 42) << "numbers truncate toward zero";
  EXPECT_EQ(run("tDescribe", "\"x\", 1.5, $s"), "");
  EXPECT_EQ(stringVar("s"), "x=1.5");
  EXPECT_EQ(run("tMaybe", "1"), "");
  EXPECT_EQ(seen, "101");
  EXPECT_EQ(run("tMaybe", "1, 2"), "");
  EXPECT_EQ(seen, "3");
  EXPECT_EQ(run("tJoin", "\"a\", 1, \"b\""), "");
  EXPECT_EQ(seen, "a,1,b");
  EXPECT_EQ(run("tJoin", "\"only\""), "");
  EXPECT_EQ(seen, "only");
  // n still holds 42 from the tSum call above, so an unchanged n shows that nothing was written.
  run("tUnset", "%n");
  EXPECT_EQ(intVar("n"), 42) << "an unset result writes nothing";
}

// Too few, too many, and empty argument lists are all refused before the call, so seen stays
// empty. A string variable in an int result slot reports BadIntVariable and leaves s as "old".
TEST_F(CommandBinder, WrongCountsAndResultVariablesAreReportedBeforeTheCall) {
  EXPECT_TRUE(saysBadCount(run("tSum", "1, %n")));
  EXPECT_TRUE(saysBadCount(run("tSum", "1, 2, %n, 4")));
  EXPECT_TRUE(saysBadCount(run("tMaybe", "")));
  EXPECT_TRUE(saysBadCount(run("tJoin", "")));
  EXPECT_EQ(seen, "") << "nothing ran";
  std::string err = run("tSum", "1, 2, $s");
  EXPECT_NE(err.find(platform::engineToUtf8(msg(Msg::BadIntVariable))), std::string::npos);
  EXPECT_EQ(stringVar("s"), "old");
}

// A foreign language in miniature: arguments are values, results are pushed.
struct Foreign {
  std::vector<ScriptValue> arguments;
  std::vector<std::string> pushed;
};
Foreign& foreign(void* ctx) {
  return *static_cast<Foreign*>(ctx);
}
// Maps the accessors' 1-based index onto the vector and gives nullptr outside 1..size. Each reader
// below then falls back to kNoValue, zero or an empty view.
const ScriptValue* foreignValue(void* ctx, int i) {
  auto& v = foreign(ctx).arguments;
  return i >= 1 && i <= static_cast<int>(v.size()) ? &v[static_cast<size_t>(i - 1)] : nullptr;
}

// The entries are positional and must follow ArgumentAccessors' member order. The push entries
// record each result as a string in pushed, with nil for an unset result, so tests can compare
// what a foreign caller would receive.
const ArgumentAccessors kForeign = {
    [](void* c) { return static_cast<int>(foreign(c).arguments.size()); },
    [](void* c, int k) { return static_cast<int>(foreign(c).arguments.size()) + k; },
    [](void* c, int i) { return foreignValue(c, i) ? foreignValue(c, i)->kind : kNoValue; },
    [](void*, int) { return true; },
    [](void*, int) { return true; },
    [](void* c, int i) { return foreignValue(c, i) ? toInt32(foreignValue(c, i)->number) : 0; },
    [](void* c, int i) { return foreignValue(c, i) ? toUint32(foreignValue(c, i)->number) : 0u; },
    [](void* c, int i) {
      return foreignValue(c, i) ? static_cast<float>(foreignValue(c, i)->number) : 0.0f;
    },
    [](void* c, int i) { return foreignValue(c, i) ? foreignValue(c, i)->number : 0.0; },
    [](void* c, int i) {
      return foreignValue(c, i) ? std::string_view(foreignValue(c, i)->text) : std::string_view();
    },
    [](void*) {},
    [](void* c, int, int32_t v) { foreign(c).pushed.push_back(std::to_string(v)); },
    [](void* c, int, std::string_view v) { foreign(c).pushed.emplace_back(v); },
    [](void* c) { foreign(c).pushed.emplace_back("nil"); },
    [](void*) {},
    [](void*, int) {},
    [](void*) {},
    [](void*) {},
    kNumber,
    kString,
    false,
};

TEST_F(CommandBinder, ForeignLanguagesGetResultsAsValues) {
  Foreign call;
  call.arguments = {ScriptValue::ofNumber(2), ScriptValue::ofNumber(3)};
  Args a(kForeign, &call);
  // A foreign caller passes only the two inputs; the out int comes back as a pushed value, 2 + 3 =
  // 5.
  kRows[0].core(a);
  EXPECT_EQ(call.pushed, std::vector<std::string>{"5"});

  Foreign unset;
  Args b(kForeign, &unset);
  kRows[4].core(b);
  EXPECT_EQ(unset.pushed, std::vector<std::string>{"nil"}) << "the result count never drifts";

  Foreign tooMany;
  tooMany.arguments = {ScriptValue::ofNumber(2), ScriptValue::ofNumber(3),
                       ScriptValue::ofNumber(4)};
  Args c(kForeign, &tooMany);
  ::testing::internal::CaptureStderr();
  // Three arguments exceed the two inputs a foreign caller may give tSum. The count error goes to
  // stderr, and nothing is pushed.
  kRows[0].core(c);
  EXPECT_TRUE(saysBadCount(::testing::internal::GetCapturedStderr()));
  EXPECT_TRUE(tooMany.pushed.empty());
}

TEST_F(CommandBinder, AnUnwindingCallPutsTheCallerLanguageBack) {
  Foreign call;
  call.arguments = {ScriptValue::ofNumber(1)};
  const ActiveLanguage before = activeLanguage();
  // callCommand switches the running language to Lua for the call. When fails throws, the caller's
  // language and accessors must be restored, or the own-language run below would read through
  // kForeign.
  EXPECT_THROW(callCommand(kRows[5], Language::Lua, kForeign, &call), std::runtime_error);
  EXPECT_EQ(core::runningLanguage(), before.language);
  EXPECT_EQ(activeLanguage().accessors, before.accessors);
  // The own language still reads its own values afterwards.
  EXPECT_EQ(run("tSum", "1, 2, %n"), "");
  EXPECT_EQ(intVar("n"), 3);
}

// Functions that give their result as their returned value.
int32_t twice(int32_t n) {
  return 2 * n;
}
std::string bracket(std::string_view text, int64_t times) {
  std::string out;
  for (int64_t i = 0; i < times; ++i) out += "[" + std::string(text) + "]";
  return out;
}
int32_t difference(int32_t a, int32_t b) {
  return a - b;
}

// LastIfGiven makes the returned value an optional trailing result ("[out int]"). ResultAt::First
// puts it ahead of the inputs ("out int, int, int").
constexpr CommandRow kReturning[] = {
    command<twice>("tTwice"),
    command<bracket>("tBracket"),
    command<twice, ResultAt::LastIfGiven>("tStatus"),
    ownCommand<difference, ResultAt::First>("tDifference"),
};

class ReturnedValues : public testing::ForeignHostTest {
 protected:
  void SetUp() override {
    ForeignHostTest::SetUp();
    static constexpr CommandFamily kTest[] = {
        {"test", []() -> std::span<const CommandRow> { return kReturning; }}};
    ASSERT_TRUE(buildCommandTable(kTest));
    run("int", "n = -7");
    run("string", "s = \"old\"");
  }
};

TEST_F(ReturnedValues, AReturnedValueIsTheResultInEveryLanguage) {
  struct Shape {
    const CommandRow& row;
    std::string_view signature;
    int results;
  };
  const Shape shapes[] = {
      {kReturning[0], "int, out int", 1},
      {kReturning[1], "text, int, out text", 1},
      {kReturning[2], "int, [out int]", 1},
      {kReturning[3], "out int, int, int", 1},
  };
  for (const Shape& shape : shapes) {
    EXPECT_EQ(shape.row.signature, shape.signature) << shape.row.name;
    EXPECT_EQ(shape.row.results, shape.results) << shape.row.name;
  }

  // The own language writes the value into the variable the argument names, checked first.
  EXPECT_EQ(run("tTwice", "21, %n"), "");
  EXPECT_EQ(intVar("n"), 42);
  EXPECT_EQ(run("tBracket", "\"x\", 2, $s"), "");
  EXPECT_EQ(stringVar("s"), "[x][x]");
  // The result goes to the first argument: 10 - 3 = 7 is written into %n.
  EXPECT_EQ(run("tDifference", "%n, 10, 3"), "");
  EXPECT_EQ(intVar("n"), 7);
  // With its optional result left out, tStatus writes nothing, so n keeps 7. Given %n, it writes 5
  // * 2 = 10.
  EXPECT_EQ(run("tStatus", "5"), "") << "an optional result may be left out";
  EXPECT_EQ(intVar("n"), 7);
  EXPECT_EQ(run("tStatus", "5, %n"), "");
  EXPECT_EQ(intVar("n"), 10);
  // The result variable is checked before writing, so a string variable in the int slot reports an
  // error and s keeps "[x][x]".
  EXPECT_NE(run("tTwice", "1, $s").find(platform::engineToUtf8(msg(Msg::BadIntVariable))),
            std::string::npos);
  EXPECT_EQ(stringVar("s"), "[x][x]");

  // Lua and Squirrel get it as the call's value.
  write("r.lua",
        "function probe() return tTwice(21) .. ' ' .. tBracket('y', 3) .. ' ' .. tStatus(4) end\n");
  write("r.nut",
        "function probe() { return tTwice(21) + \" \" + tBracket(\"y\", 3) + \" \" + "
        "tStatus(4); }\n");
  struct Foreign {
    std::string language, file, variable;
  };
  // The language field forms the command names loadLua/funcLua and loadSqu/funcSqu. variable names
  // the string variable that receives probe's result.
  const Foreign languages[] = {{"Lua", "\"r.lua\"", "lua"}, {"Squ", "\"r.nut\"", "squirrel"}};
  for (const Foreign& f : languages) {
    SCOPED_TRACE(f.language);
    EXPECT_EQ(run("load" + f.language, f.file), "");
    run("func" + f.language, "probe, 2");
    run("string", f.variable);
    EXPECT_EQ(call("probe", "$" + f.variable), "");
    // 42 is tTwice(21), [y][y][y] is tBracket('y', 3), and 8 is tStatus(4) = 2 * 4, returned as
    // the call's value.
    EXPECT_EQ(stringVar(f.variable), "42 [y][y][y] 8");
  }
}

TEST_F(CommandBinder, ANameGivenTwiceIsAStartUpError) {
  // Family "again" reuses "tSum", which family "test" from SetUp already registered.
  static constexpr CommandRow kAgain[] = {command<sum>("tSum")};
  static constexpr CommandFamily kTwice[] = {
      {"again", []() -> std::span<const CommandRow> { return kAgain; }}};
  std::string error;
  EXPECT_FALSE(buildCommandTable(kTwice, &error));
  EXPECT_NE(error.find("\"tSum\" is registered twice (test, again)"), std::string::npos) << error;
  // Lookup is by the crc32_hash of the name; after the refused build, the hash still finds the
  // first row.
  EXPECT_EQ(findCommand(crc32_hash("tSum")), &kRows[0]) << "the first row stays";
}

}  // namespace
}  // namespace tsumugi::script
