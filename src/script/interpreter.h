// The interpreter of the own language: the ScriptContext (three script slots, the current
// position, the call stack, open loops, if-chains, pending switches and gosubs) and the main
// loop that walks the current slot line by line, dispatching each statement to its command, a
// user command or a script function, and handing text lines to the message window.
// Control-flow commands (goto, gosub, return, if, for, ...) live in control_commands.cpp and
// work on the context through the functions below. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/frame_loop.h"
#include "script/script_files.h"

namespace tsumugi::core {
class Snapshot;
class SnapshotWriter;
struct RestoreContext;
}  // namespace tsumugi::core

namespace tsumugi::script {

// Where text lines go. The message window implements it; until it exists, a headless run
// prints each text line to standard output.
class MessageWindowPort {
 public:
  virtual ~MessageWindowPort() = default;
  // The speaker name of the following text (engine text between the name brackets).
  virtual void setSpeakerName(std::string_view name) = 0;
  // Shows one text line. nextLength1/2: lengths of the first tokens of the next two lines.
  // Returns 0 to end the interpreter.
  virtual int showTextLine(std::string_view text, int nextLength1, int nextLength2) = 0;
  // Hands over the read mark of the line (the window decides about skipping).
  virtual void markRead(ReadMark& mark) = 0;
  // The label (CRC-32 of its name) to call before a text line is shown, or 0.
  virtual uint32_t preMessageHook() { return 0; }
  // The label to call after the line was shown, or 0; lineShownAgain tells whether the same
  // line must be shown again from an inner position afterwards.
  virtual uint32_t postMessageHook() { return 0; }
  virtual bool lineShownAgain() { return false; }
  // Whether the window is in the middle of this line (it stopped inside it, or an in-text
  // command called a subroutine from it): the line then goes on where it stopped, without its
  // preparation (speaker name, read mark, pre-message hook) running again.
  virtual bool continuesLine(std::string_view /*lineText*/) { return false; }
  // Whether the text stopped at a click or page mark and waits there: a save taken now continues
  // at the text statement the interpreter handed over last, laid out again from its start.
  virtual bool stoppedAtTextMark() { return false; }
};

// The window text lines go to; null restores the standard-output window.
void setMessageWindow(MessageWindowPort* window);

// Start-up: reads "script/0.txt" into slot 0 and, when listed, "script/1.txt" into slot 1.
bool prepareStartScripts();
// Runs from the current position until the script ends, the quit request is raised or the
// message window returns 0.
void runInterpreter();
// Stops the run after this many lines (0: no limit), so that fuzzed scripts always end.
void setLineBudget(uint64_t lines);
// Empties every table of the interpreter (shut-down; tests).
void resetInterpreter();

// How deep gosub calls may nest: far beyond what games use, it stops a runaway recursion with a
// script error before the call stack exhausts memory.
inline constexpr int kMaxCallDepth = 10000;

// Jumps used by commands and hooks.
void jumpToLabelText(std::string_view labelText);  // goto
void gosubLabelText(std::string_view labelText);   // gosub
bool gosubLabelHash(uint32_t nameHash);            // user commands, pending gosubs
void setPendingGosub(uint32_t nameHash);
// For in-text commands: whether the command that just ran jumped (goto, gosub, return), and,
// after a gosub, making that call return into the text statement being shown, so that its text
// goes on after the command.
bool jumpPending();
void returnIntoTextStatement();
void switchToScript(ScriptKey key);

// Save and load. A saved position is a script and the line after which the run goes on.
struct SavedPosition {
  ScriptKey key = 0;
  int line = 0;
};
// Moves the run to a saved position (or, without one, back to the start script). A saved line
// outside any script is reported and nothing changes.
void restorePosition(std::optional<SavedPosition> position);
// The snapshot part of the script position. "File": at a text stopped at a click or page mark,
// that text statement; inside a subroutine the return of the outermost call; else key 0 and the
// current line + 1. "FilePos": the script the position lies in (also for key 0), the nearest
// label at or above the line, the line's offset from it and the CRC-32 of the script's text.
// The restore moves the run there as restorePosition does (key 0: the start script; no line:
// the start script, the line as it is), "File2" first when the context prefers it. When the
// script's text changed since the save, the line is found again from the label (when it still
// exists); the log says which rule placed the line.
void writeScriptPosition(core::SnapshotWriter& out);
void restoreScriptPosition(const core::Snapshot& in, core::RestoreContext& context);

// Fast-forward: the interpreter runs lines without showing text until it reaches a target line
// (or, without a target, until the message window's stopMode ends it). The mode is what the
// message window reports: 1 after setJump, 2 going back to an earlier message, 4 after fileJump.
inline constexpr int kFastForwardJump = 1;
inline constexpr int kFastForwardBack = 2;
inline constexpr int kFastForwardToLine = 4;
// A target starts a fast-forward in `mode`; none ends it without running the end steps.
void setFastForwardTarget(std::optional<SavedPosition> target, int mode = kFastForwardBack);
// True while the interpreter runs lines without showing them.
bool fastForwarding();
int fastForwardMode();
std::optional<SavedPosition> fastForwardTarget();
// What happens when a fast-forward ends, in order (modes off, the sprite commit, the
// placeholders' images, looping sounds): the app installs its list.
void setFastForwardEndSteps(std::span<const core::FrameStep> steps);
// Ends a fast-forward (stopMode): its end steps run, then "load_lb", when the game has it, is
// called and returns to the statement after the current one.
void endFastForward();

// Position queries (error messages, saves).
std::string currentScriptName();
int currentLine();
// The first token of the line `ahead` lines after the current one in the running script (the
// whole line for text, the statement name for code); "" for an empty line, null past the end.
const std::string* lineAhead(int ahead);
int callDepth();
ScriptKey dynamicKey();

// The lines still ahead of the run, for look-ahead loading: a loaded script's lines and the
// index of the first line to read. That is the line after the current one; inside a gosub it is
// the line after the outermost call, in the calling script, since that is where the story goes
// on. lines is null when that script is no longer loaded.
struct LinesAhead {
  const ScriptLines* lines = nullptr;
  int first = 0;
};
LinesAhead linesAhead();

}  // namespace tsumugi::script
