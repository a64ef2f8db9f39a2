/*
 * Binds the script commands of the message window, the backlog and already-read tracking to
 * functions that read or change the shared message window (through w()), the game settings
 * (through gs()) and the backlog. Several commands reset the same group of window fields (printed,
 * autoDeadline, segmentFirst and the visible counts) so that typing state matches a page that was
 * just cleared or rebuilt. Auto and skip changes are announced through queueModeEvent with a code
 * built from the modes that were on. Three constant CommandRow tables pair command names with
 * these functions or with setting accessors, and the three exported functions hand them out as
 * spans.
 */
#include "text/message_commands.h"

#include <algorithm>

#include "core/errors.h"
#include "core/frame_loop.h"
#include "platform/text_edge.h"
#include "resources/hashes.h"
#include "script/command_binder.h"
#include "script/interpreter.h"
#include "script/messages.h"
#include "script/script_files.h"
#include "settings/game_settings.h"
#include "text/already_read.h"
#include "text/backlog.h"
#include "text/message_window.h"

namespace tsumugi::text {
namespace {

using script::command;
using script::CommandRow;
using script::OutInt;
using script::OutList;
using script::OutText;
using G = settings::GameSettings;

settings::GameSettings& gs() {
  return settings::gameSettings();
}

MessageWindow& w() {
  return messageWindow();
}

// --- Geometry and rules -------------------------------------------------------------------

void setMessCreate(int32_t capacity, int32_t rubyCapacity) {
  // Drops the page's glyphs and ruby and reserves room clamped to [0, kMaxPageGlyphs]: a capacity
  // of -5 reserves 0, and one above the limit reserves kMaxPageGlyphs. The visible counts are
  // zeroed along with the lists.
  LayoutState& s = w().layout.state();
  s.glyphs.clear();
  s.ruby.clear();
  s.glyphs.reserve(
      std::clamp<size_t>(static_cast<size_t>(std::max(capacity, 0)), 0, kMaxPageGlyphs));
  s.ruby.reserve(
      std::clamp<size_t>(static_cast<size_t>(std::max(rubyCapacity, 0)), 0, kMaxPageGlyphs));
  w().visible = w().visibleRuby = w().segmentFirst = 0;
}

void setMessWH(int32_t charsPerLine, int32_t lines, int32_t fontSize, int32_t lineHeight,
               int32_t spacing, int32_t gap) {
  LayoutGeometry& g = w().layout.geometry();
  // charsPerLine and fontSize are kept at least 1, as restoreWindowGeometry also does; lines,
  // lineHeight, spacing and gap are stored as given.
  g.charsPerLine = std::max(charsPerLine, 1);
  g.lines = lines;
  g.fontSize = std::max(fontSize, 1);
  g.lineHeight = lineHeight;
  g.spacing = spacing;
  g.gap = gap;
}

void setMessXY(int32_t x, int32_t y) {
  w().x = x;
  w().y = y;
}

// The first argument has no use: the text scrolls only vertically.
void setMessSXY(int32_t /*x*/, int32_t y) {
  w().scrollY = y;
}

void setMessLine(int32_t continueValue, int32_t blankValue) {
  w().layout.rules().continueValue = continueValue;
  w().layout.rules().blankValue = blankValue;
}

void setMessIndent(int32_t bracketIndent, int32_t indentMode) {
  // Any nonzero bracketIndent is stored as 1, the same normalisation the snapshot restore applies.
  w().layout.rules().bracketIndent = bracketIndent != 0 ? 1 : 0;
  w().layout.rules().indentMode = indentMode;
}

// setMessSpeed and setAutoWait: a negative current value takes the setting as it was; a
// negative setting keeps it.
void setMessSpeed(int32_t speed, std::optional<int32_t> setting) {
  // The current value is read before the setting changes: with TextSpeed 20, setMessSpeed(-1, 40)
  // gives speed 20 and then sets TextSpeed to 40.
  w().speed = speed >= 0 ? speed : gs().TextSpeed;
  if (setting && *setting >= 0) gs().TextSpeed = *setting;
}

void setAutoWait(int32_t wait, std::optional<int32_t> setting) {
  w().autoWait = wait >= 0 ? wait : gs().AutoWait;
  if (setting && *setting >= 0) gs().AutoWait = *setting;
}

void setPointWait(int32_t value) {
  // Only the low byte is kept: 300 is stored as 44.
  gs().PointWait = value & 0xFF;
}

void setWindowVisible(int32_t value) {
  w().windowVisible = value;
}

int32_t getWindowVisible() {
  return w().windowVisible;
}

// --- Text -------------------------------------------------------------------------------------

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  // Only spaces and tabs are stripped, from both ends; an all-blank string gives an empty view.
  return s;
}

void setMessStr(std::string_view text) {
  // The layout goes on inside a stopped line by its address: a copy that lives on.
  static std::string kept;
  kept.assign(trimmed(text));
  showText(kept, 0, 0);
}

void setColumn(int32_t column) {
  // setColumn and newLine first point the layout's log at the current backlog entry's text, then
  // move the column or break the line.
  w().layout.setLog(&backlog().current().text);
  w().layout.setColumn(column);
}

void newLine() {
  w().layout.setLog(&backlog().current().text);
  w().layout.lineBreak();
}

int32_t setMessDraw() {
  // The script gets 1 only when advanceTyping reports progress and skip is not active; otherwise
  // it gets 0.
  if (!advanceTyping()) return 0;
  return w().skipActive ? 0 : 1;
}

// Right edge and top of the last character, in logical pixels from the window's origin.
void getMessLast(OutInt& x, OutInt& y) {
  const LayoutState& s = w().layout.state();
  if (s.glyphs.empty()) {
    x = s.x;
    y = s.lineNumber * w().layout.geometry().lineStep();
    return;
  }
  x = s.glyphs.back().x + s.glyphs.back().width;
  y = s.glyphs.back().y;
}

void clearMess(std::optional<int32_t> keep) {
  // An omitted or zero keep passes false to closePage; any nonzero value passes true.
  closePage(keep.value_or(0) != 0);
}

void clearMess2(std::optional<int32_t> keep) {
  MessageWindow& win = w();
  LayoutState& s = win.layout.state();
  // Three cases: stopped at a page stop, the page closes as in clearMess; blankValue bit 4 set
  // with a nonzero page counter, the page is logged and the text continues; otherwise only the
  // auto deadline is cleared.
  if (s.lastStop == kPageStop) {
    closePage(keep.value_or(0) != 0);
  } else if ((win.layout.rules().blankValue & 4) != 0 && s.pageCounter != 0) {
    // The page goes to the backlog; the text on screen goes on on a new line.
    printPage(true);
    // The line count is written onto the current entry before backlog().closePage is called.
    backlog().current().lineCount = win.layout.lineCount();
    backlog().closePage(keep.value_or(0) != 0);
    win.printed = 0;
    win.autoDeadline = 0;
    s.pageCounter = 0;
    s.lastStop = kNoStop;
    // The line number advances only when the current line already holds text, so an empty line is
    // reused rather than skipped.
    if (s.lineOpen > 0) ++s.lineNumber;
    s.column = s.x = s.indent = s.lineOpen = 0;
  } else {
    win.autoDeadline = 0;
  }
}

void resetMess() {
  MessageWindow& win = w();
  BacklogEntry& entry = backlog().current();
  // The text is copied because entry.text is cleared below; in indent mode 1 a leading
  // kIndentString is cut from the copy before it is laid out again.
  std::string text = entry.text;
  if (win.layout.rules().indentMode == 1 && std::string_view(text).starts_with(kIndentString)) {
    text.erase(0, kIndentString.size());
  }
  entry.text.clear();
  entry.lineCount = 0;
  win.layout.clearPage();
  win.layout.state().readPos = 0;
  win.autoDeadline = 0;
  win.printed = 0;
  win.segmentFirst = 0;
  // Like setMessStr, the text is held in a function-local static that outlives the call;
  // finishTyping then shows the rebuilt page without typing.
  static std::string kept;
  kept = std::move(text);
  showText(kept, 0, 0);
  finishTyping();
}

void formatMess() {
  MessageWindow& win = w();
  // The page is printed to the backlog before the whole backlog is cleared, and then the layout
  // and typing state are reset.
  printPage(true);
  backlog().clear();
  win.layout.reset();
  win.printed = 0;
  win.autoDeadline = 0;
  win.segmentFirst = win.visible = win.visibleRuby = 0;
  win.typing = false;
}

int32_t getPage() {
  // 1 only when the layout's last stop was a page stop.
  return w().layout.state().lastStop == kPageStop ? 1 : 0;
}

void getTag(OutList& pieces) {
  // The tag is split at every comma: an empty tag gives one empty piece, "a,,b" gives "a", "" and
  // "b", and a trailing comma gives a trailing empty piece.
  std::vector<std::string> parts;
  std::string_view tag = backlog().current().tag;
  size_t start = 0;
  while (true) {
    size_t comma = tag.find(',', start);
    parts.emplace_back(tag.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  pieces = std::move(parts);
}

// preMessGosub and sufMessGosub take a label as gosub does ("*name"); an unknown or empty one
// is reported and the hook stays as it was.
bool hookLabel(std::string_view labelText, uint32_t& hook) {
  // The first character (the '*' of "*name") is dropped without being checked; an empty label
  // stays empty and is reported like an unknown one.
  std::string_view name = labelText.empty() ? labelText : labelText.substr(1);
  const uint32_t hash = crc32_hash(name);
  if (name.empty() || script::findLabel(hash) == nullptr) {
    core::errorc(std::string(labelText) + script::msg(script::Msg::LabelMissing), 1);
    return false;
  }
  hook = hash;
  return true;
}

void preMessGosub(std::string_view label) {
  // The result is not used: on failure the hook keeps its previous label hash.
  hookLabel(label, w().preHook);
}

void sufMessGosub(std::string_view label) {
  hookLabel(label, w().postHook);
}

// --- Auto and skip ---------------------------------------------------------------------------

void modesOff() {
  MessageWindow& win = w();
  // Both modes and skipActive are cleared, and AlreadyReadAutoSkip keeps only bit 0.
  win.skip = win.autoMode = win.skipActive = false;
  gs().AlreadyReadAutoSkip &= 1;
}

void setAuto(int32_t mode) {
  MessageWindow& win = w();
  // While an event is pending nothing changes. Otherwise the event is (skip 2 + auto 1) x 16 + 1:
  // auto alone gives 17, skip alone 33, both 49 and neither 1.
  if (mode == 0) {
    if (win.pendingEvent != 0) return;
    queueModeEvent(((win.skip ? 2 : 0) + (win.autoMode ? 1 : 0)) * 16 + 1);
    modesOff();
    return;
  }
  // Turning a mode on does nothing while the window is hidden.
  if (win.windowVisible == 0) return;
  if (mode == 2 && win.autoMode) {
    modesOff();
    queueModeEvent(17);
    return;
  }
  // The event is computed before modesOff clears skip: mode 2 gives 2; otherwise 2, or 34 when
  // skip was on and auto takes over.
  const int event = mode == 2 ? 2 : (win.skip ? 32 : 0) + 2;
  modesOff();
  win.autoMode = true;
  queueModeEvent(event);
}

void setSkip(int32_t mode) {
  MessageWindow& win = w();
  if (mode == 0) {
    setAuto(0);
    return;
  }
  if (win.windowVisible == 0) return;
  // Skipping is allowed when the current text is already read or AlreadyReadSkip is set; the
  // toggle-off below is checked first, so skip can be turned off even on unread text.
  const bool mayskip = currentTextRead() || gs().AlreadyReadSkip != 0;
  if (mode == 2 && win.skip) {
    modesOff();
    queueModeEvent(33);
    return;
  }
  if (!mayskip) return;
  // Mode 2 gives 3; otherwise 3, or 19 when auto was on. modesOff is not called here, so
  // AlreadyReadAutoSkip keeps its bits.
  const int event = mode == 2 ? 3 : (win.autoMode ? 16 : 0) + 3;
  win.autoMode = false;
  win.skip = win.skipActive = true;
  queueModeEvent(event);
}

int32_t getSkip() {
  // Bit 1 is skipActive and bit 0 skip: both on gives 3.
  return (w().skipActive ? 2 : 0) + (w().skip ? 1 : 0);
}

void setJump() {
  MessageWindow& win = w();
  win.skip = win.autoMode = false;
  // jumpMode is consumed by stopMode, which waits one frame-loop pass and then clears it;
  // skipActive is left as it was.
  win.jumpMode = 1;
}

void stopMode() {
  MessageWindow& win = w();
  // A mode is stopped only when its select setting is nonzero and no event is pending; the event
  // uses the same encoding as setAuto(0).
  if (((win.skip && gs().SelectSkipMode != 0) || (win.autoMode && gs().SelectAutoMode != 0)) &&
      win.pendingEvent == 0) {
    queueModeEvent(((win.autoMode ? 1 : 0) + (win.skip ? 2 : 0)) * 16 + 1);
    modesOff();
  }
  if (win.jumpMode != 0) {
    core::frame::waitPass();
    win.jumpMode = 0;
  }
}

int32_t getMode() {
  const MessageWindow& win = w();
  // Bits: 1 auto, 2 skip, 4 skipActive, 8 fast-forwarding, and fastForwardMode from bit 4 up; auto
  // with skipActive and fastForwardMode 2 gives 1 | 4 | 32 = 37.
  return (win.autoMode ? 1 : 0) | (win.skip ? 2 : 0) | (win.skipActive ? 4 : 0) |
         (script::fastForwarding() ? 8 : 0) | (fastForwardMode() << 4);
}

// --- Backlog ---------------------------------------------------------------------------------

// setLog: flag bit 0 appends, bit 1 records the current statement as the entry's position.
void setLog(std::string_view text, int32_t lineCount, int32_t flags) {
  BacklogEntry& entry = backlog().current();
  // Text over kMaxEntryTextBytes is reported and the call returns early, leaving the entry's text,
  // line count and script position unchanged.
  if ((flags & 1) != 0) {
    if (entry.text.size() + text.size() > kMaxEntryTextBytes) {
      core::errorc(platform::engineText(u8"バックログの文字数が多すぎます"), 1);
      return;
    }
    entry.text.append(text);
  } else {
    if (text.size() > kMaxEntryTextBytes) {
      core::errorc(platform::engineText(u8"バックログの文字数が多すぎます"), 1);
      return;
    }
    entry.text.assign(text);
  }
  entry.lineCount = lineCount;
  entry.scriptKey = script::dynamicKey();
  // With flag bit 1 the current line is recorded and saveFlag is 0; otherwise the next line is
  // recorded and saveFlag is 1.
  entry.scriptLine = (flags & 2) != 0 ? script::currentLine() : script::currentLine() + 1;
  entry.saveFlag = (flags & 2) != 0 ? 0 : 1;
}

std::string getLog(int32_t n) {
  return backlog().back(n).text;
}

int32_t getLogLine(int32_t n) {
  return backlog().back(n).lineCount;
}

int32_t getLogCount() {
  return backlog().count();
}

void setTagLog(std::string_view tag) {
  // A tag over kMaxTagBytes is reported and the current tag is left as it was.
  if (tag.size() > kMaxTagBytes) {
    core::errorc(platform::engineText(u8"名前が長すぎます"), 1);
    return;
  }
  backlog().current().tag.assign(tag);
}

std::string getTagLog(int32_t n) {
  return backlog().back(n).tag;
}

int32_t getSaveLog(int32_t n) {
  return backlog().back(n).saveFlag;
}

void setMessLog(int32_t charsPerLine, int32_t lines, int32_t fontSize, int32_t lineHeight,
                int32_t spacing, int32_t gap) {
  // charsPerLine is stored 2 more than given (30 becomes 32); the snapshot writes and restores the
  // stored value, so the 2 is not added again on load.
  backlogGeometry() = BacklogGeometry{charsPerLine + 2, lines, fontSize, lineHeight, spacing, gap};
}

// --- Already read ----------------------------------------------------------------------------

int32_t getAlreadyRead() {
  return currentTextRead() ? 1 : 0;
}

void getAlreadyReadFlag(OutInt& read, OutInt& total) {
  const ReadCounts counts = readCounts();
  read = counts.read;
  total = counts.total;
}

void setAlreadyReadAutoSkip(int32_t value) {
  // Any nonzero value is stored as 1.
  gs().AlreadyReadAutoSkip = value != 0 ? 1 : 0;
}

void saveAlreadyCommand() {
  saveAlready();
}

// Setting getters and setters are bound straight to settings::settingValue, storeSwitch and
// storeSetting; "i" and "n" are the names for setColumn and newLine, and formatMessDraw and
// endMessDraw bind startTyping and finishTyping.
constexpr CommandRow kMessageWindowCommands[] = {
    command<setMessCreate>("setMessCreate"),
    command<setMessWH>("setMessWH"),
    command<setMessXY>("setMessXY"),
    command<setMessSXY>("setMessSXY"),
    command<setMessLine>("setMessLine"),
    command<setMessIndent>("setMessIndent"),
    command<setMessSpeed>("setMessSpeed"),
    command<settings::settingValue<&G::TextSpeed>>("getMessSpeed"),
    command<setAutoWait>("setAutoWait"),
    command<settings::settingValue<&G::AutoWait>>("getAutoWait"),
    command<setPointWait>("setPointWait"),
    command<settings::settingValue<&G::PointWait>>("getPointWait"),
    command<settings::storeSwitch<&G::MessageClick>>("setMessageClick"),
    command<settings::settingValue<&G::MessageClick>>("getMessageClick"),
    command<settings::storeSwitch<&G::MessageFade>>("setMessageFade"),
    command<settings::settingValue<&G::MessageFade>>("getMessageFade"),
    command<settings::storeSetting<&G::WindowAlpha>>("setWindowAlpha"),
    command<settings::settingValue<&G::WindowAlpha>>("getWindowAlpha"),
    command<setWindowVisible>("setWindowVisible"),
    command<getWindowVisible>("getWindowVisible"),
    command<setMessStr>("setMessStr"),
    command<setColumn>("i"),
    command<newLine>("n"),
    command<startTyping>("formatMessDraw"),
    command<setMessDraw>("setMessDraw"),
    command<finishTyping>("endMessDraw"),
    command<getMessLast>("getMessLast"),
    command<clearMess>("clearMess"),
    command<clearMess2>("clearMess2"),
    command<resetMess>("resetMess"),
    command<formatMess>("formatMess"),
    command<getPage>("getPage"),
    command<getTag>("getTag"),
    command<preMessGosub>("preMessGosub"),
    command<sufMessGosub>("sufMessGosub"),
    command<setAuto>("setAuto"),
    command<setSkip>("setSkip"),
    command<getSkip>("getSkip"),
    command<settings::storeSetting<&G::SelectSkipMode>>("setSelectSkipMode"),
    command<settings::settingValue<&G::SelectSkipMode>>("getSelectSkipMode"),
    command<settings::storeSetting<&G::SelectAutoMode>>("setSelectAutoMode"),
    command<settings::settingValue<&G::SelectAutoMode>>("getSelectAutoMode"),
    command<setJump>("setJump"),
    command<stopMode>("stopMode"),
    command<getMode>("getMode"),
};

constexpr CommandRow kBacklogCommands[] = {
    command<setLog>("setLog"),         command<getLog>("getLog"),
    command<getLogLine>("getLogLine"), command<getLogCount>("getLogCount"),
    command<setTagLog>("setTagLog"),   command<getTagLog>("getTagLog"),
    command<getSaveLog>("getSaveLog"), command<setMessLog>("setMessLog"),
};

constexpr CommandRow kAlreadyReadCommands[] = {
    command<getAlreadyRead>("getAlreadyRead"),
    command<getAlreadyReadFlag>("getAlreadyReadFlag"),
    command<settings::storeSwitch<&G::AlreadyReadSkip>>("setAlreadyReadSkip"),
    command<settings::settingValue<&G::AlreadyReadSkip>>("getAlreadyReadSkip"),
    command<setAlreadyReadAutoSkip>("setAlreadyReadAutoSkip"),
    command<settings::settingValue<&G::AlreadyReadAutoSkip>>("getAlreadyReadAutoSkip"),
    command<settings::storeSwitch<&G::AlreadyReadMoment>>("setAlreadyReadMoment"),
    command<settings::settingValue<&G::AlreadyReadMoment>>("getAlreadyReadMoment"),
    command<saveAlreadyCommand>("saveAlready"),
};

}  // namespace

// The spans view static constant tables, so they stay valid for the whole run.
std::span<const CommandRow> messageWindowCommands() {
  return kMessageWindowCommands;
}
std::span<const CommandRow> backlogCommands() {
  return kBacklogCommands;
}
std::span<const CommandRow> alreadyReadCommands() {
  return kAlreadyReadCommands;
}

}  // namespace tsumugi::text
