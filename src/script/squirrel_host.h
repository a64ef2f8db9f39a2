// The Squirrel 3 host: the one Squirrel machine (created by the first "loadSqu", living until
// the end of the process or a reset), the Squirrel argument accessors through which every
// command core reads its arguments and returns its results, the loading and running of
// Squirrel files from the game's resources, calls of bound Squirrel functions, the message
// buffer that collects the machine's print and error output for the failure messages, the
// Squirrel form of the error location (the machine's call stack), and the plugin exports that
// add functions, classes and integer constants to the root table. Squirrel code gets every
// command row that serves it as a native closure of the root table. Main thread only.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "script/command_registry.h"
#include "squirrel.h"

namespace tsumugi::script {

struct ArgumentAccessors;

// The machine, or null before the first "loadSqu".
HSQUIRRELVM squirrelVm();
// The exported form: stores the machine pointer (null before creation).
void getVMSquirrel(HSQUIRRELVM* out);
// Creates the machine if needed; false when it cannot be made (reported).
bool ensureSquirrelVm();

// Compiles and runs a Squirrel file from the resources (the body of "loadSqu"); false on
// failure (reported with the message buffer).
bool loadSquirrelFile(std::string_view file);

// The machine's print and error output since the last compile or run.
const std::string& squirrelMessages();

const ArgumentAccessors& squirrelAccessors();

// Plugin exports: a global native function; a class whose type tag is its name, with one
// native method per entry of `methods` (ended by an entry with a null name); an integer slot.
void sq_register_func(HSQUIRRELVM v, const SQChar* name, SQFUNCTION f);
void sq_register_class(HSQUIRRELVM v, const SQChar* name, const SQRegFunction* methods);
void sq_const_int(HSQUIRRELVM v, const SQChar* name, SQInteger value);

// The Squirrel family: "loadSqu", "funcSqu", "execSqu".
std::span<const CommandRow> squirrelCommands();
// Registers the Squirrel host in the script-function frame (start-up).
void registerSquirrelHost();
// Closes the machine (tests, shut-down).
void resetSquirrelHost();

}  // namespace tsumugi::script
