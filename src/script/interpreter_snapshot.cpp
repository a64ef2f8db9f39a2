// The snapshot part of the interpreter: where the run goes on after a restore ("File", or
// "File2" of a pushed snapshot), and "FilePos", which finds that line again in a script edited
// since the save.
#include "core/errors.h"
#include "core/snapshot.h"
#include "resources/hashes.h"
#include "script/interpreter.h"
#include "script/interpreter_state.h"

namespace tsumugi::script {
namespace {

// "File=" key in base 32, line. The key is 0 when the position names no script.
void syncFile(core::SnapshotFields& f, SavedPosition& p) {
  f.base32(p.key).decimal(p.line);
}

// "FilePos=" script key in base 32, label name, line - label line, CRC-32 of the script's text
// in hexadecimal. The label is empty when no label stands above the line.
struct FilePos {
  ScriptKey key = 0;
  std::string label;
  int32_t offset = 0;
  uint32_t crc = 0;
};

void syncFilePos(core::SnapshotFields& f, FilePos& p) {
  f.base32(p.key).text(p.label).decimal(p.offset).hex(p.crc);
}

const ScriptKey kStartKey = scriptKeyOf(kStartScriptName);

SavedPosition savedPosition(ScriptKey& script) {
  const ScriptContext& c = context();
  if (c.lastText && textStoppedAtMark()) {
    // The restore goes on after the saved line: the line before the text statement.
    script = c.lastText->key;
    return {c.lastText->key, c.lastText->line - 1};
  }
  if (!c.callStack.empty()) {
    const CallFrame& outermost = c.callStack.front();
    script = outermost.scriptKey;
    return {outermost.scriptKey, outermost.lineBefore()};
  }
  script = currentScriptKey();
  return {0, c.line + 1};
}

// How the restore placed the line, for the log.
std::string placedLine(const FilePos& pos, SavedPosition& p) {
  const ScriptKey script = p.key != 0 ? p.key : kStartKey;
  const std::string where = "Load: " + scriptNameForKey(script) + " line " + std::to_string(p.line);
  if (pos.key != script) return where + ": the position names another script; the saved line";
  if (scriptTextCrc(script) == pos.crc) return where + ": the script is unchanged; the saved line";
  const LabelEntry* label = pos.label.empty() ? nullptr : findLabel(crc32_hash(pos.label));
  if (label == nullptr || label->scriptKey != script) {
    return where + ": the script changed and label *" + pos.label + " is gone; the saved line";
  }
  const int64_t line = int64_t{label->line} + pos.offset;
  if (line < 0 || line >= kMaxScriptBytes) return where + ": the offset is damaged; the saved line";
  p.line = static_cast<int>(line);
  return where + ": the script changed; label *" + pos.label + " + " + std::to_string(pos.offset) +
         " gives line " + std::to_string(p.line);
}

}  // namespace

void writeScriptPosition(core::SnapshotWriter& out) {
  ScriptKey script = 0;
  SavedPosition p = savedPosition(script);
  {
    core::SnapshotFields f(out, "File");
    syncFile(f, p);
  }
  FilePos pos;
  pos.key = script;
  pos.crc = scriptTextCrc(script);
  if (const LabelEntry* label = labelAtOrAbove(script, p.line)) {
    pos.label = label->name;
    pos.offset = p.line - label->line;
  }
  core::SnapshotFields f(out, "FilePos");
  syncFilePos(f, pos);
}

void restoreScriptPosition(const core::Snapshot& in, core::RestoreContext& context) {
  const bool pushed = in.has("File2") && (context.preferPushedPosition || !in.has("File"));
  const char* key = pushed ? "File2" : "File";
  SavedPosition p;
  core::SnapshotFields f(in, key, context);
  syncFile(f, p);
  if (!f.found()) {
    restorePosition(std::nullopt);
    return;
  }
  if (!f.complete() || p.line < 0 || int64_t{p.line} >= kMaxScriptBytes) {
    context.note(std::string(key) +
                 ": no position a script can have; the run goes on in the start script");
    restorePosition(std::nullopt);
    return;
  }
  if (!pushed) {
    FilePos pos;
    core::SnapshotFields g(in, "FilePos", context);
    syncFilePos(g, pos);
    if (g.complete()) core::appendLog(placedLine(pos, p));
  }
  restorePosition(p);
}

}  // namespace tsumugi::script
