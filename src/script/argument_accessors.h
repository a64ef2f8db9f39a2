// ArgumentAccessors: the table through which a command reads its arguments and writes its
// results, installed per script language (own language, Lua, Squirrel). `Args` forwards to the
// active table, so one CommandCore serves every language. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/language.h"

namespace tsumugi::script {

struct ArgumentAccessors {
  int (*count)(void* ctx);
  int (*after)(void* ctx, int k);
  int (*type)(void* ctx, int i);
  bool (*isIntRef)(void* ctx, int i);
  bool (*isStringRef)(void* ctx, int i);
  int32_t (*asInt)(void* ctx, int i);
  uint32_t (*asUnsigned)(void* ctx, int i);
  float (*asFloat)(void* ctx, int i);
  double (*asDouble)(void* ctx, int i);
  std::string_view (*asText)(void* ctx, int i);  // bytes and length
  void (*dropValues)(void* ctx);
  void (*outInt)(void* ctx, int k, int32_t value);
  void (*outText)(void* ctx, int k, std::string_view value);
  void (*outNil)(void* ctx);
  void (*beginList)(void* ctx);
  void (*storeElement)(void* ctx, int k);
  void (*endValue)(void* ctx);
  void (*endProgram)(void* ctx);
  int numberKind;  // what `type` answers for a number
  int stringKind;  // ... and for a string
  // True where results are written into variables that arguments name (the own language);
  // false where they are returned values (Lua, Squirrel).
  bool resultsAreArguments = false;
};

using core::Language;

// What is installed for the code now running. The language itself is core's running language
// (the error reporter reads it too); the accessors and machine belong with it.
struct ActiveLanguage {
  Language language = Language::Own;
  const ArgumentAccessors* accessors = nullptr;
  void* machine = nullptr;  // the Lua state or Squirrel VM
};

// Installs a language's accessors (and machine) for the code about to run, and makes it the
// running language.
void installAccessors(Language language, const ArgumentAccessors* accessors, void* machine);
ActiveLanguage activeLanguage();

// The own language's table.
const ArgumentAccessors& ownAccessors();

}  // namespace tsumugi::script
