// Fuzz target for the compiled-function reader: the input is a bytecode stream as
// sq_writeclosure writes it. Damaged streams must be refused; a stream the reader accepts is run
// under the step and size bounds of the script fuzz target, so an instruction the checks let
// through cannot reach outside its frame without the sanitizers seeing it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "squirrel/bytecode.h"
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
  std::string error;
  sq::Value main =
      sq::readBytecode(*vm->ss, std::string_view(reinterpret_cast<const char*>(data), size), error);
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
