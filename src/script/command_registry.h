// The command table shared by the three script languages. Each command is written once as a
// CommandCore that reads its arguments and writes its results through `Args`, a typed view of
// the active language's ArgumentAccessors. A command family exports its commands as a span of
// CommandRow (most rows made by the binder, command_binder.h); the application lists the
// families in order and builds the one table from them at start-up. The own language looks
// statements up by the CRC-32 of their name; Lua and Squirrel bind the rows of their languages
// as global functions. Built on the main thread before any script runs; lookups main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/language.h"
#include "core/source_place.h"

namespace tsumugi::script {

// Per-statement cache that an own-language entry may fill with its parsed arguments; it lives
// as long as the loaded line.
struct StatementCache {
  virtual ~StatementCache() = default;
};

// What an own-language entry receives: the statement's argument text and its cache slot.
struct OwnCall {
  std::string_view text;
  std::unique_ptr<StatementCache>* cache = nullptr;  // null for one-off calls
};

struct ArgumentAccessors;
using core::Language;

// The arguments and results of the running command, in the active language.
// Arguments are numbered from 1.
class Args {
 public:
  Args(const ArgumentAccessors& accessors, void* context) : a_(&accessors), ctx_(context) {}

  int count() const;
  int after(int k) const;  // position of the k-th result value after the arguments (k = 1..7)
  int kind(int i) const;   // the language's number or string type code (numberKind/stringKind)
  bool isNumber(int i) const;
  bool isString(int i) const;
  bool isIntRef(int i) const;
  bool isStringRef(int i) const;
  // True in the own language, where a result is written into the variable an argument names;
  // false in Lua and Squirrel, where results are returned values.
  bool resultsAreArguments() const;
  int32_t i(int k) const;
  uint32_t u(int k) const;
  float f(int k) const;
  double d(int k) const;
  std::string_view s(int k) const;

  void dropValues();
  void outInt(int k, int32_t value);
  void outText(int k, std::string_view value);
  void outNil();
  void beginList();
  void storeElement(int k);
  void endValue();
  void endProgram();

  // Checks that argument k names an integer (string) variable, reporting
  // "数値変数が不正です" ("文字列変数が不正です") when it does not.
  bool requireIntRef(int k);
  bool requireStringRef(int k);
  // Checks the argument count, reporting "引数の数が不正です" when it is outside min..max.
  bool requireCount(int min, int max);

  void* context() const { return ctx_; }

 private:
  const ArgumentAccessors* a_;
  void* ctx_;
};

using CommandCore = void (*)(Args&);
using OwnEntry = void (*)(OwnCall&);

// The languages a row serves.
enum : uint8_t {
  kOwnLanguage = 1,
  kLuaLanguage = 2,
  kSquirrelLanguage = 4,
  kForeignLanguages = kLuaLanguage | kSquirrelLanguage,
  kAllLanguages = kOwnLanguage | kForeignLanguages,
};

// Rows are made by the binder (command_binder.h) or by ownTextRow, never written field by field.
struct CommandRow {
  constexpr CommandRow() = default;

  std::string_view name;
  CommandCore core = nullptr;  // language-independent body; null for own-text-only commands
  int results = 0;             // values returned to Lua (Squirrel returns one when > 0)
  OwnEntry own = nullptr;      // own-language entry that parses its text itself (control flow)
  uint8_t languages = kAllLanguages;
  // Arguments the binder checks (own-language count, results included); -1 as the maximum: any
  // number. Rows written by hand leave them at -1: their core checks for itself.
  int minArguments = -1;
  int maxArguments = -1;
  std::string_view signature = {};  // argument signature for listings; empty: not described
  bool effectPending = false;       // stores its value, but the subsystem that uses it is not built
  core::SourcePlace where = {};     // the row's place in the source, for listings

  constexpr CommandRow noEffectYet() const {
    CommandRow r = *this;
    r.effectPending = true;
    return r;
  }
  constexpr CommandRow onlyIn(uint8_t languageSet) const {
    CommandRow r = *this;
    r.languages = languageSet;
    return r;
  }
  constexpr bool servesOwn() const { return (languages & kOwnLanguage) != 0; }
  constexpr bool servesForeign() const {
    return (languages & kForeignLanguages) != 0 && core != nullptr;
  }
};

// A row that runs its own-language text itself (control flow, declarations): own language only.
constexpr CommandRow ownTextRow(std::string_view name, OwnEntry entry,
                                std::string_view signature = "text",
                                core::SourcePlace where = core::SourcePlace::current()) {
  CommandRow r;
  r.name = name;
  r.own = entry;
  r.languages = kOwnLanguage;
  r.signature = signature;
  r.where = where;
  return r;
}

// A command family: its name (for listings and duplicate reports) and its rows.
struct CommandFamily {
  std::string_view name;
  std::span<const CommandRow> (*rows)();
};

// Builds the table from the families, in order. A name given twice for a language is an error:
// the message names both families, and the table keeps the first row.
bool buildCommandTable(std::span<const CommandFamily> families, std::string* error = nullptr);
const CommandRow* findCommand(uint32_t nameHash);
// The family a row was registered from ("" when unknown).
std::string_view familyOf(const CommandRow& row);
void resetCommandRegistry();
// Visits every own-language command, in registration order.
void forEachCommand(const std::function<void(const CommandRow&)>& visit);
// Visits every command of Lua and Squirrel, in registration order.
void forEachForeignCommand(const std::function<void(const CommandRow&)>& visit);

// Around every command call: installs the calling language's accessors (and machine) and a
// fresh value level, and puts back what was there when it ends, also when the call unwinds
// (a Lua error raised inside a command, say).
class CallScope {
 public:
  CallScope(Language language, const ArgumentAccessors& accessors, void* machine);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  Language language_;
  const ArgumentAccessors* accessors_;
  void* machine_;
  size_t valueDepth_;
};

// How many command calls are running, one inside another (0 between statements).
size_t commandCallDepth();

// What a Lua or Squirrel host calls for a row: names the command, installs the host's accessors
// for the call and runs the core with `machine` as the accessors' context. The host then
// returns row.results values (Lua), or one value when row.results > 0 (Squirrel).
void callCommand(const CommandRow& row, Language language, const ArgumentAccessors& accessors,
                 void* machine);

// Runs an own-language statement of a registered command: sets the current command name,
// then calls the entry (or builds the argument context and calls the core).
void runOwnCommand(const CommandRow& row, OwnCall& call);

}  // namespace tsumugi::script
