// Fuzz target for the Squirrel compiler and virtual machine: the input is a script; it is
// compiled and, when that succeeds, run with the standard libraries under a step bound and a
// bound on the size of arrays and strings, so every input ends quickly and in bounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "squirrel_fuzz_machine.h"

namespace sq = tsumugi::squirrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sq::Thread* vm = sq::fuzzing::openBoundedMachine(true);
  sq::Value main = sq::compileClosure(
      vm, std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", false);
  sq::fuzzing::runAndClose(vm, main);
  return 0;
}
