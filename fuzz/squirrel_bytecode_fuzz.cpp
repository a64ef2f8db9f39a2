// Fuzz target for the compiled-function reader: the input is a bytecode stream as
// sq_writeclosure writes it. Damaged streams must be refused; a stream the reader accepts is run
// under the step and size bounds of the script fuzz target, so an instruction the checks let
// through cannot reach outside its frame without the sanitizers seeing it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "squirrel/bytecode.h"
#include "squirrel_fuzz_machine.h"

namespace sq = tsumugi::squirrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sq::Thread* vm = sq::fuzzing::openBoundedMachine(false);
  std::string error;
  sq::Value main =
      sq::readBytecode(*vm->ss, std::string_view(reinterpret_cast<const char*>(data), size), error);
  sq::fuzzing::runAndClose(vm, main);
  return 0;
}
