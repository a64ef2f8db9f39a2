/*
 * Hosts one lazily created Squirrel machine and connects it to the command table. ensureSquirrelVm
 * opens the machine, adds the standard libraries and binds each Squirrel-serving command row as a
 * native closure that carries the row's address. commandEntry then runs the row through
 * callCommand, while SquirrelRunScope keeps installed the accessors that read stack slots and push
 * results. loadSquirrelFile and SquirrelHost::callFunction each clear the message buffer, call
 * into the machine and put the stack back to its saved height, except while the program-end
 * command has suspended the machine. resetSquirrelHost closes the machine and clears all shared
 * state.
 */
#include "script/squirrel_host.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>

#include "core/errors.h"
#include "core/process_state.h"
#include "core/text_format.h"
#include "platform/termination.h"
#include "platform/text_edge.h"
#include "script/argument_accessors.h"
#include "script/command_binder.h"
#include "script/evaluator.h"
#include "script/script_functions.h"
#include "sqstdaux.h"
#include "sqstdblob.h"
#include "sqstdio.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "sqstdsystem.h"

namespace tsumugi::script {
namespace {

// This stays null until ensureSquirrelVm finishes, because it is set only after every library and
// command is bound.
HSQUIRRELVM vm = nullptr;
std::string messages;                 // print and error output of the machine
// A deque is used so that growing it leaves earlier strings in place, which keeps valid the views
// sqText returned for earlier arguments.
std::deque<std::string> textScratch;  // numbers read as text, kept until the outermost command ends
// Counts the commandEntry calls now running. Scratch text is freed only when this drops back to 0,
// because a command can run Squirrel code that calls another command while the outer command still
// holds views.
int commandDepth = 0;
// sqEndProgram sets this during a command, and commandEntry consumes it right after the command,
// suspending the machine instead of returning results.
bool endRequested = false;

HSQUIRRELVM V(void* ctx) {
  return static_cast<HSQUIRRELVM>(ctx);
}

const std::string& notLoaded() {
  static const std::string text = platform::engineText(u8" を読み込めませんでした\n");
  return text;
}
const std::string& notRun() {
  static const std::string text = platform::engineText(u8" を実行出来ませんでした\n");
  return text;
}
const std::string& resultNotString() {
  static const std::string text = platform::engineText(u8"戻り値が文字列ではありません");
  return text;
}

// ---------------------------------------------------------------------------------------------
// Accessors: argument i of a command is stack slot i + 1 (slot 1 is the receiver).

int sqCount(void* ctx) {
  // Slot 1 is the receiver, so a call with two arguments has top 3 and count 2.
  return sq_gettop(V(ctx)) - 1;
}
int sqAfter(void* ctx, int k) {
  return sqCount(ctx) + k;
}
// Integers and floats are both numbers to a command.
int sqType(void* ctx, int i) {
  // Floats report as OT_INTEGER, the table's integer type code, so 2.5 types the same as 2.
  SQObjectType t = sq_gettype(V(ctx), i + 1);
  return static_cast<int>(t == OT_FLOAT ? OT_INTEGER : t);
}
bool sqAlways(void*, int) {
  return true;
}
double sqDouble(void* ctx, int i) {
  HSQUIRRELVM v = V(ctx);
  const SQObjectType t = sq_gettype(v, i + 1);
  if (t == OT_FLOAT) {
    SQFloat f = 0;
    sq_getfloat(v, i + 1, &f);
    return f;
  }
  SQInteger n = 0;
  // Bools are read through sq_getinteger, and any other type leaves 0.
  if (t == OT_INTEGER || t == OT_BOOL) sq_getinteger(v, i + 1, &n);
  return static_cast<double>(n);
}
int32_t sqInt(void* ctx, int i) {
  return toInt32(sqDouble(ctx, i));
}
uint32_t sqUnsigned(void* ctx, int i) {
  return toUint32(sqDouble(ctx, i));
}
float sqFloat(void* ctx, int i) {
  return static_cast<float>(sqDouble(ctx, i));
}
std::string_view sqText(void* ctx, int i) {
  HSQUIRRELVM v = V(ctx);
  const SQObjectType t = sq_gettype(v, i + 1);
  if (t == OT_STRING) {
    const SQChar* s = nullptr;
    sq_getstring(v, i + 1, &s);
    return std::string_view(s, static_cast<size_t>(sq_getsize(v, i + 1)));
  }
  // Numbers are printed into a local buffer and copied into textScratch so that the view outlives
  // this call. For example, 7 gives "7" and 0.1 gives "0.1" under %.14g, while bools, null and
  // tables give empty text.
  char buf[64] = "";
  if (t == OT_INTEGER) {
    SQInteger n = 0;
    sq_getinteger(v, i + 1, &n);
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(n));
  } else if (t == OT_FLOAT) {
    std::snprintf(buf, sizeof buf, "%.14g", sqDouble(ctx, i));
  } else {
    return {};
  }
  textScratch.emplace_back(buf);
  return textScratch.back();
}
void sqNothing(void*) {}
void sqOutInt(void* ctx, int, int32_t value) {
  sq_pushinteger(V(ctx), value);
}
void sqOutText(void* ctx, int, std::string_view value) {
  sq_pushstring(V(ctx), value.data(), static_cast<SQInteger>(value.size()));
}
void sqOutNil(void* ctx) {
  sq_pushnull(V(ctx));
}
void sqBeginList(void* ctx) {
  sq_newarray(V(ctx), 0);
}
void sqStoreElement(void* ctx, int) {
  // Appends the value pushed last to the array that sqBeginList pushed below it.
  sq_arrayappend(V(ctx), -2);
}
void sqEndProgram(void*) {
  // The machine is suspended by the entry function once the command has returned.
  core::quitRequest = 1;
  endRequested = true;
}

// The command binder reads this table by position. Both presence checks always answer true, and
// the last two entries are the machine's integer and string type codes.
const ArgumentAccessors kSquirrelAccessors = {
    sqCount,     sqAfter,        sqType,    sqAlways,     sqAlways,   sqInt,     sqUnsigned,
    sqFloat,     sqDouble,       sqText,    sqNothing,    sqOutInt,   sqOutText, sqOutNil,
    sqBeginList, sqStoreElement, sqNothing, sqEndProgram, OT_INTEGER, OT_STRING,
};

// A termination signal stops Squirrel code that never returns to the engine: the machine
// raises "interrupted" at its next call or backward jump, and the run ends as the own
// language's does.
int stopOnTermination() {
  if (!platform::terminationRequested()) return 0;
  core::quitRequest = 1;
  return 1;
}

// A run cut short by a termination signal is not a script error.
void reportRunFailure(const std::string& message) {
  if (!platform::terminationRequested()) core::errorc(message, 1);
}

// While Squirrel code runs: the Squirrel accessors and error location.
class SquirrelRunScope {
 public:
  // Saves whichever language was active, so a Squirrel call made from inside another language's
  // command gets that language back when the scope ends.
  explicit SquirrelRunScope(HSQUIRRELVM v) : saved_(activeLanguage()) {
    installAccessors(Language::Squirrel, &kSquirrelAccessors, v);
  }
  ~SquirrelRunScope() { installAccessors(saved_.language, saved_.accessors, saved_.machine); }
  // Copying is forbidden, so the saved accessors are reinstalled exactly once.
  SquirrelRunScope(const SquirrelRunScope&) = delete;
  SquirrelRunScope& operator=(const SquirrelRunScope&) = delete;

 private:
  ActiveLanguage saved_;
};

// ---------------------------------------------------------------------------------------------
// Commands as native closures: the row is the closure's free variable, which the machine
// pushes after the arguments.

SQInteger commandEntry(HSQUIRRELVM v) {
  // The row's address is the closure's one free variable and sits on top of the stack. Popping it
  // leaves only the receiver and the arguments, which sqCount relies on.
  SQUserPointer p = nullptr;
  sq_getuserpointer(v, -1, &p);
  sq_pop(v, 1);
  const auto& row = *static_cast<const CommandRow*>(p);
  // Anything the command pushes lands above this height, so the difference is its result count.
  const SQInteger before = sq_gettop(v);
  ++commandDepth;
  callCommand(row, Language::Squirrel, kSquirrelAccessors, v);
  if (--commandDepth == 0) textScratch.clear();
  const SQInteger results = sq_gettop(v) - before;
  if (endRequested) {
    endRequested = false;
    // The machine stops here, and the callers below see it suspended and skip restoring the stack
    // height.
    return sq_suspendvm(v);
  }
  if (results <= 0) return 0;
  // A single pushed value is already on top and becomes the closure's return value.
  if (results == 1) return 1;
  // Several results come back as one array.
  sq_newarray(v, 0);
  // Copies slots before + 1 through before + results in order. For example, with before 3 and two
  // results, slots 4 and 5 become elements 0 and 1.
  for (SQInteger i = 0; i < results; ++i) {
    sq_push(v, before + 1 + i);
    sq_arrayappend(v, -2);
  }
  return 1;
}

// This is the print and error callback: it formats the machine's printf-style output, echoes it to
// stdout at once and appends it to messages, which the failure reports quote.
void collectOutput(HSQUIRRELVM, const SQChar* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = core::vformatText(fmt, ap);
  va_end(ap);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  messages += text;
}

// "3：" + command + message, then one line per script level of the running machine.
std::string describeSquirrelError(std::string_view message) {
  std::string text = "3\x81\x46";
  text += core::currentCommandName();
  text += ' ';
  text += message;
  ActiveLanguage active = activeLanguage();
  // During a Squirrel run the running machine is walked, otherwise the host's own machine. With
  // neither, the stack part is left out.
  HSQUIRRELVM v =
      active.language == Language::Squirrel && active.machine != nullptr ? V(active.machine) : vm;
  if (v == nullptr) return text;
  SQStackInfos si;
  for (SQInteger level = 0; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level) {
    if (si.line < 0) continue;  // a native function
    text += "\n\t";
    text += si.source != nullptr ? si.source : "?";
    text += ':';
    text += std::to_string(si.line);
    text += ": ";
    text += si.funcname != nullptr ? si.funcname : "main";
  }
  return text;
}

// Whole numbers go in as integers, others as floats.
void pushNumber(HSQUIRRELVM v, double n) {
  // The range test comes first because casting an out-of-range double to int32 is undefined. For
  // example, 3.0 goes in as integer 3, while 2.5 and 3e9 go in as floats, and NaN fails every
  // comparison and also goes in as a float.
  if (n >= -2147483648.0 && n <= 2147483647.0 &&
      static_cast<double>(static_cast<int32_t>(n)) == n) {
    sq_pushinteger(v, static_cast<SQInteger>(n));
  } else {
    sq_pushfloat(v, static_cast<SQFloat>(n));
  }
}

class SquirrelHost final : public ScriptHost {
 public:
  bool callFunction(std::string_view name, std::span<const ScriptValue> arguments, int resultKind,
                    ScriptValue& result) override {
    if (!ensureSquirrelVm()) return false;
    HSQUIRRELVM v = vm;
    // Every exit puts the stack back to this height.
    const SQInteger base = sq_gettop(v);
    messages.clear();
    std::string function(name);
    sq_pushroottable(v);
    sq_pushstring(v, function.c_str(), static_cast<SQInteger>(function.size()));
    // On success, sq_get leaves the function found under the name in the root table on the stack.
    bool ok = SQ_SUCCEEDED(sq_get(v, -2));
    if (ok) {
      // The root table is the receiver, which is why sq_call is given one parameter more than the
      // arguments.
      sq_pushroottable(v);
      for (const ScriptValue& a : arguments) {
        // Numbers go in through pushNumber, and every other kind, including kNoValue, goes in as
        // its text.
        if (a.kind == kNumber) {
          pushNumber(v, a.number);
        } else {
          sq_pushstring(v, a.text.data(), static_cast<SQInteger>(a.text.size()));
        }
      }
      // The scope lives only to the end of this block, so reading the result below runs under the
      // previous accessors.
      SquirrelRunScope scope(v);
      // A return value is pushed only when a result is wanted. Raised errors go through the error
      // handlers, whose output reaches messages.
      ok = SQ_SUCCEEDED(sq_call(v, static_cast<SQInteger>(arguments.size()) + 1,
                                resultKind != kResultNone ? SQTrue : SQFalse, SQTrue));
    } else {
      messages += "the index '" + function + "' does not exist\n";
    }
    if (!ok) {
      reportRunFailure(function + notRun() + messages);
      // A machine suspended by the program-end command keeps its stack.
      if (sq_getvmstate(v) != SQ_VMSTATE_SUSPENDED) sq_settop(v, base);
      return false;
    }
    if (resultKind == kResultInt) {
      SQInteger n = 0;
      SQFloat f = 0;
      // Float results go through toInt32, and other types read through sq_getinteger, with 0 left
      // when that read fails.
      if (sq_gettype(v, -1) == OT_FLOAT && SQ_SUCCEEDED(sq_getfloat(v, -1, &f))) {
        n = toInt32(f);
      } else {
        sq_getinteger(v, -1, &n);
      }
      result = ScriptValue::ofNumber(static_cast<double>(n));
    } else if (resultKind == kResultString) {
      const SQChar* s = nullptr;
      // A non-string result is reported as an error rather than converted.
      if (sq_gettype(v, -1) != OT_STRING || SQ_FAILED(sq_getstring(v, -1, &s))) {
        core::errorc(resultNotString(), 1);
        sq_settop(v, base);
        return false;
      }
      result = ScriptValue::ofText(std::string(s, static_cast<size_t>(sq_getsize(v, -1))));
    }
    // Drops the root table, the function and any result.
    sq_settop(v, base);
    return true;
  }
};

// This is the one host object, which registerSquirrelHost hands to the script-function frame.
SquirrelHost squirrelHost;

// The rows record this line as their place: it names all three.
using SquirrelCommands = ForeignLanguageCommands<Language::Squirrel, loadSquirrelFile>;
constexpr auto kSquirrelCommands = SquirrelCommands::rows("loadSqu", "funcSqu", "execSqu");

}  // namespace

HSQUIRRELVM squirrelVm() {
  return vm;
}

void getVMSquirrel(HSQUIRRELVM* out) {
  // A null out pointer is ignored.
  if (out != nullptr) *out = vm;
}

const std::string& squirrelMessages() {
  return messages;
}

const ArgumentAccessors& squirrelAccessors() {
  return kSquirrelAccessors;
}

bool ensureSquirrelVm() {
  if (vm != nullptr) return true;
  // The argument 1024 is the machine's initial stack size.
  HSQUIRRELVM v = sq_open(1024);
  if (v == nullptr) {
    core::errorc("sq_open", 1);
    return false;
  }
  // Print and error output both go through collectOutput, so the reports of the handlers set by
  // sqstd_seterrorhandlers also land in messages.
  sq_setprintfunc(v, collectOutput, collectOutput);
  sq_setinterruptcheck(v, stopOnTermination);
  // The libraries register into the root table, which is pushed for them and popped afterwards.
  sq_pushroottable(v);
  sqstd_register_bloblib(v);
  sqstd_register_iolib(v);
  sqstd_register_systemlib(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_pop(v, 1);
  sqstd_seterrorhandlers(v);
  // The rows are static: each closure keeps its row's address.
  sq_pushroottable(v);
  // Only rows whose language bits include Squirrel are bound. Each one becomes a native closure
  // named after the row, with the row's address as its one free variable, stored as a new slot of
  // the root table.
  forEachForeignCommand([v](const CommandRow& row) {
    if ((row.languages & kSquirrelLanguage) == 0) return;
    // The name is copied so that a null-terminated form exists for sq_setnativeclosurename.
    const std::string name(row.name);
    sq_pushstring(v, name.c_str(), static_cast<SQInteger>(name.size()));
    sq_pushuserpointer(v, const_cast<CommandRow*>(&row));
    sq_newclosure(v, commandEntry, 1);
    sq_setnativeclosurename(v, -1, name.c_str());
    sq_newslot(v, -3, SQFalse);
  });
  sq_pop(v, 1);
  // The machine is published last, so squirrelVm stays null until the machine is complete.
  vm = v;
  core::setForeignErrorDescriber(Language::Squirrel, describeSquirrelError);
  return true;
}

bool loadSquirrelFile(std::string_view file) {
  if (!ensureSquirrelVm()) return false;
  const std::optional<std::string> text = loadForeignScriptText(file);
  if (!text) return false;
  HSQUIRRELVM v = vm;
  const SQInteger base = sq_gettop(v);
  const std::string name(file);
  messages.clear();
  // The file name becomes the source name that describeSquirrelError prints for each level.
  // Raising errors sends compile errors through the handler into messages.
  if (SQ_FAILED(sq_compilebuffer(v, text->data(), static_cast<SQInteger>(text->size()),
                                 name.c_str(), SQTrue))) {
    core::errorc(name + notLoaded() + messages, 1);
    sq_settop(v, base);
    return false;
  }
  // The compiled file sits as a closure on the stack; the root table is its receiver, and its
  // return value is not kept.
  sq_pushroottable(v);
  bool ok;
  {
    // The scope ends before any failure is reported, so reporting runs under the previous
    // language.
    SquirrelRunScope scope(v);
    ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
  }
  if (!ok) reportRunFailure(name + notRun() + messages);
  // This is checked whether or not the run succeeded, because a file that ends the program leaves
  // the machine suspended with its stack kept.
  if (sq_getvmstate(v) != SQ_VMSTATE_SUSPENDED) sq_settop(v, base);
  return ok;
}

void sq_register_func(HSQUIRRELVM v, const SQChar* name, SQFUNCTION f) {
  sq_pushroottable(v);
  // A length of -1 means the name is null-terminated. The closure has no free variables, and the
  // root table is popped at the end.
  sq_pushstring(v, name, -1);
  sq_newclosure(v, f, 0);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
}

void sq_register_class(HSQUIRRELVM v, const SQChar* name, const SQRegFunction* methods) {
  sq_pushroottable(v);
  sq_pushstring(v, name, -1);
  sq_newclass(v, SQFalse);
  // The type tag is the name's text, which the plugin keeps for as long as the class lives.
  sq_settypetag(v, -1, const_cast<SQChar*>(name));
  // The loop stops at a null methods pointer or at the first entry with a null name. Each method
  // gets its entry's parameter check and name.
  for (const SQRegFunction* m = methods; m != nullptr && m->name != nullptr; ++m) {
    sq_pushstring(v, m->name, -1);
    sq_newclosure(v, m->f, 0);
    sq_setparamscheck(v, m->nparamscheck, m->typemask);
    sq_setnativeclosurename(v, -1, m->name);
    sq_newslot(v, -3, SQFalse);
  }
  // Stores the finished class in the root table under the name.
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
}

void sq_const_int(HSQUIRRELVM v, const SQChar* name, SQInteger value) {
  sq_pushroottable(v);
  sq_pushstring(v, name, -1);
  // This is an ordinary root-table slot holding the integer, and the stack ends at its old height.
  sq_pushinteger(v, value);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
}

std::span<const CommandRow> squirrelCommands() {
  return kSquirrelCommands;
}

void registerSquirrelHost() {
  registerScriptHost(Language::Squirrel, &squirrelHost);
}

void resetSquirrelHost() {
  // Every piece of shared state returns to its start, so the next ensureSquirrelVm builds a fresh
  // machine and binds the commands again.
  if (vm != nullptr) sq_close(vm);
  vm = nullptr;
  messages.clear();
  textScratch.clear();
  commandDepth = 0;
  endRequested = false;
  // After a reset, errors no longer use the Squirrel describer.
  core::setForeignErrorDescriber(Language::Squirrel, nullptr);
}

}  // namespace tsumugi::script
