// The public C API as a host or plugin uses it: only the documented headers are included.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "print_capture.h"
#include "sqstdaux.h"
#include "sqstdblob.h"
#include "sqstdio.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"

namespace {

using namespace squirrel_test;

// Each test gets a fresh VM. printed and errors collect what scripts print and what the error
// handler writes.
class SquirrelApi : public ::testing::Test {
 protected:
  void SetUp() override {
    printed.clear();
    errors.clear();
    // 1024 is the VM's initial stack size.
    v = sq_open(1024);
    sq_setprintfunc(v, printFunc, errorFunc);
    // The libraries are registered into the root table pushed here, which is popped again so each
    // test starts with an empty stack.
    sq_pushroottable(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sq_pop(v, 1);
    // Runtime and compile errors then go to errorFunc, which the error tests search.
    sqstd_seterrorhandlers(v);
  }
  void TearDown() override { sq_close(v); }

  // Compiles and runs source with the root table as `this`.
  bool run(const char* source) {
    // On success the compiled closure is on top. The root table is pushed as its `this`, the one
    // parameter sq_call gets, and no return value is kept. A compile failure returns before
    // anything is pushed.
    if (SQ_FAILED(sq_compilebuffer(v, source, static_cast<SQInteger>(std::strlen(source)), "test",
                                   SQTrue)))
      return false;
    sq_pushroottable(v);
    bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
    // Pops the closure, leaving the stack as it was before run.
    sq_pop(v, 1);
    return ok;
  }

  // nparams counts `this`, so 3 means two script arguments. The mask's first character applies to
  // `this`, and '.' accepts any type.
  void registerFunction(const char* name, SQFUNCTION f, SQInteger nparams, const char* mask) {
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, f, 0);
    sq_setparamscheck(v, nparams, mask);
    sq_setnativeclosurename(v, -1, name);
    // sq_newslot pops the name and closure into the root table at -3, and the root is then popped.
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
  }

  HSQUIRRELVM v = nullptr;
};

// Parameters 2 and 3 are the script arguments; 1 is `this`. The mask guarantees integers, so the
// results of sq_getinteger go unchecked. Returning 1 makes the pushed sum the call's result.
SQInteger addInts(HSQUIRRELVM v) {
  SQInteger a, b;
  sq_getinteger(v, 2, &a);
  sq_getinteger(v, 3, &b);
  sq_pushinteger(v, a + b);
  return 1;
}

SQInteger joinStrings(HSQUIRRELVM v) {
  const SQChar *a, *b;
  sq_getstring(v, 2, &a);
  sq_getstring(v, 3, &b);
  std::string r = std::string(a) + "+" + b;
  sq_pushstring(v, r.c_str(), -1);
  return 1;
}

SQInteger failing(HSQUIRRELVM v) {
  // sq_throwerror sets the message and returns a failure value, which raises it as a script
  // exception for the try blocks below.
  return sq_throwerror(v, "native failure");
}

SQInteger whereAmI(HSQUIRRELVM v) {
  SQStackInfos si;
  if (SQ_FAILED(sq_stackinfos(v, 1, &si))) return sq_throwerror(v, "no caller");
  std::string s = std::string(si.funcname) + "@" + std::to_string(si.line);
  sq_pushstring(v, s.c_str(), -1);
  return 1;
}

TEST_F(SquirrelApi, NativeFunctionsWithParameterChecks) {
  registerFunction("addInts", addInts, 3, ".ii");
  registerFunction("joinStrings", joinStrings, 3, ".ss");
  registerFunction("failing", failing, 1, nullptr);
  registerFunction("whereAmI", whereAmI, 1, nullptr);
  // The expected -16777214 is 2 plus 0xFF000000 read as the 32-bit signed value -16777216.
  // addInts("x", 1) fails the mask, and addInts(1) fails the parameter count.
  ASSERT_TRUE(
      run("print(addInts(2, 0xFF000000) + \" \" + joinStrings(\"a\", \"b\") + \"\\n\");\n"
          "try { addInts(\"x\", 1); } catch (e) { print(e + \"\\n\"); }\n"
          "try { addInts(1); } catch (e) { print(e + \"\\n\"); }\n"
          "try { failing(); } catch (e) { print(e + \"\\n\"); }\n"
          "function f() {\n  return whereAmI();\n}\nprint(f() + \"\\n\");\n"));
  EXPECT_EQ(printed,
            "-16777214 a+b\n"
            "parameter 1 has an invalid type 'string' ; expected: 'integer'\n"
            "wrong number of parameters\n"
            "native failure\n"
            "f@6\n");
}

TEST_F(SquirrelApi, CallsScriptFunctionsWithResults) {
  ASSERT_TRUE(
      run("function mul(a, b) { return a * b; }\n"
          "function greet(name) { return \"hello \" + name; }\n"));
  // sq_get replaces the key with root.mul, leaving the root and the function.
  sq_pushroottable(v);
  sq_pushstring(v, "mul", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  sq_pushroottable(v);
  sq_pushinteger(v, 6);
  sq_pushinteger(v, 7);
  // Three parameters: the pushed root as `this`, then 6 and 7. With retval set, the result is left
  // above the function.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQTrue)));
  SQInteger r = 0;
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &r)));
  EXPECT_EQ(r, 42);
  sq_pop(v, 2);  // result and function

  sq_pushstring(v, "greet", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  sq_pushroottable(v);
  sq_pushstring(v, "api", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 2, SQTrue, SQTrue)));
  const SQChar* s = nullptr;
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &s)));
  EXPECT_STREQ(s, "hello api");
  // Pops the result, the function and the root, emptying the stack.
  sq_pop(v, 3);
  EXPECT_EQ(sq_gettop(v), 0);
}

TEST_F(SquirrelApi, ErrorsReachTheHandlerAndTheLastError) {
  // The throw escapes boom and the top-level call, so run returns false. The handler writes the
  // message and a call stack with the function name, source name and line.
  EXPECT_FALSE(run("function boom() { throw \"bad thing\"; }\nboom();\n"));
  EXPECT_NE(errors.find("AN ERROR HAS OCCURED [bad thing]"), std::string::npos) << errors;
  EXPECT_NE(errors.find("*FUNCTION [boom()] test line [1]"), std::string::npos) << errors;
  // Pushes the last thrown value.
  sq_getlasterror(v);
  const SQChar* e = nullptr;
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, -1, &e)));
  EXPECT_STREQ(e, "bad thing");
  sq_pop(v, 1);
  // Compile errors give the line and the column where the source went wrong.
  const struct {
    const char* source;
    const char* report;
  } kCompileErrors[] = {
      {"local x = ;", "test line = (1) column = (11) : error expression expected"},
      {"local a = 1;\nlocal b = a +;\n", "test line = (2) column = (14) :"},
      {"function f() {\n  return 1 2;\n}\n", "test line = (2) column = (12) :"},
      {"/* a\ncomment */ local s = \"abc\nx\";", "test line = (2) column = (26) :"},
  };
  // Columns count from 1. In the first case, column 11 is the semicolon that stands where an
  // expression was expected.
  for (const auto& c : kCompileErrors) {
    errors.clear();
    EXPECT_FALSE(run(c.source));
    EXPECT_NE(errors.find(c.report), std::string::npos) << c.source << "\n" << errors;
  }
}

struct Counter {
  int value = 0;
};
int released = 0;
// Called when an instance is freed: it deletes the Counter attached to the instance and counts the
// call.
SQInteger counterRelease(SQUserPointer p, SQInteger) {
  delete static_cast<Counter*>(p);
  ++released;
  return 0;
}
SQInteger counterConstructor(HSQUIRRELVM v) {
  auto* c = new Counter();
  // Stack index 1 is the new instance, which holds the Counter until the release hook deletes it.
  sq_setinstanceup(v, 1, c);
  sq_setreleasehook(v, 1, counterRelease);
  return 0;
}
SQInteger counterIncrement(HSQUIRRELVM v) {
  SQUserPointer p = nullptr;
  // The tag must match the class's tag. An instance of another class fails here and gets "not a
  // Counter".
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, reinterpret_cast<SQUserPointer>(0xC0DE))))
    return sq_throwerror(v, "not a Counter");
  auto* c = static_cast<Counter*>(p);
  sq_pushinteger(v, ++c->value);
  return 1;
}

TEST_F(SquirrelApi, NativeClassWithTypeTagAndReleaseHook) {
  released = 0;
  sq_pushroottable(v);
  sq_pushstring(v, "Counter", -1);
  sq_newclass(v, SQFalse);
  sq_settypetag(v, -1, reinterpret_cast<SQUserPointer>(0xC0DE));
  // With one parameter and mask "x", `this` must be an instance.
  const SQRegFunction methods[] = {{"constructor", counterConstructor, 1, "x"},
                                   {"increment", counterIncrement, 1, "x"}};
  for (const auto& m : methods) {
    sq_pushstring(v, m.name, -1);
    sq_newclosure(v, m.f, 0);
    sq_setparamscheck(v, m.nparamscheck, m.typemask);
    sq_setnativeclosurename(v, -1, m.name);
    // Each method goes into the class at -3. The class is then added to the root under "Counter".
    sq_newslot(v, -3, SQFalse);
  }
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
  ASSERT_TRUE(
      run("local c = Counter();\nc.increment();\nprint(c.increment() + \"\\n\");\n"
          "class Other {}\n"
          "try { Counter.increment.call(Other()); } catch (e) { print(e + \"\\n\"); }\n"));
  EXPECT_EQ(printed, "2\nnot a Counter\n");
  // The instance lived only in the script's local, so by the time run returns it has been freed
  // and the hook has run once. Other() has no hook.
  EXPECT_EQ(released, 1);
}

SQInteger waitForHost(HSQUIRRELVM v) {
  // The pushed string is handed out as the value of the suspend.
  sq_pushstring(v, "waiting", -1);
  return sq_suspendvm(v);
}

TEST_F(SquirrelApi, SuspendAndWakeUp) {
  registerFunction("waitForHost", waitForHost, 1, nullptr);
  const char* src = "local got = waitForHost();\nprint(\"woke: \" + got + \"\\n\");\n";
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, std::strlen(src), "suspend", SQTrue)));
  sq_pushroottable(v);
  // The call returns success with the script stopped inside waitForHost, so nothing has been
  // printed yet.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
  EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
  EXPECT_EQ(printed, "");
  // "go" becomes waitForHost's result when the VM wakes.
  sq_pushstring(v, "go", -1);
  // Arguments: the pushed value becomes the resumed call's result, no final return value is kept,
  // errors go to the error handler, and no error is thrown into the script.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_wakeupvm(v, SQTrue, SQFalse, SQTrue, SQFalse)));
  EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
  EXPECT_EQ(printed, "woke: go\n");
}

TEST_F(SquirrelApi, HeldObjectsSurviveCollectionAndTablesIterate) {
  ASSERT_TRUE(run("held <- { a = 1, b = 2 };\n"));
  sq_pushroottable(v);
  sq_pushstring(v, "held", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  HSQOBJECT obj;
  sq_getstackobj(v, -1, &obj);
  // The added reference keeps the table alive after its root slot is deleted and garbage is
  // collected.
  sq_addref(v, &obj);
  sq_pop(v, 1);
  sq_pushstring(v, "held", -1);
  sq_deleteslot(v, -2, SQFalse);
  sq_pop(v, 1);
  sq_collectgarbage(v);
  EXPECT_EQ(sq_getrefcount(v, &obj), 1u);
  sq_pushobject(v, obj);
  // A null iterator starts sq_next at the first slot. Each step pushes a key and a value above the
  // iterator.
  sq_pushnull(v);
  SQInteger sum = 0;
  while (SQ_SUCCEEDED(sq_next(v, -2))) {
    SQInteger x;
    sq_getinteger(v, -1, &x);
    sum += x;
    // Pops the key and value, keeping the iterator for the next step.
    sq_pop(v, 2);
  }
  // Pops the iterator and the table.
  sq_pop(v, 2);
  EXPECT_EQ(sum, 3);
  // Returns true because this drops the last reference.
  EXPECT_TRUE(sq_release(v, &obj));
  EXPECT_EQ(sq_gettop(v), 0);
}

}  // namespace

namespace {

// Files through the io library and blobs shared with native code.
TEST_F(SquirrelApi, FilesAndBlobsThroughTheStreamLibraries) {
  // A directory per process id keeps concurrent test runs apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sq_io_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string data = (dir / "data.bin").string();
  const std::string script = (dir / "s.nut").string();
  sq_pushroottable(v);
  ASSERT_TRUE(SQ_SUCCEEDED(sqstd_register_bloblib(v)));
  ASSERT_TRUE(SQ_SUCCEEDED(sqstd_register_iolib(v)));
  sq_pop(v, 1);
  // The script starts with a UTF-8 byte-order mark that dofile must skip. It returns value * 2, so
  // with value 21 in the root, twice becomes 42.
  std::ofstream(script) << "\xEF\xBB\xBFreturn value * 2;";
  // writen 'i' writes 4 bytes and 'd' writes 8, so len() is 12, and after seek(0) the reads give
  // back 1234 and 2.5.
  std::string source = "local f = file(\"" + data + "\", \"wb+\");\n" +
                       "f.writen(1234, 'i'); f.writen(2.5, 'd');\n"
                       "f.seek(0); r <- f.readn('i') + \" \" + f.readn('d') + \" \" + f.len();\n"
                       "f.close();\n"
                       "value <- 21; twice <- dofile(\"" +
                       script + "\");\n";
  ASSERT_TRUE(run(source.c_str())) << errors;
  sq_pushroottable(v);
  sq_pushstring(v, "r", -1);
  sq_get(v, -2);
  const SQChar* r = nullptr;
  sq_getstring(v, -1, &r);
  EXPECT_STREQ(r, "1234 2.5 12");
  sq_pop(v, 1);
  sq_pushstring(v, "twice", -1);
  sq_get(v, -2);
  SQInteger twice = 0;
  sq_getinteger(v, -1, &twice);
  EXPECT_EQ(twice, 42);
  sq_pop(v, 2);

  // A file opened by the host, a blob filled by native code, a missing file reported.
  SQFILE f = sqstd_fopen(data.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // With own set, the new file object takes the handle, and sqstd_getfile returns the same
  // pointer.
  ASSERT_TRUE(SQ_SUCCEEDED(sqstd_createfile(v, f, SQTrue)));
  SQFILE back = nullptr;
  EXPECT_TRUE(SQ_SUCCEEDED(sqstd_getfile(v, -1, &back)));
  EXPECT_EQ(back, f);
  sq_pop(v, 1);
  // Pushes a 3-byte blob and returns its buffer. sqstd_getblob yields that same buffer.
  auto* bytes = static_cast<unsigned char*>(sqstd_createblob(v, 3));
  ASSERT_NE(bytes, nullptr);
  bytes[2] = 7;
  SQUserPointer p = nullptr;
  EXPECT_TRUE(SQ_SUCCEEDED(sqstd_getblob(v, -1, &p)));
  EXPECT_EQ(p, bytes);
  EXPECT_EQ(sqstd_getblobsize(v, -1), 3);
  sq_pop(v, 1);
  // "rw" is refused as a mode and returns null.
  EXPECT_EQ(sqstd_fopen(data.c_str(), "rw"), nullptr);
  EXPECT_TRUE(SQ_FAILED(sqstd_loadfile(v, (dir / "missing.nut").string().c_str(), SQFalse)));
  // A file that cannot be opened raises a script error naming its path.
  EXPECT_FALSE(run("file(\"/nonexistent/dir/x\", \"r\");"));
  EXPECT_NE(errors.find("cannot open file /nonexistent/dir/x"), std::string::npos) << errors;
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

std::string hookTrace;
// Appends one entry per event: the event type as a character, then the line and the function name.
// The trace shows 'c' for a call, 'l' for a line and 'r' for a return.
void nativeHook(HSQUIRRELVM, SQInteger type, const SQChar*, SQInteger line, const SQChar* name) {
  hookTrace += static_cast<char>(type) + std::to_string(line) + name + " ";
}

// A native debug hook set by the host hears script functions called from the host too, and the
// script form replaces it.
TEST_F(SquirrelApi, DebugHooksHearCallsLinesAndReturns) {
  ASSERT_TRUE(run("function f(x) {\n  return x * 2;\n}\n"));
  hookTrace.clear();
  sq_setnativedebughook(v, nativeHook);
  sq_pushroottable(v);
  sq_pushstring(v, "f", -1);
  sq_get(v, -2);
  sq_pushroottable(v);
  sq_pushinteger(v, 4);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 2, SQTrue, SQTrue)));
  sq_pop(v, 2);
  EXPECT_EQ(hookTrace, "c2f l2f r2f ");
  sq_pushnull(v);
  // A null set as the script hook replaces the native one, so the next call is not traced.
  sq_setdebughook(v);
  hookTrace.clear();
  ASSERT_TRUE(run("f(1);"));
  EXPECT_EQ(hookTrace, "");
}

}  // namespace

namespace {

// The string library's C functions: format with the values on the stack, and regular
// expressions with their groups, a bad pattern and a failed search.
TEST_F(SquirrelApi, FormatAndRegularExpressionsForHosts) {
  // The format string is followed by its three arguments. Index -4 locates the format string, and
  // the arguments after it fill %s, %04d and %.2f, giving "x=0042 1.50".
  sq_pushstring(v, "%s=%04d %.2f", -1);
  sq_pushstring(v, "x", -1);
  sq_pushinteger(v, 42);
  sq_pushfloat(v, 1.5f);
  SQInteger len = 0;
  SQChar* out = nullptr;
  ASSERT_TRUE(SQ_SUCCEEDED(sqstd_format(v, -4, &len, &out)));
  EXPECT_EQ(std::string(out, len), "x=0042 1.50");
  sq_settop(v, 0);
  sq_pushstring(v, "%d", -1);
  // Nothing follows "%d" on the stack, so the format lacks an argument and fails.
  EXPECT_TRUE(SQ_FAILED(sqstd_format(v, 1, &len, &out)));
  sq_settop(v, 0);

  const SQChar* error = nullptr;
  // An unclosed group is refused, and error is set.
  EXPECT_EQ(sqstd_rex_compile("(ab", &error), nullptr);
  EXPECT_NE(error, nullptr);
  SQRex* rex = sqstd_rex_compile("([a-z]+)=(\\d+)", &error);
  ASSERT_NE(rex, nullptr);
  // Three: the whole match plus the two groups.
  EXPECT_EQ(sqstd_rex_getsubexpcount(rex), 3);
  const char* text = "set width=640;";
  const SQChar *b = nullptr, *e = nullptr;
  // Search finds the first match anywhere in the text. "set" is passed over because no '=' follows
  // it.
  ASSERT_TRUE(sqstd_rex_search(rex, text, &b, &e));
  EXPECT_EQ(std::string(b, e), "width=640");
  SQRexMatch m{};
  ASSERT_TRUE(sqstd_rex_getsubexp(rex, 2, &m));
  EXPECT_EQ(std::string(m.begin, m.len), "640");
  // Index 3 is past the last group.
  EXPECT_FALSE(sqstd_rex_getsubexp(rex, 3, &m));
  EXPECT_FALSE(sqstd_rex_search(rex, "nothing here", &b, &e));
  // Match needs the whole text to match, so "h=1;" fails on its trailing semicolon.
  EXPECT_TRUE(sqstd_rex_match(rex, "h=1"));
  ASSERT_TRUE(sqstd_rex_getsubexp(rex, 1, &m));
  EXPECT_EQ(std::string(m.begin, m.len), "h");
  EXPECT_FALSE(sqstd_rex_match(rex, "h=1;"));
  sqstd_rex_free(rex);
}

}  // namespace
