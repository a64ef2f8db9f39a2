#include "script/interpreter.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/errors.h"
#include "core/process_state.h"
#include "platform/termination.h"
#include "platform/text_edge.h"
#include "resources/double_byte.h"
#include "resources/hashes.h"
#include "script/interpreter_state.h"
#include "script/messages.h"
#include "script/script_functions.h"
#include "script/user_commands.h"

namespace tsumugi::script {

ScriptContext detail::scriptContext;

namespace {

ScriptContext& ctx = detail::scriptContext;
std::span<const core::FrameStep> fastForwardEndSteps;

const ScriptKey kStartKey = scriptKeyOf(kStartScriptName);
const ScriptKey kSecondKey = scriptKeyOf(kSecondScriptName);

// Text lines go to standard output until the message window exists.
class StdoutWindow final : public MessageWindowPort {
 public:
  void setSpeakerName(std::string_view name) override { speaker_ = name; }
  int showTextLine(std::string_view text, int, int) override {
    if (fastForwarding()) {
      speaker_.clear();
      return 1;
    }
    std::string line;
    if (!speaker_.empty()) line = platform::engineToUtf8(speaker_) + ": ";
    line += platform::engineToUtf8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    speaker_.clear();
    return 1;
  }
  void markRead(ReadMark& mark) override { mark.read = true; }

 private:
  std::string speaker_;
};

StdoutWindow stdoutWindow;
MessageWindowPort* window = &stdoutWindow;
uint64_t lineBudget = 0;
// The text statement being shown: an in-text gosub returns to it.
int textStatementLine = 0;
int textStatement = 0;

bool isLetter(unsigned char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

StepKind stepKind(std::string_view token) {
  if (token.empty() || token[0] == '\0' || token[0] == '*') return StepKind::Nothing;
  return isLetter(static_cast<unsigned char>(token[0])) ? StepKind::Statement : StepKind::Text;
}

void compileSlot(ScriptSlot& slot) {
  size_t statements = 0;
  for (const TokenList& tokens : slot.lines) statements += (tokens.size() + 1) / 2;
  slot.code.assign(slot.lines.size(), CompiledLine{});
  slot.lineCount = static_cast<int>(slot.code.size());
  slot.compiled.clear();
  slot.compiled.resize(statements);
  uint32_t next = 0;
  for (size_t i = 0; i < slot.lines.size(); ++i) {
    const TokenList& tokens = slot.lines[i];
    CompiledLine& line = slot.code[i];
    line.first = next;
    line.count = static_cast<uint32_t>((tokens.size() + 1) / 2);
    line.empty = tokens.empty() || tokens[0].empty();
    for (size_t k = 0; k < tokens.size(); k += 2) {
      CompiledStatement& st = slot.compiled[next++];
      st.name = tokens[k];
      st.argument = k + 1 < tokens.size() ? std::string_view(tokens[k + 1]) : std::string_view();
      st.kind = stepKind(st.name);
      st.call = OwnCall{st.argument, &st.cache};
      if (st.kind == StepKind::Statement) {
        st.hash = crc32_hash(st.name);
        st.entry = findCommand(st.hash);
        if (st.entry != nullptr) {
          st.own = st.entry->own;
          st.commandName = st.entry->name;
          st.shortName = st.commandName.size() < core::kShortCommandName;
          if (st.shortName) {
            std::copy(st.commandName.begin(), st.commandName.end(), st.paddedName);
          }
        }
      }
    }
  }
}

bool loadSlot(int index, ScriptKey key) {
  ScriptSlot& slot = ctx.slots[index];
  slot.lines.clear();
  slot.code.clear();
  slot.lineCount = 0;
  slot.compiled.clear();
  slot.loaded = false;
  slot.key = key;
  if (!readScript(key, slot.lines)) return false;
  compileSlot(slot);
  slot.loaded = true;
  return true;
}

bool positionSource(core::ScriptPosition& pos) {
  if (!ctx.slots[0].loaded) return false;
  pos.subroutineBeingCalled = ctx.subName;
  pos.gosubFrames.clear();
  for (const CallFrame& frame : ctx.callStack) {
    pos.gosubFrames.push_back({scriptNameForKey(frame.scriptKey), frame.lineBefore()});
  }
  pos.fileName = currentScriptName();
  pos.line = ctx.line;
  return true;
}

// Speaker brackets 【 】: 81 79 / 81 7A in the engine's Shift_JIS text, and A1 BE / A1 BF, the
// same brackets in code page 936, which older scripts carry (as Shift_JIS those bytes are two
// half-width katakana, never real text at the start of a line). Both pairs are two bytes.
struct SpeakerBrackets {
  std::string_view open, close;
};
constexpr SpeakerBrackets kSpeakerBrackets[] = {{"\x81\x79", "\x81\x7A"}, {"\xA1\xBE", "\xA1\xBF"}};
constexpr size_t kSpeakerBracketSize = 2;

// Where the read mark of a line is: the mark of the text block the line belongs to.
ReadMark* blockReadMark(ScriptKey key, int line) {
  ReadMarkTable* marks = findReadMarks(key);
  if (marks == nullptr || marks->empty()) return nullptr;
  auto it = marks->upper_bound(line);
  if (it == marks->begin()) return nullptr;
  return &std::prev(it)->second;
}

int firstTokenLength(int line) {
  const ScriptSlot& slot = ctx.slots[ctx.currentSlot];
  if (line < 0 || line >= static_cast<int>(slot.lines.size()) || slot.lines[line].empty()) {
    return 0;
  }
  return static_cast<int>(slot.lines[line][0].size());
}

// The end of a leading speaker name in brackets (the offset after the closing bracket), or 0.
size_t speakerNameEnd(std::string_view text) {
  for (const SpeakerBrackets& b : kSpeakerBrackets) {
    if (!text.starts_with(b.open)) continue;
    // The closing bracket must start on a character boundary.
    size_t i = b.open.size();
    while (i + 1 < text.size()) {
      if (text.substr(i, b.close.size()) == b.close) return i + b.close.size();
      i += isLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    }
  }
  return 0;
}

uint32_t loadHookLabel() {
  static const uint32_t kLoadHook = crc32_hash("load_lb");
  return findLabel(kLoadHook) != nullptr ? kLoadHook : 0;
}

// Ends the fast-forward: modes off and its end steps, in the app's order.
void stopFastForward() {
  ctx.fastForward.reset();
  ctx.fastForwardMode = 0;
  for (const core::FrameStep& step : fastForwardEndSteps) step.run();
}

// Hands the read mark of the line's text block to the window, or, while fast-forwarding,
// checks whether the target has been reached. At the target the fast-forward ends and the run
// goes on with this text statement, shown as usual; "load_lb" runs first when the game has it
// (true: it was called, and returns to this statement).
bool handReadMark(int statement) {
  ScriptKey key = currentScriptKey();
  ReadMark* mark = blockReadMark(key, ctx.line);
  if (mark == nullptr) {
    core::errorBox(msg(Msg::ReadMarkMissing) + std::to_string(ctx.line) + "/" +
                   std::to_string(readMarkCount(key)));
  } else if (ctx.fastForward) {
    if (key == ctx.fastForward->key && ctx.line >= ctx.fastForward->line) {
      stopFastForward();
      if (uint32_t hook = loadHookLabel(); hook != 0) {
        resumeAt(ctx.line, statement);
        return gosubLabelHash(hook);
      }
      window->markRead(*mark);
    }
  } else if (ctx.fastForwardMode == 0) {
    window->markRead(*mark);
  }
  return false;
}

// Returns false when the message window ends the interpreter.
bool textLineStep(std::string_view lineText) {
  // The text statement's own position: reaching a fast-forward's target moves the run on.
  const int line = ctx.line;
  const int statement = ctx.statement;
  textStatementLine = line;
  textStatement = statement;
  // Re-entered after the pre-message hook returned, or the window goes on inside the line:
  // straight to showing it.
  bool reentry =
      (ctx.messageLine == line && ctx.messageHookDone) || window->continuesLine(lineText);
  if (!reentry) {
    ctx.messageLine = line;
    ctx.messageOffset = 0;
    ctx.messageHookDone = false;
    if (size_t after = speakerNameEnd(lineText); after != 0) {
      window->setSpeakerName(lineText.substr(kSpeakerBracketSize, after - 2 * kSpeakerBracketSize));
      ctx.messageOffset = after;
      if (after == lineText.size()) return true;  // the name applies to the next line
    }
    if (handReadMark(statement)) {
      ctx.messageLine = -1;
      return true;
    }
    if (uint32_t hook = window->preMessageHook(); hook != 0) {
      // The hook returns to this text statement.
      ctx.messageHookDone = true;
      resumeAt(line, statement);
      gosubLabelHash(hook);
      return true;
    }
  }
  ctx.messageHookDone = false;
  ctx.messageLine = -1;
  ctx.lastText = SavedPosition{currentScriptKey(), line};
  std::string_view text = lineText.substr(ctx.messageOffset);
  if (window->showTextLine(text, firstTokenLength(line + 1), firstTokenLength(line + 2)) == 0) {
    return false;
  }
  if (uint32_t hook = window->postMessageHook(); hook != 0) {
    if (window->lineShownAgain()) resumeAt(line, statement);
    gosubLabelHash(hook);
  }
  return true;
}

void dispatch(CompiledStatement& st) {
  if (st.entry != nullptr) {
    runOwnCommand(*st.entry, st.call);
    return;
  }
  // A name comes from the script line and may be of any length; messages repeat a bounded
  // form of it, which lives until the next statement that is not a built-in command.
  static std::string shownName;
  if (st.name.size() > kMaxQuotedBytes) {
    shownName = boundedQuote(st.name);
  } else if (shownName != st.name) {
    shownName.assign(st.name);  // a user command called again keeps its name without a copy
  }
  core::setCurrentCommandName(shownName);
  if (isUserCommand(st.hash)) {
    const LabelEntry* label = findLabel(st.hash);
    if (label == nullptr) {
      reportError("*" + shownName + msg(Msg::LabelMissing));
      return;
    }
    ctx.subName = label->name;
    ctx.paramText = st.argument;
    // The call's arguments are split once per statement and shared with getParam.
    if (!st.cache) st.cache = std::make_unique<UserCallCache>(st.argument);
    ctx.paramArguments = static_cast<const UserCallCache&>(*st.cache).arguments;
    gosubLabelHash(st.hash);
    ctx.subName.clear();
    return;
  }
  if (callBoundScriptFunction(st.hash, st.argument)) return;
  reportError(msg(Msg::UnknownCommand));
}

int slotOf(SwitchRequest request) {
  switch (request) {
    case SwitchRequest::Start:
      return 0;
    case SwitchRequest::Second:
      return 1;
    default:
      return 2;
  }
}

// Carries out the switch the statement asked for, and a pending gosub after it, until no
// switch is left. Returns true when the current script changed.
bool postStatement() {
  bool switched = false;
  while (ctx.switchRequest != SwitchRequest::None) {
    if (ctx.switchRequest == SwitchRequest::LoadDynamic) loadSlot(2, ctx.dynamicKey);
    ctx.currentSlot = slotOf(ctx.switchRequest);
    ctx.switchRequest = SwitchRequest::None;
    switched = true;
    if (ctx.pendingGosub != 0) {
      uint32_t target = ctx.pendingGosub;
      ctx.pendingGosub = 0;
      gosubLabelHash(target);
    }
  }
  return switched;
}

// The statements of the current line in the current script, after a switch that did not jump:
// the switch may have re-read the script the old line belonged to. False past its end.
bool refetchLine(CompiledStatement*& statements) {
  ScriptSlot& slot = ctx.slots[ctx.currentSlot];
  if (ctx.line < 0 || ctx.line >= static_cast<int>(slot.code.size())) return false;
  const CompiledLine& line = slot.code[static_cast<size_t>(ctx.line)];
  statements = slot.compiled.data() + line.first;
  ctx.statementCount = static_cast<int>(line.count);
  return true;
}

// Runs one statement of a code line.
inline void runStatement(CompiledStatement& st) {
  if (st.own != nullptr) {
    if (st.shortName) [[likely]] {
      core::setShortCommandName(st.paddedName, st.commandName.size());
    } else {
      core::setCurrentCommandName(st.commandName);
    }
    st.own(st.call);
    return;
  }
  dispatch(st);
}

// The statement loop of one line of the current script, from the current statement; returns
// false when the interpreter must stop. It keeps no reference into the script past a switch,
// which may free it.
bool runLine(const CompiledLine& line) {
  ctx.statementCount = static_cast<int>(line.count);
  CompiledStatement* statements = ctx.slots[ctx.currentSlot].compiled.data() + line.first;
  while (ctx.statement < ctx.statementCount) {
    CompiledStatement& st = statements[ctx.statement];
    if (st.kind == StepKind::Statement) {
      if (ctx.loopSkip) {
        static const uint32_t kFor = crc32_hash("for");
        static const uint32_t kNext = crc32_hash("next");
        if (st.hash == kFor) {
          ++ctx.skipDepth;
        } else if (st.hash == kNext && --ctx.skipDepth < 0) {
          ctx.skipDepth = 0;
          dispatch(st);
        }
      } else {
        runStatement(st);
        if (core::quitRequest != 0) return false;
      }
    } else if (st.kind == StepKind::Text && !ctx.loopSkip) {
      if (!textLineStep(st.name)) return false;
    } else {
      ++ctx.statement;
      continue;
    }
    if (ctx.switchRequest != SwitchRequest::None && postStatement() && ctx.jumped == Jump::None &&
        !refetchLine(statements)) {
      return true;
    }
    if (ctx.jumped != Jump::None) return true;
    ++ctx.statement;
  }
  return true;
}

}  // namespace

ScriptKey currentScriptKey() {
  switch (ctx.currentSlot) {
    case 0:
      return kStartKey;
    case 1:
      return kSecondKey;
    default:
      return ctx.dynamicKey;
  }
}

std::string scriptNameForKey(ScriptKey key) {
  if (key == kStartKey) return std::string(kStartScriptName);
  if (key == kSecondKey) return std::string(kSecondScriptName);
  if (const std::string* name = scriptDisplayName(key)) return *name;
  return scriptKeyText(key);
}

bool textStoppedAtMark() {
  return window->stoppedAtTextMark();
}

std::string currentScriptName() {
  if (ctx.currentSlot == 0) return std::string(kStartScriptName);
  if (ctx.currentSlot == 1) return std::string(kSecondScriptName);
  return ctx.dynamicName;
}

int currentLine() {
  return ctx.line;
}

const std::string* lineAhead(int ahead) {
  static const std::string empty;
  const ScriptSlot& slot = ctx.slots[ctx.currentSlot];
  const int64_t at = int64_t{ctx.line} + ahead;
  if (!slot.loaded || at < 0 || at >= static_cast<int64_t>(slot.lines.size())) return nullptr;
  const TokenList& tokens = slot.lines[static_cast<size_t>(at)];
  return tokens.empty() ? &empty : &tokens[0];
}
int callDepth() {
  return ctx.callDepth;
}
ScriptKey dynamicKey() {
  return ctx.dynamicKey;
}

LinesAhead linesAhead() {
  if (ctx.callStack.empty()) {
    const ScriptSlot& slot = ctx.slots[ctx.currentSlot];
    return {slot.loaded ? &slot.lines : nullptr, ctx.line + 1};
  }
  // A return position inside a line resumes on the calling line itself; the lines ahead start
  // after it.
  const CallFrame& frame = ctx.callStack.front();
  const int first = frame.returnLine + (frame.returnStatement != 0 ? 1 : 0);
  for (const ScriptSlot& slot : ctx.slots) {
    if (slot.loaded && slot.key == frame.scriptKey) return {&slot.lines, first};
  }
  return {nullptr, first};
}

void reportError(const std::string& message) {
  core::errorc(message, 1);
}

void setMessageWindow(MessageWindowPort* w) {
  window = w != nullptr ? w : &stdoutWindow;
}

bool prepareStartScripts() {
  core::setOwnScriptPositionSource(positionSource);
  if (!loadSlot(0, kStartKey)) return false;
  if (scriptListed(kSecondKey) && !loadSlot(1, kSecondKey)) return false;
  ctx.currentSlot = 0;
  ctx.line = 0;
  ctx.statement = 0;
  return true;
}

void setLineBudget(uint64_t lines) {
  lineBudget = lines;
}

void runInterpreter() {
  core::setRunningLanguage(core::Language::Own);
  const bool budgeted = lineBudget != 0;
  uint64_t linesLeft = lineBudget;
  while (core::quitRequest == 0) {
    // A termination signal also stops a script that never waits.
    if (platform::terminationRequested()) {
      core::quitRequest = 1;
      break;
    }
    if (budgeted && linesLeft-- == 0) break;
    const ScriptSlot& slot = ctx.slots[ctx.currentSlot];
    if (ctx.line < 0 || ctx.line >= slot.lineCount) break;
    const CompiledLine& line = slot.code[ctx.line];
    // A jump made before this line (by the line before, or a restore) has taken effect.
    ctx.jumped = Jump::None;
    if (!line.empty && !runLine(line)) break;
    if (ctx.jumped == Jump::None) {
      ++ctx.line;
      ctx.statement = 0;
    }
  }
}

void resetInterpreter() {
  for (ScriptSlot& slot : ctx.slots) {
    slot.lines.clear();
    slot.code.clear();
    slot.lineCount = 0;
    slot.compiled.clear();
    slot.key = 0;
    slot.loaded = false;
  }
  ctx.dynamicKey = 0;
  ctx.dynamicName.clear();
  ctx.currentSlot = 0;
  ctx.line = ctx.statement = ctx.statementCount = 0;
  ctx.jumped = Jump::None;
  ctx.switchRequest = SwitchRequest::None;
  ctx.pendingGosub = 0;
  ctx.loopSkip = false;
  ctx.skipDepth = 0;
  ctx.loopStack.clear();
  ctx.loopsAtLevel = 0;
  ctx.callDepth = 0;
  ctx.callStack.clear();
  ctx.branchTaken.assign(1, 0);
  ctx.subName.clear();
  ctx.paramText.clear();
  ctx.paramArguments.reset();
  ctx.fastForward.reset();
  ctx.fastForwardMode = 0;
  ctx.lastText.reset();
  ctx.messageLine = -1;
  ctx.messageOffset = 0;
  ctx.messageHookDone = false;
  window = &stdoutWindow;
  core::setOwnScriptPositionSource(nullptr);
}

void switchToScript(ScriptKey key) {
  if (key == kStartKey) {
    ctx.switchRequest = SwitchRequest::Start;
  } else if (key == kSecondKey) {
    ctx.switchRequest = SwitchRequest::Second;
  } else if (key == ctx.dynamicKey && ctx.slots[2].loaded) {
    ctx.switchRequest = SwitchRequest::Dynamic;
  } else {
    ctx.switchRequest = SwitchRequest::LoadDynamic;
    ctx.dynamicKey = key;
    const std::string* name = scriptDisplayName(key);
    ctx.dynamicName = name != nullptr ? *name : scriptKeyText(key);
  }
}

namespace {

// The label of a label text ("*name"), or null after reporting it missing.
const LabelEntry* labelForText(std::string_view labelText) {
  std::string_view name = labelText.empty() ? labelText : labelText.substr(1);
  const LabelEntry* label = findLabel(crc32_hash(name));
  if (label == nullptr) reportError(boundedQuote(labelText) + msg(Msg::LabelMissing));
  return label;
}

// The run goes on at the label line itself (which does nothing) and the lines after it.
void jumpTo(const LabelEntry& label) {
  resumeAt(label.line, 0);
  switchToScript(label.scriptKey);
}

// Whether one more gosub level may open; reports the script error when not.
bool callLevelLeft() {
  if (ctx.callDepth < kMaxCallDepth) return true;
  reportError(msg(Msg::CallTooDeep));
  return false;
}

void pushCallFrame() {
  CallFrame frame;
  positionAfterCurrent(frame.returnLine, frame.returnStatement);
  frame.loopsAtLevel = ctx.loopsAtLevel;
  frame.scriptKey = currentScriptKey();
  ctx.callStack.push_back(frame);
  ++ctx.callDepth;
  // Each call level keeps its own if-chain state, however deep the calls go.
  if (ctx.branchTaken.size() <= static_cast<size_t>(ctx.callDepth)) {
    ctx.branchTaken.resize(static_cast<size_t>(ctx.callDepth) + 1, 0);
  }
}

}  // namespace

void jumpToLabelText(std::string_view labelText) {
  if (const LabelEntry* label = labelForText(labelText)) jumpTo(*label);
}

void gosubLabelText(std::string_view labelText) {
  const LabelEntry* label = labelForText(labelText);
  if (label == nullptr || !callLevelLeft()) return;
  pushCallFrame();
  jumpTo(*label);
  ctx.loopsAtLevel = 0;
}

bool gosubLabelHash(uint32_t nameHash) {
  const LabelEntry* label = findLabel(nameHash);
  if (label == nullptr) {
    reportError(msg(Msg::LabelMissing));
    return false;
  }
  if (!callLevelLeft()) return false;
  pushCallFrame();
  jumpTo(*label);
  ctx.loopsAtLevel = 0;
  return true;
}

void setPendingGosub(uint32_t nameHash) {
  ctx.pendingGosub = nameHash;
}

bool jumpPending() {
  return ctx.jumped != Jump::None;
}

void returnIntoTextStatement() {
  if (ctx.callStack.empty()) return;
  ctx.callStack.back().returnLine = textStatementLine;
  ctx.callStack.back().returnStatement = textStatement;
}

void setFastForwardTarget(std::optional<SavedPosition> target, int mode) {
  ctx.fastForward = target;
  ctx.fastForwardMode = target ? mode : 0;
}

int fastForwardMode() {
  return ctx.fastForwardMode;
}

std::optional<SavedPosition> fastForwardTarget() {
  return ctx.fastForward;
}

void setFastForwardEndSteps(std::span<const core::FrameStep> steps) {
  fastForwardEndSteps = steps;
}

void endFastForward() {
  if (ctx.fastForwardMode == 0 && !ctx.fastForward) return;
  stopFastForward();
  if (uint32_t hook = loadHookLabel(); hook != 0) gosubLabelHash(hook);
}

void restorePosition(std::optional<SavedPosition> position) {
  // A saved line comes from a save file: one that no script can have is refused before it
  // moves anything (a script has fewer lines than bytes).
  if (position && (position->line < 0 || static_cast<int64_t>(position->line) >= kMaxScriptBytes)) {
    reportError(msg(Msg::BadSavedPosition) + scriptKeyText(position->key) + "[" +
                std::to_string(position->line) + "]");
    return;
  }
  ctx.loopStack.clear();
  ctx.callStack.clear();
  ctx.loopsAtLevel = 0;
  ctx.callDepth = 0;
  ctx.loopSkip = false;
  ctx.skipDepth = 0;
  ctx.branchTaken.assign(1, 0);
  ctx.dynamicName.clear();
  ctx.dynamicKey = 0;
  int line = ctx.line;
  if (position) {
    ctx.dynamicKey = position->key;
    if (const std::string* name = scriptDisplayName(position->key)) {
      ctx.dynamicName = *name;
      ctx.switchRequest = SwitchRequest::LoadDynamic;
    } else {
      ctx.switchRequest = SwitchRequest::Start;
    }
    line = position->line;
  } else {
    ctx.switchRequest = SwitchRequest::Start;
  }
  ctx.fastForward.reset();
  ctx.fastForwardMode = 0;
  ctx.lastText.reset();
  // The run goes on with the line after the saved one; "load_lb" returns there too.
  resumeAt(line + 1, 0);
  ctx.pendingGosub = loadHookLabel();
}

bool fastForwarding() {
  return ctx.fastForwardMode != 0;
}

}  // namespace tsumugi::script
