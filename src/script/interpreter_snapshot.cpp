// The snapshot part of the interpreter: where the run goes on after a restore.
#include "core/snapshot.h"
#include "script/interpreter.h"
#include "script/interpreter_state.h"

namespace tsumugi::script {
namespace {

// "File=" key in base 32, line. The key is 0 when the position names no script.
void syncFile(core::SnapshotFields& f, SavedPosition& p) {
  f.base32(p.key).decimal(p.line);
}

}  // namespace

void writeScriptPosition(core::SnapshotWriter& out) {
  // A text waiting at a click or a page mark will be saved as that text statement, so that a
  // restore shows it again; the message window gives that position once it exists.
  const ScriptContext& c = context();
  SavedPosition p;
  if (!c.callStack.empty()) {
    const CallFrame& outermost = c.callStack.front();
    p = {outermost.scriptKey, outermost.lineBefore()};
  } else {
    p = {0, c.line + 1};
  }
  core::SnapshotFields f(out, "File");
  syncFile(f, p);
}

void restoreScriptPosition(const core::Snapshot& in, core::RestoreContext& context) {
  SavedPosition p;
  core::SnapshotFields f(in, "File", context);
  syncFile(f, p);
  if (!f.found()) {
    restorePosition(std::nullopt);
  } else if (!f.complete() || p.line < 0 || int64_t{p.line} >= kMaxScriptBytes) {
    context.note("File: no position a script can have; the run goes on in the start script");
    restorePosition(std::nullopt);
  } else {
    restorePosition(p);
  }
}

}  // namespace tsumugi::script
