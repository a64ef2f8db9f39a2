// The Squirrel host: loading files from the game folder, commands called from Squirrel,
// functions bound with funcSqu and called as statements, execSqu, failure messages with the
// machine's output, and the plugin exports.
#include "foreign_host_fixture.h"
#include "platform/text_edge.h"
#include "script/messages.h"

namespace tsumugi::script {
namespace {

// Relies entirely on the foreign-host fixture's write, run and call helpers.
class SquirrelHostTest : public testing::ForeignHostTest {};

TEST_F(SquirrelHostTest, BoundFunctionsReturnIntegersAndStrings) {
  // funcSqu's second argument is 1 for an integer result and 2 for a string result. notText is
  // bound as a string but returns 5.
  write("f.nut",
        "function add(a, b) { return a + b; }\n"
        "function greet(s) { return \"hello \" + s; }\n"
        "function viaExec() { return execSqu(\"add\", \"4, 5 * 2\", 1); }\n"
        "function notText() { return 5; }\n");
  EXPECT_EQ(run("loadSqu", "\"f.nut\""), "");
  run("funcSqu", "add, 1");
  run("funcSqu", "greet, 2");
  run("funcSqu", "viaExec, 1");
  run("funcSqu", "notText, 2");
  // The last argument names the variable that receives the result. The other arguments are
  // evaluated first, so "x" + "y" arrives as "xy".
  EXPECT_EQ(call("add", "1, 2, %5"), "");
  EXPECT_EQ(variables().numberedInt(5), 3);
  EXPECT_EQ(call("greet", "\"x\" + \"y\", $3"), "");
  EXPECT_EQ(variables().numberedString(3), "hello xy");
  // execSqu evaluates "4, 5 * 2" into 4 and 10, and add returns 14.
  EXPECT_EQ(call("viaExec", "%6"), "");
  EXPECT_EQ(variables().numberedInt(6), 14);
  EXPECT_NE(
      call("notText", "$4")
          .find(platform::engineToUtf8(platform::utf8ToEngine("戻り値が文字列ではありません"))),
      std::string::npos);
  // An integer result sent to a string variable ($1) gives the bad-integer-variable message.
  EXPECT_NE(call("add", "1, 2, $1").find(platform::engineToUtf8(msg(Msg::BadIntVariable))),
            std::string::npos);
}

TEST_F(SquirrelHostTest, SquirrelCallsEngineCommandsAndLua) {
  write("l.lua", "function twice(s) return s .. s end\n");
  // loadLua runs while the file is loading. execLua passes the quoted string "ab" and 2 for a
  // string result, giving "abab".
  write("c.nut",
        "loadLua(\"l.lua\");\n"
        "function viaLua() { return execLua(\"twice\", \"\\\"ab\\\"\", 2); }\n");
  EXPECT_EQ(run("loadSqu", "\"c.nut\""), "");
  run("funcSqu", "viaLua, 2");
  EXPECT_EQ(call("viaLua", "$2"), "");
  EXPECT_EQ(variables().numberedString(2), "abab");
  HSQUIRRELVM v = nullptr;
  // The exported getVMSquirrel hands back the same machine that squirrelVm returns.
  getVMSquirrel(&v);
  EXPECT_EQ(v, squirrelVm());
  ASSERT_NE(v, nullptr);
}

TEST_F(SquirrelHostTest, FailuresNameTheFileAndShowTheMachineOutput) {
  write("bad.nut", "local x = ;\n");
  std::string box = run("loadSqu", "\"bad.nut\"");
  EXPECT_NE(box.find("bad.nut" +
                     platform::engineToUtf8(platform::utf8ToEngine(" を読み込めませんでした"))),
            std::string::npos)
      << box;
  // A compile error shows the machine's own output, including the file and line.
  EXPECT_NE(box.find("bad.nut line = (1)"), std::string::npos) << box;
  write("throw.nut", "function inner() { throw \"broken\"; }\ninner();\n");
  box = run("loadSqu", "\"throw.nut\"");
  EXPECT_NE(box.find(platform::engineToUtf8(platform::utf8ToEngine(" を実行出来ませんでした"))),
            std::string::npos)
      << box;
  EXPECT_NE(box.find("AN ERROR HAS OCCURED [broken]"), std::string::npos) << box;
  EXPECT_NE(box.find("*FUNCTION [inner()] throw.nut line [1]"), std::string::npos) << box;
  // A missing file still raises a box, and the machine survives every failure above.
  EXPECT_NE(run("loadSqu", "\"missing.nut\""), "");
  EXPECT_NE(squirrelVm(), nullptr);
}

TEST_F(SquirrelHostTest, CommandsReturnResultsAndReportFailuresWithTheSquirrelStack) {
  // One result is the return value, several come back as one array, a list as an array.
  write("r.nut",
        "function probe() {\n"
        "  local t = getLocalTime2(86400 * 400);\n"
        "  local parts = split(\"a,b,c\", \",\");\n"
        "  return getWeek(2024, 1, 1) + \" \" + t.len() + \" \" + t[0] + \" \" +\n"
        "         parts.len() + parts[2] + \" \" + getExtensionName(\"x/y.png\");\n"
        "}\n"
        "function g() {\n"
        "  confirm();\n"
        "  return \"went on\";\n"
        "}\n");
  EXPECT_EQ(run("loadSqu", "\"r.nut\""), "");
  run("funcSqu", "probe, 2");
  run("funcSqu", "g, 2");
  EXPECT_EQ(call("probe", "$1"), "");
  // getWeek gives 1 and the time array has 6 items, the first being 1971 (400 days after 1970).
  // The sum then turns into a string, so 3 + "c" becomes "3c".
  EXPECT_EQ(variables().numberedString(1), "1 6 1971 3c png");
  // A command failing inside Squirrel names the machine's stack, and the script goes on.
  std::string box = call("g", "$2");
  EXPECT_NE(box.find("confirm"), std::string::npos) << box;
  EXPECT_NE(box.find(platform::engineToUtf8(msg(Msg::BadArgumentCount))), std::string::npos) << box;
  EXPECT_NE(box.find("\n\tr.nut:8: g"), std::string::npos) << box;
  EXPECT_EQ(variables().numberedString(2), "went on");
  // A function that is not there is reported by name.
  run("funcSqu", "absent, 0");
  box = call("absent", "");
  EXPECT_NE(box.find("absent"), std::string::npos) << box;
}

TEST_F(SquirrelHostTest, EndFromSquirrelStopsTheScriptAndTheEngine) {
  // ::end() sets the quit request and stops the file, so reached keeps 0.
  write("q.nut", "reached <- 0;\n::end();\nreached = 1;\n");
  run("loadSqu", "\"q.nut\"");
  EXPECT_EQ(core::quitRequest, 1);
  sq_pushroottable(squirrelVm());
  sq_pushstring(squirrelVm(), "reached", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(squirrelVm(), -2)));
  SQInteger reached = -1;
  sq_getinteger(squirrelVm(), -1, &reached);
  EXPECT_EQ(reached, 0);
}

// Argument slot 1 holds the receiver, so the integer is read from slot 2. Returning 1 hands back
// the one value that was pushed.
SQInteger pluginDouble(HSQUIRRELVM v) {
  SQInteger n = 0;
  sq_getinteger(v, 2, &n);
  sq_pushinteger(v, n * 2);
  return 1;
}

TEST_F(SquirrelHostTest, PluginExportsAddFunctionsClassesAndConstants) {
  ASSERT_TRUE(ensureSquirrelVm());
  HSQUIRRELVM v = squirrelVm();
  sq_register_func(v, "pluginDouble", pluginDouble);
  sq_const_int(v, "PLUGIN_VALUE", 21);
  // The mask ".i" accepts any receiver plus an integer, and the null row ends the list.
  static const SQRegFunction kMethods[] = {{"twice", pluginDouble, 2, ".i"},
                                           {nullptr, nullptr, 0, nullptr}};
  sq_register_class(v, "PluginThing", kMethods);
  write("p.nut",
        "function probe() { return pluginDouble(PLUGIN_VALUE) + PluginThing().twice(1); }\n");
  EXPECT_EQ(run("loadSqu", "\"p.nut\""), "");
  run("funcSqu", "probe, 1");
  EXPECT_EQ(call("probe", "%1"), "");
  // pluginDouble(21) gives 42 and twice(1) gives 2, which sum to 44.
  EXPECT_EQ(variables().numberedInt(1), 44);
}

}  // namespace
}  // namespace tsumugi::script
