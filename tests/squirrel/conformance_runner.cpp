// The Squirrel conformance suite: every .nut program under the given folder runs in a fresh
// machine with the standard libraries. Lines "//> text" in a program give its expected output
// (print adds nothing, so each expected line ends where the program printed "\n"); a line
// "//! text" says the program ends with an uncaught error whose message contains text.
// Prints each failure and "N passed, N failed"; the exit code is 1 when any failed. With
// --roundtrip each compiled program is written as bytecode and read back before it runs, so the
// whole suite also checks that compiled closures keep their meaning through the byte format.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "squirrel/bytecode.h"
#include "squirrel/machine.h"

namespace sq = tsumugi::squirrel;
namespace fs = std::filesystem;

namespace {

std::string captured;
bool roundTrip = false;

void capture(SQVM*, const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) captured.append(buf, std::min<size_t>(n, sizeof buf - 1));
}

void ignore(SQVM*, const char*, ...) {}

struct Outcome {
  bool ok;
  std::string detail;
};

Outcome runOne(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string source = ss.str();
  std::string expected;
  std::string expectedError;
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find("//> ");
    if (at != std::string::npos) {
      expected += line.substr(at + 4) + "\n";
    } else if ((at = line.find("//>")) != std::string::npos && at + 3 == line.size()) {
      expected += "\n";
    } else if ((at = line.find("//! ")) != std::string::npos) {
      expectedError = line.substr(at + 4);
    }
  }
  captured.clear();
  sq::Thread* vm = sq::openMachine(1024);
  vm->ss->printFn = capture;
  vm->ss->errorFn = ignore;
  sq::registerStandardLibraries(vm);
  std::string error;
  bool failed = false;
  sq::CompileError ce;
  sq::Value main = sq::compileClosure(vm, source, file.filename().string(), false, &ce);
  if (!main.isNull() && roundTrip) {
    std::string bytes, problem;
    sq::Value back;
    if (sq::writeBytecode(*main.closure(), bytes, problem))
      back = sq::readBytecode(*vm->ss, bytes, problem);
    main = back;
    if (main.isNull()) {
      main.setNull();
      sq::closeMachine(vm);
      return {false, "round trip through bytecode failed: " + problem};
    }
  }
  if (main.isNull()) {
    failed = true;
    error = ce.message;
  } else {
    try {
      vm->call(main, vm->rootTable, {});
    } catch (const sq::ScriptError&) {
      failed = true;
      sq::Value e = vm->lastError;
      error = e.isString() ? std::string(e.str()->view()) : std::string("(non-string error)");
    }
  }
  main.setNull();
  sq::closeMachine(vm);
  if (!expectedError.empty()) {
    if (!failed) return {false, "expected the error \"" + expectedError + "\", the program ended"};
    if (error.find(expectedError) == std::string::npos)
      return {false, "expected the error \"" + expectedError + "\", got \"" + error + "\""};
  } else if (failed) {
    return {false, "error: " + error};
  }
  if (captured != expected) {
    return {false, "expected output:\n" + expected + "actual output:\n" + captured};
  }
  return {true, {}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--roundtrip") {
    roundTrip = true;
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: squirrel_conformance [--roundtrip] FOLDER [FILTER]\n");
    return 2;
  }
  std::string filter = argc > 2 ? argv[2] : "";
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(argv[1])) {
    if (e.path().extension() == ".nut" &&
        (filter.empty() || e.path().string().find(filter) != std::string::npos))
      files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  int passed = 0, failedCount = 0;
  for (auto& f : files) {
    Outcome o = runOne(f);
    if (o.ok) {
      ++passed;
    } else {
      ++failedCount;
      std::printf("FAIL %s\n%s\n", fs::relative(f, argv[1]).string().c_str(), o.detail.c_str());
    }
  }
  std::printf("%d passed, %d failed\n", passed, failedCount);
  return failedCount == 0 && passed > 0 ? 0 : 1;
}
