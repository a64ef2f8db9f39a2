/*
 * Writes the backlog, the message window's rules and speeds, and the window geometry into a save
 * snapshot, and reads them back. Each backlog page has optional keyed items (tag, text, image
 * records), and per-page value lists are driven by the kLists table, whose get and set pointers
 * let one writer and one reader serve every list. The Massage and Window lines each go through one
 * sync function used both for writing and for reading, so the field order is defined in one place.
 * Restoring clears each page's text, tag and images first, reports damaged items through the
 * RestoreContext and stops reading that list or page; clearForRestore puts the live window into an
 * idle, hidden state.
 */
#include "text/message_snapshot.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "settings/game_settings.h"
#include "text/backlog.h"
#include "text/message_window.h"

namespace tsumugi::text {
namespace {

// Written in place of the speed or auto wait when it equals the setting, so that on load the value
// follows the setting as it is then.
constexpr int kFollowsSetting = 65536;
// Fields of a msgImage item: the last four are read only when present.
constexpr size_t kImageFields = 31;
// An item with 27 to 30 fields is accepted; the missing trailing fields read as 0.
constexpr size_t kRequiredImageFields = 27;

// Builds the per-page key (such as the "msgBuffer" key of page i) through core::numberedKey.
std::string key(std::string_view prefix, int i) {
  return core::numberedKey(prefix, i);
}

// --- msgImage items -------------------------------------------------------------------------

// Signed fields are written widened with their sign, as a 32-bit word.
std::string hex(int64_t value) {
  // A negative value becomes its 32-bit two's-complement word: -1 is written as the word
  // 0xFFFFFFFF, which number() reads back as 4294967295, and the int16_t cast in parseImageItem
  // turns it back into -1.
  return core::formatHex(static_cast<uint32_t>(static_cast<int32_t>(value)));
}

std::string imageItem(const BacklogImage& m) {
  // Fields 0 and 1 are the names; 3, 4, 14 and 27 to 30 are decimal and the rest hexadecimal,
  // matching the decimal test in parseImageItem.
  const std::string fields[kImageFields] = {
      m.fileName,
      m.maskName,
      hex(m.kindAndBlend),
      core::formatDecimal(m.x),
      core::formatDecimal(m.y),
      hex(static_cast<int32_t>(m.numbers)),
      hex(m.alpha),
      hex(m.cell),
      hex(static_cast<int32_t>(m.mask)),
      hex(static_cast<int32_t>(m.colour)),
      hex(m.widthWord),
      hex(m.heightWord),
      hex(m.scaleX),
      hex(m.scaleY),
      core::formatDecimal(m.rotZ),
      hex(m.reserved1),
      hex(m.reserved2),
      hex(m.clipX),
      hex(m.clipY),
      hex(m.clipW),
      hex(m.clipH),
      hex(m.adjustFlags),
      hex(static_cast<int32_t>(m.adjust[0])),
      hex(static_cast<int32_t>(m.adjust[1])),
      hex(static_cast<int32_t>(m.adjust[2])),
      hex(static_cast<int32_t>(m.adjust[3])),
      hex(static_cast<int32_t>(m.adjust[4])),
      core::formatDecimal(m.maskLayout),
      core::formatDecimal(m.maskOptions),
      core::formatDecimal(m.rotX),
      core::formatDecimal(m.rotY),
  };
  std::string item;
  // Fields are joined with '|' in array order.
  for (size_t i = 0; i < kImageFields; ++i) {
    if (i != 0) item += '|';
    item += fields[i];
  }
  return item;
}

// A number item in the given base; a signed decimal or a 32-bit hexadecimal word.
bool number(std::string_view text, int base, int64_t& value) {
  // An optional leading '-' is allowed; the rest must be non-empty, parse completely in the base
  // and fit 32 bits, so "-" and "+5" fail, and "-1A" in base 16 gives -26.
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
      magnitude > 0xFFFFFFFFu) {
    return false;
  }
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool parseImageItem(std::string_view item, BacklogImage& m) {
  std::vector<std::string_view> f;
  // Splits at every '|'; the text after the last bar is the final field.
  while (true) {
    size_t bar = item.find('|');
    f.push_back(item.substr(0, bar));
    if (bar == std::string_view::npos) break;
    item.remove_prefix(bar + 1);
  }
  // More than 31 fields are accepted, but the extra ones are ignored.
  if (f.size() < kRequiredImageFields) return false;
  int64_t v[kImageFields] = {};
  // Starts at 2 because fields 0 and 1 are names; any field that fails to parse rejects the whole
  // record and leaves m unchanged.
  for (size_t i = 2; i < f.size() && i < kImageFields; ++i) {
    const bool decimal = i == 3 || i == 4 || i == 14 || i >= 27;
    if (!number(f[i], decimal ? 10 : 16, v[i])) return false;
  }
  m.fileName.assign(f[0]);
  m.maskName.assign(f[1]);
  // Each cast truncates to the field's width, undoing the sign widening done by hex().
  m.kindAndBlend = static_cast<uint8_t>(v[2]);
  m.x = static_cast<int16_t>(v[3]);
  m.y = static_cast<int16_t>(v[4]);
  m.numbers = static_cast<uint32_t>(v[5]);
  m.alpha = static_cast<uint8_t>(v[6]);
  m.cell = static_cast<uint16_t>(v[7]);
  m.mask = static_cast<uint32_t>(v[8]);
  m.colour = static_cast<uint32_t>(v[9]);
  m.widthWord = static_cast<uint16_t>(v[10]);
  m.heightWord = static_cast<uint16_t>(v[11]);
  m.scaleX = static_cast<uint16_t>(v[12]);
  m.scaleY = static_cast<uint16_t>(v[13]);
  m.rotZ = static_cast<int16_t>(v[14]);
  m.reserved1 = static_cast<uint16_t>(v[15]);
  m.reserved2 = static_cast<uint16_t>(v[16]);
  m.clipX = static_cast<int16_t>(v[17]);
  m.clipY = static_cast<int16_t>(v[18]);
  m.clipW = static_cast<int16_t>(v[19]);
  m.clipH = static_cast<int16_t>(v[20]);
  m.adjustFlags = static_cast<uint8_t>(v[21]);
  for (int k = 0; k < 5; ++k) m.adjust[k] = static_cast<uint32_t>(v[22 + k]);
  m.maskLayout = static_cast<int32_t>(v[27]);
  m.maskOptions = static_cast<int32_t>(v[28]);
  m.rotX = static_cast<int16_t>(v[29]);
  m.rotY = static_cast<int16_t>(v[30]);
  return true;
}

// --- The per-entry lists --------------------------------------------------------------------

enum class ListFormat { Decimal, Hex, Base32 };

// One per-page value list: its snapshot key, its number format and the accessors that read the
// value from an entry and store it back.
struct EntryList {
  std::string_view key;
  ListFormat format;
  int64_t (*get)(const BacklogEntry&);
  void (*set)(BacklogEntry&, int64_t);
};

// Views are stored as 16-bit values, the line count as one byte.
constexpr EntryList kLists[] = {
    {"msgScreenX", ListFormat::Decimal, [](const BacklogEntry& e) -> int64_t { return e.viewX; },
     [](BacklogEntry& e, int64_t v) { e.viewX = static_cast<int16_t>(v); }},
    {"msgScreenY", ListFormat::Decimal, [](const BacklogEntry& e) -> int64_t { return e.viewY; },
     [](BacklogEntry& e, int64_t v) { e.viewY = static_cast<int16_t>(v); }},
    {"msgScreenW", ListFormat::Hex, [](const BacklogEntry& e) -> int64_t { return e.viewW; },
     [](BacklogEntry& e, int64_t v) { e.viewW = static_cast<uint16_t>(v); }},
    {"msgScreenH", ListFormat::Hex, [](const BacklogEntry& e) -> int64_t { return e.viewH; },
     [](BacklogEntry& e, int64_t v) { e.viewH = static_cast<uint16_t>(v); }},
    {"msgCounts", ListFormat::Hex, [](const BacklogEntry& e) -> int64_t { return e.lineCount; },
     [](BacklogEntry& e, int64_t v) { e.lineCount = static_cast<uint8_t>(v); }},
    {"msgHash", ListFormat::Base32,
     [](const BacklogEntry& e) -> int64_t { return static_cast<int64_t>(e.scriptKey); },
     [](BacklogEntry& e, int64_t v) { e.scriptKey = static_cast<uint64_t>(v); }},
    {"msgLine", ListFormat::Hex, [](const BacklogEntry& e) -> int64_t { return e.scriptLine; },
     [](BacklogEntry& e, int64_t v) { e.scriptLine = static_cast<int32_t>(v); }},
    {"msgSave", ListFormat::Hex, [](const BacklogEntry& e) -> int64_t { return e.pushedSnapshot; },
     [](BacklogEntry& e, int64_t v) { e.pushedSnapshot = static_cast<uint16_t>(v); }},
    {"saveFlags", ListFormat::Hex, [](const BacklogEntry& e) -> int64_t { return e.saveFlag; },
     [](BacklogEntry& e, int64_t v) { e.saveFlag = static_cast<uint8_t>(v); }},
};

// Writes one item per backlog page in page order, then a "0" item; readList stops after
// kBacklogPages items, so the "0" is never stored into an entry.
void writeList(core::SnapshotWriter& out, const EntryList& list) {
  out.begin(list.key);
  Backlog& log = backlog();
  for (int i = 0; i < kBacklogPages; ++i) {
    const int64_t v = list.get(log.entry(i));
    switch (list.format) {
      case ListFormat::Decimal:
        out.decimal(v);
        break;
      case ListFormat::Hex:
        out.text(hex(v));
        break;
      case ListFormat::Base32:
        out.base32(static_cast<uint64_t>(v));
        break;
    }
  }
  out.text("0");
}

bool base32(std::string_view text, uint64_t& value) {
  // At most 13 digits, 0-9 then A-V in either case, most significant first: "10" gives 32 and "v"
  // gives 31.
  if (text.empty() || text.size() > 13) return false;
  value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'V' ? c - 'A' + 10
                : c >= 'a' && c <= 'v' ? c - 'a' + 10
                                       : -1;
    if (digit < 0) return false;
    value = value * 32 + static_cast<uint64_t>(digit);
  }
  return true;
}

void readList(const core::Snapshot& in, const EntryList& list, core::RestoreContext& context) {
  if (!in.has(list.key)) return;
  core::SnapshotItems items = in.items(list.key);
  std::string_view item;
  Backlog& log = backlog();
  // A missing key leaves every entry's value as it was; fewer items than pages leave the later
  // pages unchanged.
  for (int i = 0; i < kBacklogPages && items.next(item); ++i) {
    int64_t v = 0;
    bool ok = false;
    if (list.format == ListFormat::Base32) {
      uint64_t key = 0;
      ok = base32(item, key);
      v = static_cast<int64_t>(key);
    } else {
      ok = number(item, list.format == ListFormat::Hex ? 16 : 10, v);
    }
    // A damaged item stops the list: earlier pages keep their new values and later pages keep
    // their old ones.
    if (!ok) {
      context.note(std::string(list.key) + ": a damaged item");
      return;
    }
    list.set(log.entry(i), v);
  }
}

// --- Massage and Window ---------------------------------------------------------------------

struct MassageLine {
  // pushCount is never set when writing, so it is always written as 0, and restore does not read
  // it back.
  int32_t speed = kFollowsSetting, autoWait = kFollowsSetting;
  int32_t continueValue = 0, blankValue = 0, bracketIndent = 0, indentMode = 0;
  int32_t index = 0, count = 1, pushCount = 0;
};

// Field order here is the order of the line in the snapshot, for both writing and reading.
void syncMassage(core::SnapshotFields& f, MassageLine& m) {
  f.decimal(m.speed).decimal(m.autoWait).decimal(m.continueValue).decimal(m.blankValue);
  f.decimal(m.bracketIndent).decimal(m.indentMode).decimal(m.index).decimal(m.count);
  f.decimal(m.pushCount);
}

struct WindowLine {
  int32_t x = 8, y = 16, reserved = 0;
  LayoutGeometry message;
  BacklogGeometry log;
};

// reserved is always written as 0 and is not applied on restore.
void syncWindow(core::SnapshotFields& f, WindowLine& w) {
  f.decimal(w.x).decimal(w.y).decimal(w.reserved);
  f.decimal(w.message.fontSize).decimal(w.message.lineHeight).decimal(w.message.spacing);
  f.decimal(w.message.gap).decimal(w.message.charsPerLine).decimal(w.message.lines);
  f.decimal(w.log.fontSize).decimal(w.log.lineHeight).decimal(w.log.spacing).decimal(w.log.gap);
  f.decimal(w.log.charsPerLine).decimal(w.log.lines);
}

}  // namespace

void writeBacklogAndMessage(core::SnapshotWriter& out) {
  Backlog& log = backlog();
  for (int i = 0; i < kBacklogPages; ++i) {
    // The current page's tag is not written, so after a restore that page's tag is empty, since
    // every tag is cleared first.
    if (i != log.index() && !log.entry(i).tag.empty()) {
      out.begin(key("tagBuffer", i));
      out.text(log.entry(i).tag);
    }
  }
  for (int i = 0; i < kBacklogPages; ++i) {
    if (!log.entry(i).text.empty()) {
      out.begin(key("msgBuffer", i));
      out.quotedValue(log.entry(i).text);
    }
  }
  for (int i = 0; i < kBacklogPages; ++i) {
    const std::vector<BacklogImage>& images = log.entry(i).images;
    if (images.empty()) continue;
    out.begin(key("msgImage", i));
    for (const BacklogImage& m : images) out.text(imageItem(m));
    // The empty item ends each page's image list; the reader stops at it.
    out.text("");
  }
  for (const EntryList& list : kLists) writeList(out, list);

  MessageWindow& w = messageWindow();
  const settings::GameSettings& s = settings::gameSettings();
  MassageLine m;
  // Values equal to the current settings are written as kFollowsSetting.
  m.speed = w.speed == s.TextSpeed ? kFollowsSetting : w.speed;
  m.autoWait = w.autoWait == s.AutoWait ? kFollowsSetting : w.autoWait;
  const LayoutRules& rules = w.layout.rules();
  m.continueValue = rules.continueValue;
  m.blankValue = rules.blankValue;
  m.bracketIndent = rules.bracketIndent;
  m.indentMode = rules.indentMode;
  m.index = log.index();
  m.count = log.count();
  core::SnapshotFields f(out, "Massage");
  syncMassage(f, m);
}

void writeWindowGeometry(core::SnapshotWriter& out) {
  MessageWindow& w = messageWindow();
  // Starts from the window's current position and both geometries.
  WindowLine line{w.x, w.y, 0, w.layout.geometry(), backlogGeometry()};
  core::SnapshotFields f(out, "Window");
  syncWindow(f, line);
}

void restoreBacklogAndMessage(const core::Snapshot& in, core::RestoreContext& context) {
  Backlog& log = backlog();
  for (int i = 0; i < kBacklogPages; ++i) {
    // Each page is cleared first, so a page with no keys in the snapshot comes back empty.
    BacklogEntry& e = log.entry(i);
    e.text.clear();
    e.tag.clear();
    e.images.clear();
    std::string_view item;
    if (in.has(key("tagBuffer", i))) {
      core::SnapshotItems items = in.items(key("tagBuffer", i));
      bool first = true;
      // Tag items are joined with commas, the form getTag splits again, and the result is cut to
      // kMaxTagBytes.
      while (items.next(item)) {
        if (!first) e.tag += ',';
        e.tag.append(item);
        first = false;
      }
      if (e.tag.size() > kMaxTagBytes) e.tag.resize(kMaxTagBytes);
    }
    // Only the first text item is used; an over-long text is noted and the page's text stays
    // empty.
    core::SnapshotItems text = in.items(key("msgBuffer", i));
    if (std::string_view t; text.next(t)) {
      if (t.size() <= kMaxEntryTextBytes) {
        e.text.assign(t);
      } else {
        context.note(key("msgBuffer", i) + ": longer than a page holds");
      }
    }
    core::SnapshotItems images = in.items(key("msgImage", i));
    // Stops at the empty end item, at a damaged record (keeping the records read before it) or
    // when the size bound on images is reached.
    while (e.images.size() <= static_cast<size_t>(kMaxBacklogImages) && images.next(item)) {
      BacklogImage m;
      if (item.empty()) break;
      if (!parseImageItem(item, m)) {
        context.note(key("msgImage", i) + ": a damaged record");
        break;
      }
      e.images.push_back(std::move(m));
    }
  }
  for (const EntryList& list : kLists) readList(in, list, context);

  MassageLine m;
  core::SnapshotFields f(in, "Massage", context);
  syncMassage(f, m);
  // Without a Massage line, the speeds, rules and backlog position stay as they were.
  if (!f.found()) return;
  MessageWindow& w = messageWindow();
  if (m.speed != kFollowsSetting) w.speed = m.speed;
  if (m.autoWait != kFollowsSetting) w.autoWait = m.autoWait;
  // A saved marker takes the current setting: kFollowsSetting with TextSpeed 30 gives a speed of
  // 30.
  if (m.speed == kFollowsSetting) w.speed = settings::gameSettings().TextSpeed;
  if (m.autoWait == kFollowsSetting) w.autoWait = settings::gameSettings().AutoWait;
  LayoutRules& rules = w.layout.rules();
  rules.continueValue = m.continueValue;
  rules.blankValue = m.blankValue;
  rules.bracketIndent = m.bracketIndent != 0 ? 1 : 0;
  rules.indentMode = m.indentMode;
  log.setPosition(m.index, m.count);
  // The current page is always marked with saveFlag 1 after its position is set.
  log.current().saveFlag = 1;
}

void restoreWindowGeometry(const core::Snapshot& in, core::RestoreContext& context) {
  MessageWindow& w = messageWindow();
  // The line starts from the current values before the Window fields are read into it.
  WindowLine line{w.x, w.y, 0, w.layout.geometry(), backlogGeometry()};
  core::SnapshotFields f(in, "Window", context);
  syncWindow(f, line);
  if (!f.found()) return;
  w.x = line.x;
  w.y = line.y;
  // The message geometry gets the same floors of 1 as setMessWH; the backlog geometry is stored as
  // read, since it was saved after setMessLog's +2.
  line.message.charsPerLine = std::max(line.message.charsPerLine, 1);
  line.message.fontSize = std::max(line.message.fontSize, 1);
  w.layout.geometry() = line.message;
  backlogGeometry() = line.log;
}

void clearForRestore() {
  MessageWindow& w = messageWindow();
  w.layout.clearPage();
  w.layout.state().readPos = 0;
  w.layout.state().pageCounter = 0;
  w.layout.state().lastStop = kNoStop;
  w.windowVisible = 0;
  w.autoDeadline = 0;
  w.skip = w.autoMode = w.skipActive = false;
  w.jumpMode = 0;
  w.typing = false;
  w.segmentFirst = w.visible = w.visibleRuby = 0;
  w.printed = 0;
  // A pending event of 1 makes setAuto(0) and stopMode skip queueing a mode event, since both
  // check pendingEvent == 0.
  w.pendingEvent = 1;
}

}  // namespace tsumugi::text
