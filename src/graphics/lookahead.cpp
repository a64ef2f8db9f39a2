#include "graphics/lookahead.h"

#include <algorithm>
#include <atomic>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "core/frame_loop.h"
#include "core/worker.h"
#include "graphics/image_cache.h"
#include "image/codecs.h"
#include "image/image_ops.h"
#include "platform/clock.h"
#include "resources/double_byte.h"
#include "resources/file_loading.h"
#include "resources/hashes.h"
#include "script/command_binder.h"
#include "script/interpreter.h"
#include "settings/game_settings.h"

namespace tsumugi::graphics {
namespace {

using NameTable = boost::unordered_flat_map<uint32_t, std::string>;

struct Tables {
  NameTable lineImages;       // line text CRC-32 → picture
  NameTable lineImagesTyped;  // character lines
  NameTable stopNames;        // CRC-32 → the stop text itself
};

Tables& tables() {
  static Tables t;
  return t;
}

// The polls of the collector wait on real work, so they sleep in real time even when the engine
// runs on the fixed clock.
void pollPause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool timePassed(uint32_t deadline) {
  return static_cast<int32_t>(platform::timeGetTime() - deadline) >= 0;
}

// One decoding slot. `busy` is set by the collector before the worker starts and cleared by the
// worker as its last action (release), after `result` is complete; the collector reads `result`
// only after seeing it clear (acquire) and joining the worker.
struct WorkerSlot {
  std::atomic<bool> busy{false};
  std::string name;
  ImagePtr result;
  core::Worker worker;
};

void decodeInto(WorkerSlot* slot) {
  // A picture that does not exist is skipped quietly: the sprite command that needs it will say
  // so when it runs.
  if (resourceExists(slot->name)) {
    Result<Bytes> bytes = loadResource(slot->name);
    if (bytes) slot->result.reset(loadImage(bytes->data(), bytes->size()));
  }
  slot->busy.store(false, std::memory_order_release);
}

// Joins a finished slot's worker and hands its picture to the cache.
void finish(WorkerSlot& slot) {
  slot.worker.join();
  if (slot.result) cacheInsert(cacheKey(slot.name), std::move(slot.result));
  slot.result.reset();
}

void start(WorkerSlot& slot, const std::string& name) {
  slot.name = name;
  slot.busy.store(true, std::memory_order_relaxed);
  slot.worker.run([&slot] { decodeInto(&slot); });
}

// The voice number of a speaker line: the first three bytes of the item after its first comma
// (up to the next comma or the closing bracket), read as a decimal number as atoi reads it.
// Nothing when the line has no such item.
std::optional<int> speakerVoiceNumber(std::string_view line) {
  auto endOfItem = [&](size_t i) {
    return line[i] == ',' || (static_cast<unsigned char>(line[i]) == 0x81 && i + 1 < line.size() &&
                              static_cast<unsigned char>(line[i + 1]) == 0x7A);
  };
  size_t i = 2;
  while (i < line.size() && !endOfItem(i)) {
    i += isLeadByte(static_cast<unsigned char>(line[i])) ? 2 : 1;
  }
  if (i >= line.size() || line[i] != ',') return std::nullopt;
  const size_t from = i + 1;
  size_t to = from;
  while (to < line.size() && !endOfItem(to)) {
    to += isLeadByte(static_cast<unsigned char>(line[to])) ? 2 : 1;
  }
  const std::string_view item = line.substr(from, std::min(to, line.size()) - from).substr(0, 3);
  int n = 0;
  for (char c : item) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool isSpeakerLine(std::string_view line) {
  return line.size() >= 2 && static_cast<unsigned char>(line[0]) == 0x81 &&
         static_cast<unsigned char>(line[1]) == 0x79;
}

// Lines the scan passes over without looking: empty ones and those opening with a comment or a
// blank.
bool passedOver(std::string_view line) {
  return line.empty() || line[0] == ';' || line[0] == ' ' || line[0] == '\t' ||
         (line.size() >= 2 && line[0] == '/' && line[1] == '/');
}

// Wanted pictures, each once, in the order first met.
class WantedSet {
 public:
  void add(const std::string& name) {
    if (seen_.insert(crc32_hash(name)).second) names_.push_back(name);
  }
  std::vector<std::string> take() { return std::move(names_); }

 private:
  boost::unordered_flat_set<uint32_t> seen_;
  std::vector<std::string> names_;
};

bool scansAllowed() {
  return !script::fastForwarding() && settings::gameSettings().LookaHead != 0 && cacheLimit() != 0;
}

std::vector<std::string> scanFromRunningScript() {
  const script::LinesAhead ahead = script::linesAhead();
  if (ahead.lines == nullptr || ahead.first < 0) return {};
  return scanLookahead(*ahead.lines, static_cast<size_t>(ahead.first));
}

struct Background {
  core::Worker worker;
  std::atomic<bool> done{true};
  std::vector<std::string> names;  // owned by the worker while it runs
  uint32_t deadline = 0;
  bool deferred = false;  // one worker: the collection runs at the join
};

Background& background() {
  static Background b;
  return b;
}

void collectInBackground() {
  Background& b = background();
  collectLookahead(b.names, &b.deadline);
  b.done.store(true, std::memory_order_release);
}

// Commands.

using script::command;

constexpr script::CommandRow kLookaheadCommands[] = {
    command<lookaheadClear>("cacheClear"),
    command<lookaheadSet>("lookahead_set"),
    command<lookaheadStop>("lookahead_stop"),
    command<runLookahead>("lookahead"),
};

}  // namespace

std::span<const script::CommandRow> lookaheadCommands() {
  return kLookaheadCommands;
}

void lookaheadSet(std::string_view lineText, std::string_view fileName, int kind) {
  NameTable& table = kind == 0 ? tables().lineImages : tables().lineImagesTyped;
  table[crc32_hash(lineText)] = std::string(fileName);
}

void lookaheadStop(std::string_view text) {
  tables().stopNames[crc32_hash(text)] = std::string(text);
}

void lookaheadClear() {
  tables() = Tables{};
}

std::string lookaheadLineText(const script::TokenList& tokens) {
  if (tokens.empty()) return {};
  if (script::classifyLine(tokens[0]) == script::LineClass::Code && tokens.size() >= 2) {
    return tokens[0] + tokens[1];
  }
  return tokens[0];
}

std::vector<std::string> scanLookahead(std::span<const script::TokenList> lines, size_t first) {
  const Tables& t = tables();
  WantedSet wanted;
  std::string pending;
  for (size_t at = first; at < lines.size(); ++at) {
    const script::TokenList& tokens = lines[at];
    if (tokens.empty() || passedOver(tokens[0])) continue;
    const std::string& head = tokens[0];
    if (isSpeakerLine(head)) {
      if (pending.empty()) continue;
      const std::optional<int> n = speakerVoiceNumber(head);
      if (!n || *n % 300 > 99 || pending.size() < 7) continue;
      char& size = pending[pending.size() - 5];
      if (size == 'M' || size == 'L') {
        size = 'S';
        pending[6] = 'S';
        wanted.add(pending);
      }
      continue;
    }
    if (script::classifyLine(head) != script::LineClass::Code) continue;
    const uint32_t lineHash = crc32_hash(lookaheadLineText(tokens));
    if (auto hit = t.lineImages.find(lineHash); hit != t.lineImages.end()) {
      if (t.stopNames.contains(crc32_hash(hit->second))) break;
      wanted.add(hit->second);
    }
    auto typed = t.lineImagesTyped.find(lineHash);
    if (typed == t.lineImagesTyped.end()) {
      pending.clear();
    } else if (tokens.size() >= 2 && script::splitArguments(tokens[1], ',').size() > 8) {
      wanted.add(typed->second);
      pending = typed->second;
    }
  }
  for (const auto& [hash, text] : t.stopNames) wanted.add(text);
  return wanted.take();
}

void collectLookahead(const std::vector<std::string>& names, const uint32_t* deadline) {
  const size_t count = static_cast<size_t>(std::clamp(imageWorkers(), 1, 16));
  std::unique_ptr<WorkerSlot[]> slots(new WorkerSlot[count]);
  size_t next = 0;
  for (const std::string& name : names) {
    if (cacheTouch(name)) continue;
    for (;;) {
      if (deadline != nullptr && timePassed(*deadline)) next = 0;
      WorkerSlot& slot = slots[next];
      if (!slot.busy.load(std::memory_order_acquire)) {
        finish(slot);
        start(slot, name);
        next = (next + 1) % count;
        break;
      }
      if (deadline != nullptr && timePassed(*deadline)) {
        pollPause();
        continue;
      }
      next = (next + 1) % count;
      if (next == 0) pollPause();
    }
  }
  for (size_t i = 0; i < count; ++i) {
    while (slots[i].busy.load(std::memory_order_acquire)) pollPause();
    finish(slots[i]);
  }
}

void runLookahead() {
  if (!scansAllowed()) return;
  collectLookahead(scanFromRunningScript());
}

void startBackgroundLookahead(uint32_t duration) {
  joinBackgroundLookahead();
  if (!scansAllowed()) return;
  Background& b = background();
  b.names = scanFromRunningScript();
  b.deadline = platform::timeGetTime() + duration;
  if (imageWorkers() <= 1) {
    b.deferred = true;
    return;
  }
  b.done.store(false, std::memory_order_relaxed);
  b.worker.run(collectInBackground);
}

void joinBackgroundLookahead() {
  Background& b = background();
  if (b.deferred) {
    b.deferred = false;
    collectLookahead(b.names);
  }
  if (b.worker.joinable()) {
    while (!b.done.load(std::memory_order_acquire)) {
      core::frame::poll();
      pollPause();
    }
    b.worker.join();
  }
  b.names.clear();
}

bool backgroundLookaheadRunning() {
  return !background().done.load(std::memory_order_acquire);
}

void resetLookahead() {
  Background& b = background();
  b.worker.join();
  b.done.store(true, std::memory_order_relaxed);
  b.deferred = false;
  b.names.clear();
  lookaheadClear();
}

}  // namespace tsumugi::graphics
