// Fuzz target for the Squirrel compiler and virtual machine: the input is a script; it is
// compiled and, when that succeeds, run with the standard libraries under a step bound and a
// bound on the size of arrays and strings, so every input ends quickly and in bounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "squirrel/machine.h"

namespace {

namespace sq = tsumugi::squirrel;

void quiet(SQVM*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sq::Thread* vm = sq::openMachine(256);
  vm->ss->printFn = quiet;
  vm->ss->errorFn = quiet;
  vm->ss->stepLimit = 20000;
  vm->ss->maxContainer = 1 << 16;
  sq::registerMathLibrary(vm);
  sq::registerStringLibrary(vm);
  sq::registerBlobLibrary(vm);
  sq::Value main = sq::compileClosure(
      vm, std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", false);
  if (!main.isNull()) {
    try {
      vm->call(main, vm->rootTable, {});
    } catch (const sq::ScriptError&) {
    }
  }
  main.setNull();
  sq::closeMachine(vm);
  return 0;
}
