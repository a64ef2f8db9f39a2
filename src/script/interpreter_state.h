// The ScriptContext shared by the interpreter's main loop (interpreter.cpp) and the
// control-flow commands (control_commands.cpp). Not for use outside the interpreter.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "script/command_registry.h"
#include "script/evaluator.h"
#include "script/interpreter.h"
#include "script/line_parser.h"

namespace tsumugi::script {

// How the main loop treats one token of a line, decided by its first byte.
enum class StepKind : uint8_t {
  Statement,  // a letter: a statement name, dispatched
  Nothing,    // empty, NUL or '*': nothing happens
  Text,       // anything else: the text-line step
};

// One statement of a loaded line, with what its dispatch needs resolved once. The views point
// into the slot's token lists, which never change while the slot holds the script.
struct CompiledStatement {
  StepKind kind = StepKind::Nothing;
  uint32_t hash = 0;
  const CommandRow* entry = nullptr;  // null: user command, script function or unknown
  OwnEntry own = nullptr;             // the entry's own-language function, when it has one
  std::string_view name;
  std::string_view argument;
  std::unique_ptr<StatementCache> cache;
  std::string_view commandName;  // the entry's name, for the current-command name
  // The same name NUL-padded, when it is shorter than the padding.
  bool shortName = false;
  char paddedName[core::kShortCommandName] = {};
  OwnCall call;  // the argument and this statement's cache, as every call passes them
};

// A line: its statements are compiled[first .. first + count).
struct CompiledLine {
  uint32_t first = 0;
  uint32_t count = 0;  // number of statements (a name and its argument each)
  bool empty = true;   // no tokens, or an empty first token
};

// A loaded script. Its compiled statements never move while it is loaded (calls point at
// their caches).
struct ScriptSlot {
  ScriptLines lines;
  std::vector<CompiledLine> code;
  int lineCount = 0;  // code.size(), for the main loop
  std::vector<CompiledStatement> compiled;
  ScriptKey key = 0;
  bool loaded = false;

  ScriptSlot() = default;
  ScriptSlot(const ScriptSlot&) = delete;
  ScriptSlot& operator=(const ScriptSlot&) = delete;
};

// Positions in a script are a real line index and the index of a statement within that line
// (0 for the first), never shifted: a position can be written down and read back as it is.

// The counter variable of a loop as the "for" resolved it: numbered integer `index`, or the
// named integer `name`. An indirect reference (%%3) was resolved once, so changing %3 in the body
// keeps the counter.
struct LoopCounter {
  bool present = false;  // false: the "for" had no usable counter
  int index = -1;        // numbered integer; -1 for a named one
  std::string name;
  // Where the named counter was found, valid while the store's generation is unchanged: a cache
  // for the loop's speed, found again by the name after a declaration or an erasure.
  int32_t* found = nullptr;
  uint64_t generation = 0;
};

struct LoopFrame {
  int bodyLine = 0;  // the first statement after the "for"
  int bodyStatement = 0;
  bool exitKnown = false;  // set when the matching "next" has run once
  int exitLine = -1;       // the statement after that "next"
  int exitStatement = -1;
  LoopCounter counter;
  int32_t end = 0;
  int32_t step = 1;
  bool stepNonNegative = true;
};

struct CallFrame {
  int returnLine = 0;  // the statement after the call
  int returnStatement = 0;
  int loopsAtLevel = 0;
  ScriptKey scriptKey = 0;
  // The line before the return line: what messages show (counted from 1) for the call and
  // what a save writes for it; a restore continues after it, at the start of the return line.
  int lineBefore() const { return returnLine - 1; }
};

// Whether the statement loop keeps going on the current line.
enum class Jump : uint8_t {
  None,    // go on with the next statement (or the next line)
  Jumped,  // leave the line; the run goes on at the stored (line, statement)
};

// A script switch asked for by the statement that just ran, carried out after it.
enum class SwitchRequest : uint8_t {
  None,
  Start,        // slot 0, the start script
  Second,       // slot 1, "script/1.txt"
  Dynamic,      // slot 2 as it is loaded
  LoadDynamic,  // read dynamicKey into slot 2, then switch to it
};

// The arguments of a user-command call split at ',', each compiled when getParam first
// evaluates it. The calling statement keeps them, so a call run again parses nothing.
struct UserCallArguments {
  explicit UserCallArguments(std::string_view text) : pieces(splitArguments(text, ',')) {
    compiled.resize(pieces.size());
  }
  const CompiledExpression& expression(size_t i) const {
    if (!compiled[i]) {
      compiled[i] = std::make_unique<CompiledExpression>(CompiledExpression::compile(pieces[i]));
    }
    return *compiled[i];
  }
  std::vector<std::string> pieces;
  mutable std::vector<std::unique_ptr<CompiledExpression>> compiled;
};

struct UserCallCache final : StatementCache {
  explicit UserCallCache(std::string_view text)
      : arguments(std::make_shared<const UserCallArguments>(text)) {}
  std::shared_ptr<const UserCallArguments> arguments;
};

struct ScriptContext {
  ScriptSlot slots[3];
  ScriptKey dynamicKey = 0;
  std::string dynamicName;
  int currentSlot = 0;
  int line = 0;
  int statement = 0;  // index of the current statement in the line
  int statementCount = 0;
  Jump jumped = Jump::None;
  SwitchRequest switchRequest = SwitchRequest::None;
  uint32_t pendingGosub = 0;
  bool loopSkip = false;
  int skipDepth = 0;
  std::vector<LoopFrame> loopStack;
  int loopsAtLevel = 0;
  int callDepth = 0;
  std::vector<CallFrame> callStack;
  std::vector<uint8_t> branchTaken = std::vector<uint8_t>(1, 0);  // one per call level
  std::string subName;
  std::string paramText;
  std::shared_ptr<const UserCallArguments> paramArguments;  // paramText split; null when empty
  std::optional<SavedPosition> fastForward;
  int fastForwardMode = 0;  // 0: not fast-forwarding
  // The text statement handed to the message window last: where a save continues while that
  // text waits at a click or page mark.
  std::optional<SavedPosition> lastText;
  int messageLine = -1;          // the text line being shown
  size_t messageOffset = 0;      // where its text starts (after a speaker name)
  bool messageHookDone = false;  // its pre-message hook has run
};

// The one context, defined by the interpreter; the helpers below are inline because the
// control-flow commands use them on every pass of a loop.
namespace detail {
extern ScriptContext scriptContext;
}

inline ScriptContext& context() {
  return detail::scriptContext;
}

// Where the run goes on after the current statement: the next statement of the line, or the
// start of the next line; after a jump made by this statement, the jump's target.
inline void positionAfterCurrent(int& line, int& statement) {
  const ScriptContext& c = context();
  if (c.jumped != Jump::None) {
    line = c.line;
    statement = c.statement;
  } else if (c.statement + 1 < c.statementCount) {
    line = c.line;
    statement = c.statement + 1;
  } else {
    line = c.line + 1;
    statement = 0;
  }
}

// Goes on at (line, statement) once the current statement is done.
inline void resumeAt(int line, int statement) {
  ScriptContext& c = context();
  c.line = line;
  c.statement = statement;
  c.jumped = Jump::Jumped;
}

// Skips the rest of the current line.
inline void skipRestOfLine() {
  resumeAt(context().line + 1, 0);
}

ScriptKey currentScriptKey();
std::string scriptNameForKey(ScriptKey key);
// Whether the message window's text waits at a click or page mark.
bool textStoppedAtMark();

// The if-chain state of the current call level.
inline uint8_t& branchTakenHere() {
  ScriptContext& c = context();
  return c.branchTaken[static_cast<size_t>(c.callDepth)];
}

// Reports with the script position and the error dialog.
void reportError(const std::string& message);

}  // namespace tsumugi::script
