// The command table shared by the three script languages. Each command is written once as a
// CommandCore that reads its arguments and writes its results through `Args`, a typed view of
// the active language's ArgumentAccessors; a command family declares its commands as rows of
// CommandSpec and registers them with registerCommands. The own language looks statements up
// by the CRC-32 of their name; Lua and Squirrel bind the same rows as global functions.
// Registration happens on the main thread before any script runs; lookups are main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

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

struct CommandSpec {
  std::string_view name;
  CommandCore core = nullptr;  // language-independent body; null for own-language-only commands
  int luaResults = 0;          // how many values the command returns to Lua
  OwnEntry own = nullptr;      // own-language entry that parses its text itself (control flow)
};

struct CommandEntry {
  std::string name;
  CommandCore core = nullptr;
  int luaResults = 0;
  OwnEntry own = nullptr;
};

// Registers rows; a later row with the same name hash replaces the earlier one.
void registerCommands(std::span<const CommandSpec> rows);
const CommandEntry* findCommand(uint32_t nameHash);
void resetCommandRegistry();
// Visits every registered command (the foreign-language hosts bind them).
void forEachCommand(const std::function<void(const CommandEntry&)>& visit);

// Runs an own-language statement of a registered command: sets the current command name,
// then calls the entry (or builds the argument context and calls the core).
void runOwnCommand(const CommandEntry& entry, OwnCall& call);

}  // namespace tsumugi::script
