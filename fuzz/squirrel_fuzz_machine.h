// The machine the Squirrel fuzz targets (scripts, bytecode) run their input on: silent, with a
// step bound and a bound on the size of arrays and strings, so every input ends quickly and in
// bounded memory. Fuzzer thread only.
#pragma once

#include "squirrel/machine.h"

namespace tsumugi::squirrel::fuzzing {

inline void quiet(SQVM*, const char*, ...) {}

// A bounded machine with the math and string libraries (and the blob library when asked).
inline Thread* openBoundedMachine(bool blobLibrary) {
  Thread* vm = openMachine(256);
  vm->ss->printFn = quiet;
  vm->ss->errorFn = quiet;
  vm->ss->stepLimit = 20000;
  vm->ss->maxContainer = 1 << 16;
  registerMathLibrary(vm);
  registerStringLibrary(vm);
  if (blobLibrary) registerBlobLibrary(vm);
  return vm;
}

// Runs `main` when there is one (a script error is an expected ending), then closes the machine.
inline void runAndClose(Thread* vm, Value& main) {
  if (!main.isNull()) {
    try {
      vm->call(main, vm->rootTable, {});
    } catch (const ScriptError&) {
    }
  }
  main.setNull();
  closeMachine(vm);
}

}  // namespace tsumugi::squirrel::fuzzing
