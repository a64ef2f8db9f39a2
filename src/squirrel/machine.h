// Opening and closing a virtual machine, compiling source into a closure, and the standard
// error report (the error handler that prints the message and the call stack). The C++ face
// of the library used by the public API, the author's tool and tests; single-threaded per
// machine.
#pragma once

#include <string>
#include <string_view>

#include "squirrel/compiler.h"
#include "squirrel/vm.h"

namespace tsumugi::squirrel {

// A new machine: its shared state, main thread and root table with the base library.
Thread* openMachine(int stackSize);
// Frees the machine and everything in it.
void closeMachine(Thread* vm);

// Compiles source into a closure; on failure returns null and reports the error through the
// machine's error function as "NAME line = (N) column = (M) : error MESSAGE" when `report`.
Value compileClosure(Thread* vm, std::string_view source, std::string_view name, bool report,
                     CompileError* error = nullptr);

// Writes the call stack of `vm` (function, source, line and locals of each frame) through the
// machine's error function.
void printCallStack(Thread* vm);
// Installs the standard error handler: "AN ERROR HAS OCCURED [message]" and the call stack.
void setStandardErrorHandler(Thread* vm);

}  // namespace tsumugi::squirrel

namespace tsumugi::squirrel {
// Registers the standard libraries in the root table: all of them, or one at a time.
void registerStandardLibraries(Thread* vm);
// `into` is the table to fill; null means the root table.
void registerMathLibrary(Thread* vm, Table* into = nullptr);
void registerStringLibrary(Thread* vm, Table* into = nullptr);
void registerSystemLibrary(Thread* vm, Table* into = nullptr);
void registerBlobLibrary(Thread* vm, Table* into = nullptr);
// Files of the host's file system: not for untrusted code.
void registerIoLibrary(Thread* vm, Table* into = nullptr);
// The text format() makes from `fmt` and the values (raises a script error on a bad format).
std::string formatValues(Thread* vm, std::string_view fmt, const Value* args, int nargs);
}  // namespace tsumugi::squirrel
