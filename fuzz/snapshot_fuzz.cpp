// Arbitrary bytes as a snapshot text (a save file's content): parsed, the items of a list key
// counted, a record of every item format read from one key, written and read back, and the
// script engine's parts (the "g_" variables and the position) restored from it. A record read
// once must write a text that reads back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/snapshot.h"
#include "script/interpreter.h"
#include "script/persistent_variables.h"
#include "script/variables.h"

using namespace tsumugi;

namespace {

struct Record {
  std::string name;
  int32_t d = 0;
  uint32_t flags = 0;
  uint32_t colour = 0;
  uint32_t elapsed = 0;
  int64_t position = 0;
  float x = 0;
  double y = 0;
  uint64_t key = 0;
  std::string last;
};

void sync(core::SnapshotFields& f, Record& r) {
  f.text(r.name).decimal(r.d).decimal(r.flags).gap().hex(r.colour).unsignedDecimal(r.elapsed);
  f.decimal(r.position).gap().real(r.x).real(r.y).base32(r.key).text(r.last);
}

std::string written(Record r) {
  core::SnapshotWriter w;
  core::SnapshotFields f(w, "R");
  sync(f, r);
  return w.finish();
}

// Texts that no item form holds whole.
bool writable(const std::string& text) {
  return text.find("\",") == std::string::npos && text.find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto snapshot = core::Snapshot::parse(text);
  if (!snapshot.ok()) return 0;
  if (snapshot->size() > size) __builtin_trap();

  size_t items = 0;
  core::SnapshotItems list = snapshot->items("L");
  for (std::string_view item; list.next(item);) ++items;
  if (items > size + 1) __builtin_trap();

  core::RestoreContext context;
  Record r;
  core::SnapshotFields f(*snapshot, "R", context);
  sync(f, r);
  if (context.problems.size() > core::RestoreContext::kMaxProblems) __builtin_trap();
  if (writable(r.name) && writable(r.last)) {
    const std::string once = written(r);
    auto again = core::Snapshot::parse(once);
    if (!again.ok()) __builtin_trap();
    Record back;
    core::SnapshotFields g(*again, "R", context);
    sync(g, back);
    if (!g.complete() || written(back) != once) __builtin_trap();
  }

  script::restoreVariables(*snapshot, context);
  script::restoreScriptPosition(*snapshot, context);
  core::SnapshotWriter w;
  script::writeVariables(w);
  script::writeScriptPosition(w);
  (void)core::Snapshot::parse(w.finish());
  script::variables().clear();
  script::resetInterpreter();
  return 0;
}
