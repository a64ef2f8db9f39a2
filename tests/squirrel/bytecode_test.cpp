// Compiled closures through the public API: sq_writeclosure and sq_readclosure with host
// callbacks, compiled files through the io library, and damaged streams that must be refused
// with a message and leave the machine as it was. Only the documented headers are included.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "print_capture.h"
#include "sqstdaux.h"
#include "sqstdio.h"
#include "sqstdstring.h"
#include "squirrel.h"
#include "support/scratch_folder.h"

namespace {

using namespace squirrel_test;

struct Sink {
  std::string bytes;
  SQInteger limit = -1;  // fail writes past this many bytes
};

SQInteger writeSink(SQUserPointer up, SQUserPointer data, SQInteger size) {
  auto* s = static_cast<Sink*>(up);
  if (s->limit >= 0 && static_cast<SQInteger>(s->bytes.size()) + size > s->limit) return 0;
  s->bytes.append(static_cast<const char*>(data), static_cast<size_t>(size));
  return size;
}

struct Source {
  std::string bytes;
  size_t at = 0;
};

SQInteger readSource(SQUserPointer up, SQUserPointer data, SQInteger size) {
  auto* s = static_cast<Source*>(up);
  const size_t n = std::min(static_cast<size_t>(size), s->bytes.size() - s->at);
  std::memcpy(data, s->bytes.data() + s->at, n);
  s->at += n;
  return static_cast<SQInteger>(n);
}

HSQUIRRELVM openVm() {
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, printFunc, printFunc);
  sq_pushroottable(v);
  sqstd_register_stringlib(v);
  sqstd_register_iolib(v);
  sq_pop(v, 1);
  return v;
}

std::string lastError(HSQUIRRELVM v) {
  sq_getlasterror(v);
  const SQChar* s = "";
  sq_getstring(v, -1, &s);
  std::string r = s;
  sq_pop(v, 1);
  return r;
}

// Compiles `source` and writes the closure; empty on failure.
std::string compileAndWrite(HSQUIRRELVM v, const char* source) {
  Sink sink;
  if (SQ_FAILED(
          sq_compilebuffer(v, source, static_cast<SQInteger>(std::strlen(source)), "prog", SQTrue)))
    return {};
  const SQRESULT r = sq_writeclosure(v, writeSink, &sink);
  sq_pop(v, 1);
  return SQ_SUCCEEDED(r) ? sink.bytes : std::string();
}

// Reads a closure and calls it with the root table; false when either fails.
bool readAndRun(HSQUIRRELVM v, const std::string& bytes) {
  Source src{bytes};
  if (SQ_FAILED(sq_readclosure(v, readSource, &src))) return false;
  sq_pushroottable(v);
  const bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
  sq_pop(v, 1);
  return ok;
}

const char kProgram[] = R"(
local counter = 0;
function makeCounter(step = 1) {
  local n = 0;
  return function() { n += step; counter++; return n; };
}
local c = makeCounter(5);
c(); c();
function scale(x, factor = 3) { return x * factor; }
function sum(...) { local s = 0; foreach (v in vargv) s += v; return s; }
class Animal {
  name = null;
  static kind = "animal";
  constructor(n) { name = n; }
  function speak() { return name + " makes a sound"; }
}
class Dog extends Animal {
  function speak() { return base.speak() + ": woof"; }
}
function gen(n) { for (local i = 0; i < n; i++) yield i * i; }
local squares = [];
foreach (v in gen(4)) squares.append(v);
enum Colour { red = 0xFF000000, green = 2 }
local e = Colour;
try { throw "oops"; } catch (err) { print("caught " + err + "\n"); }
print(c() + " " + counter + " " + sum(1, 2, 3.5) + " " + Dog("rex").speak() + " " +
      Dog.kind + " " + squares.len() + ":" + squares[3] + " " + Colour.red + " " +
      e.green + " " + format("%05.1f", 3.14159) + "\n");
)";

TEST(SquirrelBytecode, RoundTripRunsTheSameProgramInAnotherMachine) {
  HSQUIRRELVM a = openVm();
  const std::string bytes = compileAndWrite(a, kProgram);
  ASSERT_FALSE(bytes.empty()) << lastError(a);
  sq_close(a);

  HSQUIRRELVM b = openVm();
  printed.clear();
  ASSERT_TRUE(readAndRun(b, bytes)) << lastError(b);
  EXPECT_EQ(printed,
            "caught oops\n15 3 6.5 rex makes a sound: woof animal 4:9 -16777216 2 003.1\n");
  EXPECT_EQ(sq_gettop(b), 0);

  // The default parameter values of a closure made at run time go with it.
  sq_pushroottable(b);
  sq_pushstring(b, "scale", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(b, -2)));
  Sink sink;
  ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(b, writeSink, &sink))) << lastError(b);
  sq_pop(b, 2);
  Source src{sink.bytes};
  ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(b, readSource, &src)));
  sq_pushroottable(b);
  sq_pushinteger(b, 2);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(b, 2, SQTrue, SQTrue)));
  SQInteger n = 0;
  sq_getinteger(b, -1, &n);
  EXPECT_EQ(n, 6);
  sq_close(b);
}

TEST(SquirrelBytecode, WhatCannotBeWrittenIsRefused) {
  HSQUIRRELVM v = openVm();
  // A closure bound to free variables: their values would be lost.
  const char* source = "local x = 1; return function() { return x; };";
  ASSERT_TRUE(SQ_SUCCEEDED(
      sq_compilebuffer(v, source, static_cast<SQInteger>(std::strlen(source)), "p", SQTrue)));
  sq_pushroottable(v);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)));
  Sink sink;
  EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, writeSink, &sink)));
  EXPECT_NE(lastError(v).find("free variables"), std::string::npos);
  sq_settop(v, 0);
  // A native function, and a host whose writer stops part way.
  sq_newclosure(
      v, [](HSQUIRRELVM) -> SQInteger { return 0; }, 0);
  EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, writeSink, &sink)));
  sq_settop(v, 0);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, "return 1;", 9, "p", SQTrue)));
  Sink shortSink;
  shortSink.limit = 5;
  EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, writeSink, &shortSink)));
  EXPECT_EQ(lastError(v), "io error");
  sq_close(v);
}

// A minimal function in the stream format: `return` and the nested functions given.
void minimalFunction(std::string& out, int nested) {
  auto u32 = [&](uint32_t x) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(x >> (8 * i)));
  };
  out.push_back(0);  // name: null
  out.push_back(0);  // source: null
  u32(1);            // params (this)
  u32(0);            // defaults
  out.push_back(0);  // flags
  u32(1);            // registers
  u32(1);            // one instruction: return
  out += std::string("\x2d\0\0\0\0\0\0\0\0\0\0\0", 12);
  for (int i = 0; i < 5; ++i) u32(0);  // constants, outers, lines, locals, parameter names
  u32(nested > 0 ? 1 : 0);
  if (nested > 0) minimalFunction(out, nested - 1);
}

std::string withHeader(const std::string& payload) {
  std::string s("TSQB\x01\x00\x04\x04", 8);
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(payload.size() >> (8 * i)));
  return s + payload;
}

TEST(SquirrelBytecode, DamagedStreamsAreRefusedWithAMessage) {
  HSQUIRRELVM v = openVm();
  const std::string good = compileAndWrite(v, "local t = [1, 2]; return t[1] + 40;");
  ASSERT_GT(good.size(), 60u);
  ASSERT_TRUE(readAndRun(v, good));
  // Offsets in the stream: header 12 bytes; the payload starts with the name ("main") and the
  // source ("prog"), 9 bytes each, then parameters, defaults, flags, registers, the
  // instruction count and the first instruction.
  constexpr size_t kPayload = 12, kRegisters = kPayload + 18 + 9, kCount = kRegisters + 4,
                   kFirst = kCount + 4;
  auto patched = [&](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  auto resized = [&](std::string payload) { return withHeader(payload); };
  std::string nestedTooDeep, nestedFine;
  minimalFunction(nestedTooDeep, 250);
  nestedTooDeep += std::string(4, '\0');  // no default values
  minimalFunction(nestedFine, 20);
  nestedFine += std::string(4, '\0');
  const std::string payload = good.substr(kPayload);
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "ends early"},
      {"header only", good.substr(0, 12), "ends early"},
      {"bad magic", patched(0, "XSQB"), "not a compiled squirrel function"},
      {"unknown version", patched(4, std::string("\x63\x00", 2)), "unknown format version 99"},
      {"64-bit integers", patched(6, "\x08"), "integer or float widths"},
      {"huge payload length", patched(8, "\xff\xff\xff\xff"), "too large"},
      {"truncated", good.substr(0, good.size() - 3), "ends early"},
      {"truncated payload", resized(payload.substr(0, payload.size() - 3)), "damaged"},
      {"trailing bytes", resized(payload + "x"), "bytes after the end"},
      {"unknown value tag", patched(kPayload, "\x09"), "unknown value tag"},
      {"no registers", patched(kRegisters, std::string("\0\0\0\0", 4)), "bad parameter count"},
      {"instruction count", patched(kCount, "\xff\xff\xff\x7f"), "larger than the data"},
      {"unknown opcode", patched(kFirst, "\xc8"), "instruction 0 of function 'main'"},
      {"register out of range", patched(kFirst + 2, "\xfe\x7f"), "out of range"},
      {"jump out of range", patched(kFirst, std::string("\x23\0\0\0\0\0\0\0\x00\x01\0\0", 12)),
       "out of range"},
      {"nested too deeply", withHeader(nestedTooDeep), "nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Source src{c.bytes};
    sq_settop(v, 0);
    EXPECT_TRUE(SQ_FAILED(sq_readclosure(v, readSource, &src)));
    EXPECT_NE(lastError(v).find(c.message), std::string::npos) << lastError(v);
    EXPECT_EQ(sq_gettop(v), 0);
  }
  // The hand-made stream itself is sound when it is not nested too deeply.
  EXPECT_TRUE(readAndRun(v, withHeader(nestedFine))) << lastError(v);
  sq_close(v);
}

TEST(SquirrelBytecode, CompiledFilesThroughTheIoLibrary) {
  tsumugi::test_support::ScratchFolder dir("sq_bytecode");
  const std::string compiled = (dir / "prog.cnut").string();
  HSQUIRRELVM v = openVm();
  const std::string source =
      "function twice(x) { return x * 2; }\n"
      "writeclosuretofile(\"" +
      compiled +
      "\", compilestring(\"return twice(value) + 1;\"));\n"
      "value <- 20;\n"
      "print(dofile(\"" +
      compiled + "\") + \" \" + loadfile(\"" + compiled + "\")() + \"\\n\");";
  printed.clear();
  ASSERT_TRUE(SQ_SUCCEEDED(
      sq_compilebuffer(v, source.c_str(), static_cast<SQInteger>(source.size()), "io", SQTrue)));
  sq_pushroottable(v);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) << lastError(v);
  sq_settop(v, 0);
  EXPECT_EQ(printed, "41 41\n");

  // The host's own call, and a damaged file refused by name.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, "return 7;", 9, "seven", SQTrue)));
  ASSERT_TRUE(SQ_SUCCEEDED(sqstd_writeclosuretofile(v, compiled.c_str())));
  sq_settop(v, 0);
  ASSERT_TRUE(SQ_SUCCEEDED(sqstd_loadfile(v, compiled.c_str(), SQFalse)));
  EXPECT_EQ(sq_gettype(v, -1), OT_CLOSURE);
  sq_settop(v, 0);
  std::filesystem::resize_file(compiled, std::filesystem::file_size(compiled) - 1);
  EXPECT_TRUE(SQ_FAILED(sqstd_loadfile(v, compiled.c_str(), SQFalse)));
  EXPECT_NE(lastError(v).find("prog.cnut: the compiled function is damaged"), std::string::npos)
      << lastError(v);
  sq_close(v);
}

}  // namespace
