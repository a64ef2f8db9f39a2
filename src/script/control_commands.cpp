// Control flow of the own language: jumps, subroutines, user commands, if-chains, loops and
// "end". Each command parses its argument text once into the statement's cache.
#include "script/control_commands.h"

#include <functional>

#include "resources/double_byte.h"
#include "resources/hashes.h"
#include "script/command_binder.h"
#include "script/interpreter_state.h"
#include "script/line_parser.h"
#include "script/messages.h"
#include "script/statement_cache.h"
#include "script/user_commands.h"
#include "script/variables.h"

namespace tsumugi::script {
namespace {

// Call-stack capacity above which returning to depth 0 releases the storage.
constexpr size_t kKeptCallFrames = 64;

// The argument is evaluated on every run, so a label given as an expression may name a different
// target each time.
std::string evaluatedText(OwnCall& call) {
  std::unique_ptr<StatementCache> scratch;
  return parsedArguments<ExpressionArgument>(call, scratch).expression.evaluate().text;
}

void gotoCommand(OwnCall& call) {
  jumpToLabelText(evaluatedText(call));
}
void gosubCommand(OwnCall& call) {
  gosubLabelText(evaluatedText(call));
}

// Returns from a gosub. The loops opened since the gosub are dropped first: with 5 loops stacked
// and loopsAtLevel 2, three remain. The min guards against loopsAtLevel exceeding the stack.
void returnCommand(OwnCall& call) {
  ScriptContext& c = context();
  if (c.callDepth == 0) {
    reportError(msg(Msg::ReturnWithoutGosub));
    return;
  }
  c.loopStack.resize(c.loopStack.size() - std::min<size_t>(c.loopsAtLevel, c.loopStack.size()));
  --c.callDepth;
  // The frame is copied before pop_back destroys it, since its return position is used below.
  CallFrame frame = c.callStack.back();
  c.callStack.pop_back();
  c.loopsAtLevel = frame.loopsAtLevel;
  if (c.callDepth == 0) {
    c.subName.clear();
    // A deep recursion's storage is given back; the few frames of ordinary calls are kept
    // for the next call.
    if (c.callStack.capacity() > kKeptCallFrames) c.callStack.shrink_to_fit();
  }
  std::unique_ptr<StatementCache> scratch;
  ExpressionArgument& arg = parsedArguments<ExpressionArgument>(call, scratch);
  if (!arg.empty) {
    ScriptValue target = arg.expression.evaluate();
    // A non-empty string argument jumps to that label instead of the call site, after the frame
    // has already been popped; a number argument is ignored.
    if (target.kind == kString && !target.text.empty()) {
      jumpToLabelText(target.text);
      return;
    }
  }
  resumeAt(frame.returnLine, frame.returnStatement);
  switchToScript(frame.scriptKey);
}

// ---------------------------------------------------------------------------------------------
// if / elseif / else

inline void evaluateCondition(OwnCall& call) {
  std::unique_ptr<StatementCache> scratch;
  ExpressionArgument& arg = parsedArguments<ExpressionArgument>(call, scratch);
  // A missing condition reports an error and skips the rest of the line, as a false condition
  // would.
  if (arg.empty) {
    reportError(msg(Msg::BadExpression));
    skipRestOfLine();
    return;
  }
  bool holds;
  if (arg.expression.integerTyped()) {
    EvalState st;
    holds = arg.expression.evaluateInteger(st) != 0;
  } else {
    holds = arg.expression.evaluateNumber() != 0;
  }
  // A true condition records the taken branch; a false one skips the remaining statements of the
  // line.
  if (holds) {
    branchTakenHere() = 1;
  } else {
    skipRestOfLine();
  }
}

// Clears the flag first, so a previous if-chain cannot affect this one.
void ifCommand(OwnCall& call) {
  branchTakenHere() = 0;
  evaluateCondition(call);
}

// Once a branch was taken, the condition is not evaluated at all, so any side effects it has do
// not occur.
void elseifCommand(OwnCall& call) {
  if (branchTakenHere() != 0) {
    skipRestOfLine();
    return;
  }
  evaluateCondition(call);
}

void elseCommand(OwnCall&) {
  if (branchTakenHere() != 0) skipRestOfLine();
}

// ---------------------------------------------------------------------------------------------
// Loops

struct ForArguments final : StatementCache {
  // Only three or four pieces are accepted; otherwise wellFormed stays false and the other fields
  // keep their defaults.
  explicit ForArguments(std::string_view text) {
    std::vector<std::string> parts = splitArguments(text, ',');
    if (parts.size() < 3 || parts.size() > 4) return;
    counter = std::make_shared<VariableRef>(VariableRef::fromText(parts[0]));
    start = CompiledExpression::compile(parts[1]);
    end = CompiledExpression::compile(parts[2]);
    if (parts.size() == 4) step = CompiledExpression::compile(parts[3]);
    hasStep = parts.size() == 4;
    wellFormed = true;
  }
  bool wellFormed = false;
  bool hasStep = false;
  std::shared_ptr<const VariableRef> counter;
  CompiledExpression start, end, step;
};

void enterLoopSkip() {
  context().loopSkip = true;
  context().skipDepth = 0;
}

// The body position is recorded and a frame is pushed even when the arguments are bad, so the
// matching next still finds a frame to pop and return can drop it.
void forCommand(OwnCall& call) {
  ScriptContext& c = context();
  std::unique_ptr<StatementCache> scratch;
  ForArguments& args = parsedArguments<ForArguments>(call, scratch);
  LoopFrame frame;
  positionAfterCurrent(frame.bodyLine, frame.bodyStatement);
  int32_t* counter = nullptr;
  if (!args.wellFormed) {
    reportError(msg(Msg::BadArgumentCount));
  } else if (args.counter->isString()) {
    reportError(msg(Msg::BadIntVariable));
  } else {
    EvalState st;
    counter = args.counter->resolveInt(st);
  }
  c.loopsAtLevel++;
  if (counter == nullptr) {
    // The body cannot run without its counter; the matching "next" closes the loop.
    c.loopStack.push_back(frame);
    enterLoopSkip();
    return;
  }
  int32_t start = args.start.evaluateInt32();
  LoopCounter& lc = frame.counter;
  lc.present = true;
  // A counter inside the numbered block is kept by index; any other counter is kept by name and
  // pointer along with the variable generation. std::less gives a total order even for unrelated
  // pointers.
  const int32_t* first = &variables().numberedInt(0);
  const std::less<const int32_t*> before;
  if (!before(counter, first) && before(counter, first + kNumberedVariables)) {
    lc.index = static_cast<int>(counter - first);
  } else {
    EvalState quiet;
    quiet.report = false;
    args.counter->variableName(quiet, lc.name);
    lc.found = counter;
    lc.generation = variables().generation();
  }
  frame.end = args.end.evaluateInt32();
  frame.step = args.hasStep ? args.step.evaluateInt32() : 1;
  // The direction is fixed at entry. A step of 0 counts as ascending, so it ends only once the
  // counter exceeds end.
  frame.stepNonNegative = frame.step >= 0;
  c.loopStack.push_back(frame);
  *counter = start;
  // A loop that cannot run even once, such as counter 5 to 1 with step 1, is skipped to its next.
  // The counter still keeps the start value.
  if ((frame.step > 0 && frame.end < start) || (frame.step < 0 && start < frame.end)) {
    enterLoopSkip();
  }
}

void popLoop() {
  ScriptContext& c = context();
  c.loopStack.pop_back();
  if (c.loopsAtLevel > 0) --c.loopsAtLevel;
}

// The loop's counter variable, or null when it is gone.
inline int32_t* counterVariable(LoopCounter& c) {
  if (c.index >= 0) return &variables().numberedInt(c.index);
  if (c.generation != variables().generation()) {
    c.found = variables().findInt(c.name);
    c.generation = variables().generation();
  }
  return c.found;
}

// Adds the step; returns true when the loop is over (or its counter is gone).
inline bool advanceCounter(LoopFrame& frame) {
  if (!frame.counter.present) return true;
  int32_t* counter = counterVariable(frame.counter);
  if (counter == nullptr) return true;
  *counter =
      static_cast<int32_t>(static_cast<uint32_t>(*counter) + static_cast<uint32_t>(frame.step));
  return frame.stepNonNegative ? *counter > frame.end : *counter < frame.end;
}

bool requireLoop() {
  if (!context().loopStack.empty()) return true;
  reportError(msg(Msg::LoopMissing));
  return false;
}

// A next reached in skip mode closes the loop that was skipped. Otherwise the counter advances,
// and the first pass records the position after this next so that break can jump straight there.
void nextCommand(OwnCall&) {
  ScriptContext& c = context();
  if (!requireLoop()) {
    c.loopSkip = false;
    return;
  }
  if (c.loopSkip) {
    popLoop();
    c.loopSkip = false;
    return;
  }
  LoopFrame& frame = c.loopStack.back();
  if (advanceCounter(frame)) {
    popLoop();
    return;
  }
  if (!frame.exitKnown) {
    positionAfterCurrent(frame.exitLine, frame.exitStatement);
    frame.exitKnown = true;
  }
  resumeAt(frame.bodyLine, frame.bodyStatement);
}

// Before the body has reached next once, the exit is unknown, so break skips forward to next
// instead of jumping. The exit is copied before popLoop removes the frame.
void breakLoop() {
  ScriptContext& c = context();
  LoopFrame& frame = c.loopStack.back();
  if (frame.exitKnown) {
    int line = frame.exitLine, statement = frame.exitStatement;
    popLoop();
    resumeAt(line, statement);
  } else {
    enterLoopSkip();
  }
}

void breakCommand(OwnCall&) {
  if (requireLoop()) breakLoop();
}

// Advances the counter as next does; if that ends the loop, it leaves as break would.
void continueCommand(OwnCall&) {
  if (!requireLoop()) return;
  LoopFrame& frame = context().loopStack.back();
  if (advanceCounter(frame)) {
    breakLoop();
  } else {
    resumeAt(frame.bodyLine, frame.bodyStatement);
  }
}

// ---------------------------------------------------------------------------------------------
// User commands

void defsubCommand(OwnCall& call) {
  // The name must already be a label; it is keyed by the CRC-32 of its trimmed text.
  std::string_view name = trimWhiteSpace(call.text);
  uint32_t hash = crc32_hash(name);
  if (findLabel(hash) == nullptr) {
    reportError(std::string(name) + msg(Msg::LabelMissing));
    return;
  }
  registerUserCommand(hash);
}

void undefsubCommand(OwnCall& call) {
  std::string_view name = trimWhiteSpace(call.text);
  uint32_t hash = crc32_hash(name);
  if (!isUserCommand(hash)) {
    reportError(std::string(name) + msg(Msg::NotRegistered));
    return;
  }
  unregisterUserCommand(hash);
}

struct ParamArguments final : StatementCache {
  struct Param {
    VariableRef ref;
    bool hasDefault = false;
    CompiledExpression defaultValue;
  };
  // Each piece is "variable" or "variable=expression". Without '=', eq is npos and substr keeps
  // the whole piece as the variable.
  explicit ParamArguments(std::string_view text) {
    for (const std::string& item : splitArguments(text, ',')) {
      Param p;
      size_t eq = findSingleByte(item, '=');
      p.ref = VariableRef::fromText(trimWhiteSpace(std::string_view(item).substr(0, eq)));
      if (eq != std::string::npos) {
        p.hasDefault = true;
        p.defaultValue = CompiledExpression::compile(std::string_view(item).substr(eq + 1));
      }
      params.push_back(std::move(p));
    }
  }
  std::vector<Param> params;
};

// True when the first byte is '-', '.', a digit, '@', '_' or an ASCII letter; c | 0x20 folds upper
// case onto lower. "title" gives true and an empty piece gives false.
bool startsVerbatim(std::string_view argument) {
  if (argument.empty()) return false;
  unsigned char c = static_cast<unsigned char>(argument[0]);
  return c == '-' || c == '.' || (c >= '0' && c <= '9') || c == '@' || c == '_' ||
         ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// Takes the caller's pre-parsed arguments, or parses paramText when there are none. A
// verbatim-looking piece given to a string parameter is stored as literal text, so "title" yields
// "title" rather than being evaluated. Missing values take the default, or else "" or 0.
void getParamCommand(OwnCall& call) {
  std::unique_ptr<StatementCache> scratch;
  ParamArguments& args = parsedArguments<ParamArguments>(call, scratch);
  std::shared_ptr<const UserCallArguments> given = context().paramArguments;
  if (!given) given = std::make_shared<const UserCallArguments>(context().paramText);
  for (size_t i = 0; i < args.params.size(); ++i) {
    const ParamArguments::Param& p = args.params[i];
    ScriptValue value;
    if (i < given->pieces.size()) {
      const std::string& piece = given->pieces[i];
      if (p.ref.isString() && startsVerbatim(piece)) {
        value = ScriptValue::ofText(piece);
      } else {
        value = given->expression(i).evaluate();
      }
    }
    if (value.kind == kNoValue) {
      if (p.hasDefault) {
        value = p.defaultValue.evaluate();
      } else {
        value = p.ref.isString() ? ScriptValue::ofText("") : ScriptValue::ofNumber(0);
      }
    }
    EvalState st;
    if (p.ref.isString()) {
      if (std::string* s = p.ref.resolveString(st)) {
        *s = value.kind == kString ? value.text : numberText(value.number);
      }
    } else if (int32_t* n = p.ref.resolveInt(st)) {
      *n = toInt32(value.number);
    }
  }
}

// The first character of the evaluated text is dropped before hashing, so the label text is
// expected to carry a one-character prefix; an empty text hashes the empty name.
void labelExistCommand(OwnCall& call) {
  std::string argument;
  int32_t* target = integerResultAndArgument(call.text, argument);
  if (target == nullptr) return;
  std::string label = evaluate(argument).text;
  std::string_view name = label.empty() ? std::string_view() : std::string_view(label).substr(1);
  *target = findLabel(crc32_hash(name)) != nullptr ? 1 : 0;
}

// Every row here is built by ownTextRow, so these commands exist only in the own language.
constexpr CommandRow kControlCommands[] = {
    ownTextRow("for", forCommand, "counter, start, end[, step]"),
    ownTextRow("next", nextCommand, ""),
    ownTextRow("break", breakCommand, ""),
    ownTextRow("continue", continueCommand, ""),
    ownTextRow("if", ifCommand, "(condition)"),
    ownTextRow("elseif", elseifCommand, "(condition)"),
    ownTextRow("else", elseCommand, ""),
    ownTextRow("defsub", defsubCommand, "name"),
    ownTextRow("undefsub", undefsubCommand, "name"),
    ownTextRow("getParam", getParamCommand, "variable[=default], ..."),
    ownTextRow("goto", gotoCommand, "label"),
    ownTextRow("gosub", gosubCommand, "label"),
    ownTextRow("return", returnCommand, "[label]"),
    ownTextRow("labelExist", labelExistCommand, "out int, label"),
};

// Bound as a core, so end serves every language; each language's accessor table decides what
// ending the program means.
void endCommand(Args& a) {
  a.endProgram();
}

constexpr CommandRow kEndCommand[] = {command<endCommand>("end")};

}  // namespace

std::span<const CommandRow> controlCommands() {
  return kControlCommands;
}
std::span<const CommandRow> endCommands() {
  return kEndCommand;
}

}  // namespace tsumugi::script
