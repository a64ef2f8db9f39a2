/*
 * Builds one command table from ordered families and routes every command call through whichever
 * argument accessor table is active. Own-language rows are keyed by the CRC-32 of their name, and
 * Lua/Squirrel rows by the name itself; each map has a vector that keeps registration order for
 * listings. Args forwards each query to the installed ArgumentAccessors. CallScope saves and
 * restores the running language, accessors, machine and value depth around each call. For
 * own-language statements, the argument text is split at commas and compiled once into
 * OwnArguments. It is then evaluated into a per-depth value list on every call before the core
 * runs.
 */
#include "script/command_registry.h"

#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/process_state.h"
#include "resources/hashes.h"
#include "script/argument_accessors.h"
#include "script/evaluator.h"
#include "script/line_parser.h"
#include "script/messages.h"
#include "script/variables.h"

namespace tsumugi::script {

// ---------------------------------------------------------------------------------------------
// Registry

namespace {

// The row pointer is taken from the span that family.rows() returns, so the rows it views must
// stay alive for as long as the registry is used.
struct Registered {
  const CommandRow* row;
  std::string_view family;
};

// Keyed by hash alone, so two different names with the same CRC-32 are reported as a duplicate,
// just as a repeated name is.
std::unordered_map<uint32_t, Registered> registry;
std::vector<Registered> ownOrder;
// The keys are views of row.name, not copies, so they depend on the same row storage as
// Registered::row.
std::unordered_map<std::string_view, Registered> foreignByName;
std::vector<Registered> foreignOrder;
// Null means no host has installed a table; activeLanguage() then falls back to the own-language
// accessors.
const ArgumentAccessors* activeAccessors = nullptr;
void* activeMachine = nullptr;

}  // namespace

// Nothing is cleared first: calling this again without resetCommandRegistry() reports every name
// as registered twice. Messages are appended to *error, so earlier text is kept.
bool buildCommandTable(std::span<const CommandFamily> families, std::string* error) {
  bool ok = true;
  auto twice = [&](const CommandRow& row, std::string_view first, std::string_view second) {
    ok = false;
    if (error != nullptr) {
      *error += "command \"" + std::string(row.name) + "\" is registered twice (" +
                std::string(first) + ", " + std::string(second) + ")\n";
    }
  };
  for (const CommandFamily& family : families) {
    for (const CommandRow& row : family.rows()) {
      const Registered entry{&row, family.name};
      // A row can enter both maps. servesForeign() also requires a core, so rows from ownTextRow
      // (no core, own only) never reach foreignByName.
      if (row.servesOwn()) {
        // try_emplace keeps the first row. If families A then B both define "wait", A's row stays,
        // the message names A then B, and ok becomes false, but the loop continues so every
        // duplicate is reported.
        auto [it, added] = registry.try_emplace(crc32_hash(row.name), entry);
        if (added) {
          ownOrder.push_back(entry);
        } else {
          twice(row, it->second.family, family.name);
        }
      }
      if (row.servesForeign()) {
        auto [it, added] = foreignByName.try_emplace(row.name, entry);
        if (added) {
          foreignOrder.push_back(entry);
        } else {
          twice(row, it->second.family, family.name);
        }
      }
    }
  }
  return ok;
}

// Searches only the own-language map; rows that serve only Lua or Squirrel are never found here.
const CommandRow* findCommand(uint32_t nameHash) {
  auto it = registry.find(nameHash);
  return it == registry.end() ? nullptr : it->second.row;
}

// A linear scan that compares row addresses, not names, so a copy of a registered row is not found
// and gives the empty view.
std::string_view familyOf(const CommandRow& row) {
  for (const auto* list : {&ownOrder, &foreignOrder}) {
    for (const Registered& r : *list) {
      if (r.row == &row) return r.family;
    }
  }
  return {};
}

// Leaves the installed accessors and machine as they are.
void resetCommandRegistry() {
  registry.clear();
  ownOrder.clear();
  foreignByName.clear();
  foreignOrder.clear();
}

void forEachCommand(const std::function<void(const CommandRow&)>& visit) {
  for (const Registered& r : ownOrder) visit(*r.row);
}

void forEachForeignCommand(const std::function<void(const CommandRow&)>& visit) {
  for (const Registered& r : foreignOrder) visit(*r.row);
}

void installAccessors(Language language, const ArgumentAccessors* accessors, void* machine) {
  core::setRunningLanguage(language);
  activeAccessors = accessors;
  activeMachine = machine;
}

// Falls back to the own-language accessors whenever no table is installed, so callers always
// receive a usable table.
ActiveLanguage activeLanguage() {
  return ActiveLanguage{core::runningLanguage(),
                        activeAccessors != nullptr ? activeAccessors : &ownAccessors(),
                        activeMachine};
}

// ---------------------------------------------------------------------------------------------
// Args: forwards to the active accessor table.

bool Args::resultsAreArguments() const {
  return a_->resultsAreArguments;
}
// Each forwarder passes ctx_ through untouched; argument numbering and range handling belong to
// the accessor table.
int Args::count() const {
  return a_->count(ctx_);
}
int Args::after(int k) const {
  return a_->after(ctx_, k);
}
int Args::kind(int i) const {
  return a_->type(ctx_, i);
}
bool Args::isNumber(int i) const {
  return a_->type(ctx_, i) == a_->numberKind;
}
bool Args::isString(int i) const {
  return a_->type(ctx_, i) == a_->stringKind;
}
bool Args::isIntRef(int i) const {
  return a_->isIntRef(ctx_, i);
}
bool Args::isStringRef(int i) const {
  return a_->isStringRef(ctx_, i);
}
int32_t Args::i(int k) const {
  return a_->asInt(ctx_, k);
}
uint32_t Args::u(int k) const {
  return a_->asUnsigned(ctx_, k);
}
float Args::f(int k) const {
  return a_->asFloat(ctx_, k);
}
double Args::d(int k) const {
  return a_->asDouble(ctx_, k);
}
std::string_view Args::s(int k) const {
  return a_->asText(ctx_, k);
}
void Args::dropValues() {
  a_->dropValues(ctx_);
}
void Args::outInt(int k, int32_t value) {
  a_->outInt(ctx_, k, value);
}
void Args::outText(int k, std::string_view value) {
  a_->outText(ctx_, k, value);
}
void Args::outNil() {
  a_->outNil(ctx_);
}
void Args::beginList() {
  a_->beginList(ctx_);
}
void Args::storeElement(int k) {
  a_->storeElement(ctx_, k);
}
void Args::endValue() {
  a_->endValue(ctx_);
}
void Args::endProgram() {
  a_->endProgram(ctx_);
}

// On failure the error is reported through core::errorc and false is returned, so the calling core
// should stop.
bool Args::requireIntRef(int k) {
  if (isIntRef(k)) return true;
  core::errorc(msg(Msg::BadIntVariable), 1);
  return false;
}

bool Args::requireStringRef(int k) {
  if (isStringRef(k)) return true;
  core::errorc(msg(Msg::BadStringVariable), 1);
  return false;
}

// Both bounds are inclusive: with min 1 and max 2, three arguments report an error. In the own
// language the count is the number of comma-separated pieces.
bool Args::requireCount(int min, int max) {
  int n = count();
  if (n >= min && n <= max) return true;
  core::errorc(msg(Msg::BadArgumentCount), 1);
  return false;
}

// ---------------------------------------------------------------------------------------------
// The own language's argument context: the argument text split at ',', each piece compiled
// once per statement and evaluated at every call.

namespace {

// The compiled form of one own-language statement, which the statement cache can keep so parsing
// and compiling happen once.
struct OwnArguments final : StatementCache {
  std::vector<std::string> raw;
  std::vector<CompiledExpression> expressions;
  // Mutable so that the const accessors can compile a reference lazily, the first time an argument
  // is used as a variable.
  mutable std::vector<std::unique_ptr<VariableRef>> references;  // compiled on first use

  explicit OwnArguments(std::string_view text) : raw(splitArguments(text, ',')) {
    expressions.reserve(raw.size());
    for (const std::string& r : raw) expressions.push_back(CompiledExpression::compile(r));
    references.resize(raw.size());
  }

  // Takes a 1-based index (i = 1 uses slot 0) and does no range check; ownIsRef, ownOutInt and
  // ownOutText check first.
  const VariableRef& reference(int i) const {
    auto& slot = references[static_cast<size_t>(i - 1)];
    if (!slot)
      slot = std::make_unique<VariableRef>(VariableRef::fromText(raw[static_cast<size_t>(i - 1)]));
    return *slot;
  }
};

struct OwnContext {
  const OwnArguments* args;
  std::vector<ScriptValue>* values;
};

OwnContext& own(void* ctx) {
  return *static_cast<OwnContext*>(ctx);
}

// Out-of-range indices give null, which makes the getters below return kNoValue, 0 or an empty
// view instead of failing.
const ScriptValue* ownValue(void* ctx, int i) {
  OwnContext& c = own(ctx);
  if (i < 1 || i > static_cast<int>(c.values->size())) return nullptr;
  return &(*c.values)[static_cast<size_t>(i - 1)];
}

int ownCount(void* ctx) {
  return static_cast<int>(own(ctx).values->size());
}
int ownAfter(void* ctx, int) {
  return ownCount(ctx);
}
int ownType(void* ctx, int i) {
  const ScriptValue* v = ownValue(ctx, i);
  return v != nullptr ? v->kind : kNoValue;
}

// Probes with a non-reporting EvalState. The result is true only if piece i parses as a variable
// of the asked kind and that variable resolves.
bool ownIsRef(void* ctx, int i, bool string) {
  OwnContext& c = own(ctx);
  if (i < 1 || i > static_cast<int>(c.args->raw.size())) return false;
  const VariableRef& ref = c.args->reference(i);
  if (!ref.valid() || ref.isString() != string) return false;
  EvalState quiet;
  quiet.report = false;
  return string ? ref.resolveString(quiet) != nullptr : ref.resolveInt(quiet) != nullptr;
}
bool ownIsIntRef(void* ctx, int i) {
  return ownIsRef(ctx, i, false);
}
bool ownIsStringRef(void* ctx, int i) {
  return ownIsRef(ctx, i, true);
}

double ownNumber(void* ctx, int i) {
  const ScriptValue* v = ownValue(ctx, i);
  return v != nullptr ? v->number : 0;
}
int32_t ownInt(void* ctx, int i) {
  return toInt32(ownNumber(ctx, i));
}
uint32_t ownUnsigned(void* ctx, int i) {
  return toUint32(ownNumber(ctx, i));
}
float ownFloat(void* ctx, int i) {
  return static_cast<float>(ownNumber(ctx, i));
}
std::string_view ownText(void* ctx, int i) {
  const ScriptValue* v = ownValue(ctx, i);
  return v != nullptr ? std::string_view(v->text) : std::string_view();
}

// Indices out of range, a string variable, or a variable that does not resolve are all ignored
// here without a write.
void ownOutInt(void* ctx, int k, int32_t value) {
  OwnContext& c = own(ctx);
  if (k < 1 || k > static_cast<int>(c.args->raw.size())) return;
  const VariableRef& ref = c.args->reference(k);
  if (!ref.valid() || ref.isString()) return;
  EvalState st;
  if (int32_t* p = ref.resolveInt(st)) *p = value;
}

void ownOutText(void* ctx, int k, std::string_view value) {
  OwnContext& c = own(ctx);
  if (k < 1 || k > static_cast<int>(c.args->raw.size())) return;
  const VariableRef& ref = c.args->reference(k);
  if (!ref.valid() || !ref.isString()) return;
  EvalState st;
  if (std::string* p = ref.resolveString(st)) p->assign(value);
}

// Stubs for the accessor slots the own language has no use for.
void ownNothing(void*) {}
void ownNothingK(void*, int) {}
// Ending the program here only raises the quit request; the interpreter acts on it.
void ownEndProgram(void*) {
  core::quitRequest = 1;
}

// Aggregate initialisation is positional, so this order must match the field order of
// ArgumentAccessors.
const ArgumentAccessors kOwnAccessors = {
    ownCount,   ownAfter,    ownType,    ownIsIntRef,   ownIsStringRef, ownInt,     ownUnsigned,
    ownFloat,   ownNumber,   ownText,    ownNothing,    ownOutInt,      ownOutText, ownNothing,
    ownNothing, ownNothingK, ownNothing, ownEndProgram, kNumber,        kString,    true,
};

// Value lists reused across calls; a command may run another (through Lua, say), so each
// nesting level has its own.
std::vector<std::vector<ScriptValue>> valuePool;
// Indexes valuePool and is what commandCallDepth() reports.
size_t valueDepth = 0;

}  // namespace

// Saves the state being replaced before installing the new one, so the destructor can put back
// exactly what the outer call had.
CallScope::CallScope(Language language, const ArgumentAccessors& accessors, void* machine)
    : language_(core::runningLanguage()),
      accessors_(activeAccessors),
      machine_(activeMachine),
      valueDepth_(valueDepth) {
  installAccessors(language, &accessors, machine);
  ++valueDepth;
}

// Restores the saved depth rather than decrementing, so the counter stays consistent whenever this
// scope ends.
CallScope::~CallScope() {
  valueDepth = valueDepth_;
  core::setRunningLanguage(language_);
  activeAccessors = accessors_;
  activeMachine = machine_;
}

size_t commandCallDepth() {
  return valueDepth;
}

// The command name is set even for a row without a core, which then does nothing.
void callCommand(const CommandRow& row, Language language, const ArgumentAccessors& accessors,
                 void* machine) {
  core::setCurrentCommandName(row.name);
  if (row.core == nullptr) return;
  CallScope scope(language, accessors, machine);
  Args a(accessors, machine);
  row.core(a);
}

namespace {

// Uses the value list of the current depth: at depth 0 it fills valuePool[0], then CallScope
// raises the depth so a command started from inside the core fills valuePool[1]. Every piece is
// re-evaluated on each call; the lists are only reused storage.
void callCore(const CommandRow& entry, const OwnArguments& args) {
  if (valuePool.size() <= valueDepth) valuePool.resize(valueDepth + 1);
  std::vector<ScriptValue>& values = valuePool[valueDepth];
  values.resize(args.expressions.size());
  for (size_t k = 0; k < args.expressions.size(); ++k) {
    EvalState st;
    args.expressions[k].evaluateInto(values[k], st);
  }
  OwnContext ctx{&args, &values};
  CallScope scope(Language::Own, kOwnAccessors, nullptr);
  Args a(kOwnAccessors, &ctx);
  entry.core(a);
}

}  // namespace

const ArgumentAccessors& ownAccessors() {
  return kOwnAccessors;
}

// An own entry takes precedence over the core. Without a cache slot the text is parsed and
// compiled on every call. With a slot, the first call stores an OwnArguments there and later calls
// reuse it, so such a slot must hold only an OwnArguments.
void runOwnCommand(const CommandRow& entry, OwnCall& call) {
  core::setCurrentCommandName(entry.name);
  if (entry.own != nullptr) {
    entry.own(call);
    return;
  }
  if (entry.core == nullptr) return;
  if (call.cache == nullptr) {
    OwnArguments args(call.text);
    callCore(entry, args);
    return;
  }
  if (!*call.cache) *call.cache = std::make_unique<OwnArguments>(call.text);
  callCore(entry, static_cast<const OwnArguments&>(**call.cache));
}

}  // namespace tsumugi::script
