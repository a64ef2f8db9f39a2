/*
 * Keeps one file-local SaveState and the installed SnapshotLinks, and moves snapshot text between
 * the running game, the current snapshot and the pushed list. makeSnapshot fills `current`.
 * pushSnapshot moves it into `pushed`, where pieces are joined by "`" lines. slotContent builds a
 * slot's text from `pushed`, `current` and the comment. restoreSlotText and popSnapshot split
 * `pushed` (or a slot's text) and parse the piece they need whole before changing any state, then
 * restoreParsed hands it to the restore link. Each of these also sets core's push count to the
 * number of pushed pieces minus one.
 */
#include "save/save_state.h"

#include <vector>

#include "core/errors.h"
#include "core/frame_loop.h"
#include "core/save_link.h"
#include "platform/clock.h"
#include "platform/text_edge.h"
#include "resources/double_byte.h"
#include "resources/hashes.h"
#include "save/slot_files.h"
#include "script/interpreter.h"
#include "script/messages.h"

namespace tsumugi::save {
namespace {

SaveState state;
// Copied whole by installSnapshotLinks; any member may be null, so each use checks it first.
SnapshotLinks links;

void report(std::string_view text) {
  core::errorc(text, 1);
}

void reportTooLong() {
  report(script::msg(script::Msg::StringTooLong));
}

// What a restore found damaged and skipped: one message for the whole restore.
void reportProblems(std::string_view source, const core::RestoreContext& context) {
  if (context.problems.empty()) return;
  std::string text(source);
  text += platform::engineText(u8": セーブデータの一部が壊れています");
  for (const std::string& problem : context.problems) text += "\n" + problem;
  // Problems past those listed are only counted, and appear as one "... N more" line.
  if (context.unlistedProblems != 0) {
    text += "\n... " + std::to_string(context.unlistedProblems) + " more";
  }
  report(text);
}

void restoreParsed(const core::Snapshot& snapshot, bool preferPushed, std::string_view source) {
  core::RestoreScope restoring;
  // Emptied so that a slot written after the restore holds no snapshot taken before it.
  state.current.clear();
  core::RestoreContext context;
  context.now = platform::timeGetTime();
  context.preferPushedPosition = preferPushed;
  if (links.restore != nullptr) links.restore(snapshot, context);
  // The comment is replaced only when the snapshot has a Comment key; otherwise the old one stays.
  if (auto comment = snapshot.value("Comment")) state.comment.assign(*comment);
  reportProblems(source, context);
}

// A snapshot piece parsed whole, or the failure reported with its source.
std::optional<core::Snapshot> parsedPiece(std::string_view piece, std::string_view source) {
  auto parsed = core::Snapshot::parse(piece);
  if (!parsed) {
    report(std::string(source) + ": " + parsed.error());
    return std::nullopt;
  }
  return std::move(*parsed);
}

// Rejoins the first `count` pieces; `count` must not exceed pieces.size().
std::string joined(const std::vector<std::string_view>& pieces, size_t count) {
  return joinSnapshots(std::vector<std::string_view>(pieces.begin(), pieces.begin() + count));
}

std::string noSnapshotText() {
  return platform::engineText(u8"popSave: 戻るセーブデータがありません");
}

}  // namespace

void installSnapshotLinks(const SnapshotLinks& l) {
  links = l;
}

SaveState& saveState() {
  return state;
}

void resetSaveState() {
  state = SaveState{};
}

bool makeSnapshot() {
  if (core::restoreRunning()) return false;
  core::frame::waitPass();
  // With no take link the snapshot is empty text, which passes the bound.
  std::string text = links.take != nullptr ? links.take() : std::string();
  if (text.size() > kMaxSlotTextBytes) {
    // On overflow `current` is emptied too, so no older snapshot is left to be written.
    state.current.clear();
    reportTooLong();
    return false;
  }
  state.current = std::move(text);
  return true;
}

void pushSnapshot(int append, std::string_view label) {
  if (!makeSnapshot()) return;
  std::string entry = std::move(state.current);
  // Cleared explicitly because a moved-from string's contents are unspecified.
  state.current.clear();
  if (!label.empty()) {
    const script::LabelEntry* found = script::findLabel(crc32_hash(label.substr(1)));
    if (found != nullptr) {
      entry += "File2=" + script::scriptKeyText(found->scriptKey) + "," +
               std::to_string(found->line - 1) + "\n";
    } else {
      report(boundedQuote(label) + script::msg(script::Msg::LabelMissing));
    }
  }
  entry += commentLine(state.comment);
  const bool replace = append == 0 || state.pushed.empty();
  // Appending counts the 2-byte "`\n" separator: pushed 100 bytes plus entry 50 gives 152.
  const size_t size = replace ? entry.size() : state.pushed.size() + 2 + entry.size();
  if (size > kMaxSlotTextBytes) {
    reportTooLong();
    return;
  }
  if (replace) {
    state.pushed = std::move(entry);
    core::setPushCount(0);
  } else {
    state.pushed += "`\n";
    state.pushed += entry;
    core::setPushCount(core::pushCount() + 1);
  }
}

std::string slotContent() {
  std::string text;
  // The separator is written only when something is pushed; otherwise the text is just current
  // plus the comment line.
  if (!state.pushed.empty()) {
    text = state.pushed;
    text += "`\n";
  }
  text += state.current;
  text += commentLine(state.comment);
  return text;
}

bool restoreSlotText(std::string_view text, std::string_view source) {
  const std::vector<std::string_view> pieces = splitSnapshots(text);
  std::optional<core::Snapshot> snapshot = parsedPiece(pieces.back(), source);
  if (!snapshot) return false;
  // All pieces but the last become the pushed ones, except that a lone piece is also kept as
  // pushed. With 3 pieces, pieces 0–1 stay pushed and the count is 1. With 1 piece, that piece
  // stays and the count is 0.
  const size_t kept = pieces.size() == 1 ? 1 : pieces.size() - 1;
  state.pushed = joined(pieces, kept);
  restoreParsed(*snapshot, false, source);
  core::setPushCount(static_cast<int>(kept) - 1);
  return true;
}

void popSnapshot(int n) {
  if (state.pushed.empty()) {
    report(noSnapshotText());
    return;
  }
  // A local copy, because `pieces` are views into it while state.pushed is reassigned.
  const std::string pushed = state.pushed;
  const std::vector<std::string_view> pieces = splitSnapshots(pushed);
  if (n < 0) {
    std::optional<core::Snapshot> snapshot = parsedPiece(pieces.back(), "popSave");
    if (!snapshot) return;
    const bool onlyOne = pieces.size() == 1;
    // The newest piece is dropped unless it is the only one, which then stays pushed and is
    // restored with the pushed position preferred.
    state.pushed = joined(pieces, onlyOne ? 1 : pieces.size() - 1);
    const int count = core::pushCount();
    restoreParsed(*snapshot, onlyOne, "popSave");
    // The count read before the restore is put back, whatever the restore set. Then it drops by
    // one with the backlog: 3 pieces and count 2 leave 2 pieces and count 1.
    core::setPushCount(count);
    if (count != 0) {
      core::setPushCount(count - 1);
      if (links.backlogStepBack != nullptr) links.backlogStepBack();
    }
    return;
  }
  std::optional<BacklogPosition> entry =
      links.backlogEntry != nullptr ? links.backlogEntry(n) : std::nullopt;
  if (!entry || entry->snapshot < 0 || static_cast<size_t>(entry->snapshot) >= pieces.size() ||
      entry->line < 0) {
    report(noSnapshotText() + " (" + std::to_string(n) + ")");
    return;
  }
  const size_t k = static_cast<size_t>(entry->snapshot);
  std::optional<core::Snapshot> snapshot = parsedPiece(pieces[k], "popSave");
  if (!snapshot) return;
  // Pieces 0..k stay, so the restored one is the newest: 4 pieces with entry snapshot 1 keep 2 and
  // set the count to 1.
  state.pushed = joined(pieces, k + 1);
  restoreParsed(*snapshot, true, "popSave");
  core::setPushCount(static_cast<int>(k));
  script::setFastForwardTarget(script::SavedPosition{entry->scriptKey, entry->line},
                               script::kFastForwardBack);
}

}  // namespace tsumugi::save
