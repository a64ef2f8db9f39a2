/*
 * Holds the game's one MessageWindow and links it to the interpreter and the layout. The
 * interpreter reaches it through InterpreterWindow, whose text-line step records the script
 * position in the current backlog entry and calls showText. showText runs the window's TextLayout
 * with EngineLayoutHost, which runs in-text commands and arms the auto deadline at each stop. The
 * typing functions reveal the laid-out glyphs over time from typingStart and speed, and closePage
 * hands the page to the backlog and clears the layout. The interpreter hooks and the event-poll
 * functions share the skip, auto and jump flags and the single pending mode event.
 */
#include "text/message_window.h"

#include <algorithm>

#include "core/errors.h"
#include "core/process_state.h"
#include "platform/clock.h"
#include "platform/lead_byte.h"
#include "platform/text_edge.h"
#include "resources/hashes.h"
#include "script/command_registry.h"
#include "script/interpreter.h"
#include "script/messages.h"
#include "settings/game_settings.h"
#include "text/already_read.h"
#include "text/backlog.h"

namespace tsumugi::text {
namespace {

MessageWindow theWindow;

settings::GameSettings& gs() {
  return settings::gameSettings();
}

// What the layout asks of the engine: commands, error reports and the stops.
class EngineLayoutHost final : public LayoutHost {
 public:
  // Looks the command up by the crc32_hash of its name. An unknown command, or one whose row does
  // not serve its own calls, is reported and the text goes on. After the run, a deeper call depth
  // means the command called into the script: the interpreter is set to return into this text
  // statement, and Called makes the layout keep its resume position.
  InTextOutcome runInTextCommand(std::string_view name, std::string_view arguments) override {
    const script::CommandRow* row = script::findCommand(crc32_hash(name));
    if (row == nullptr || !row->servesOwn()) {
      core::setCurrentCommandName(name);
      core::errorc(script::msg(script::Msg::UnknownCommand), 1);
      return InTextOutcome::Continue;
    }
    const int depth = script::callDepth();
    script::OwnCall call{arguments, nullptr};
    script::runOwnCommand(*row, call);
    // A quit request wins over a call or a jump made by the same command.
    if (core::quitRequest != 0) return InTextOutcome::Quit;
    if (script::callDepth() > depth) {
      script::returnIntoTextStatement();
      return InTextOutcome::Called;
    }
    return script::jumpPending() ? InTextOutcome::Jumped : InTextOutcome::Continue;
  }
  void reportTextError(std::string_view message) override { core::errorc(message, 1); }
  // Worked: laidOut 10, AutoChar 30, speed 20 and autoWait 500 give 10*50 + 500 + 20 = 1020 ms
  // from now. The sum is done in 64 bits, and max keeps the wait at least 1 ms.
  void textStopped(int /*kind*/, int laidOut, int lineCount) override {
    MessageWindow& w = theWindow;
    backlog().current().lineCount = lineCount;
    // Auto mode waits for what this stop showed: its characters, then AutoWait.
    const int64_t perCharacter = int64_t{gs().AutoChar} + w.speed;
    const int64_t wait = int64_t{laidOut} * perCharacter + w.autoWait + w.speed;
    w.autoDeadline = platform::timeGetTime() + static_cast<uint32_t>(std::max<int64_t>(wait, 1));
    // 0 means no deadline, so a clock sum that wraps to exactly 0 is moved to 1.
    if (w.autoDeadline == 0) w.autoDeadline = 1;
  }
};

EngineLayoutHost layoutHost;

// The window as the interpreter sees it.
class InterpreterWindow final : public script::MessageWindowPort {
 public:
  // A name is taken only while the current entry has no text yet, so the tag cannot change partway
  // through a page. A name over kMaxTagBytes is reported and the previous tag stays.
  void setSpeakerName(std::string_view name) override {
    BacklogEntry& entry = backlog().current();
    if (!entry.text.empty()) return;
    if (name.size() > kMaxTagBytes) {
      core::errorc(platform::engineText(u8"名前が長すぎます"), 1);
      return;
    }
    entry.tag.assign(name);
  }
  int showTextLine(std::string_view text, int next1, int next2) override {
    BacklogEntry& entry = backlog().current();
    // The script key and line are stored before the text is shown, so the backlog entry records
    // where its text came from.
    entry.scriptKey = script::dynamicKey();
    entry.scriptLine = script::currentLine();
    return showText(text, next1, next2);
  }
  // An unread line is marked read now but flags this showing as unread. It ends skip when
  // AlreadyReadSkip is 0 or when the skip was started automatically (AlreadyReadAutoSkip 3), and
  // queues mode event 33. A line already read flags the text as read. With AlreadyReadAutoSkip on
  // and neither mode running, that line starts skip and marks the automatic start with 3.
  void markRead(script::ReadMark& mark) override {
    MessageWindow& w = theWindow;
    if (!mark.read) {
      mark.read = true;
      setCurrentTextRead(false);
      const bool autoStarted = gs().AlreadyReadAutoSkip == 3;
      if (w.skip && (gs().AlreadyReadSkip == 0 || autoStarted)) {
        if (autoStarted) gs().AlreadyReadAutoSkip = 1;
        w.skip = w.autoMode = w.skipActive = false;
        // Keeps only bit 0 of the setting, so the automatic-start value 3 drops back to 1.
        gs().AlreadyReadAutoSkip &= 1;
        queueModeEvent(33);
      }
      return;
    }
    setCurrentTextRead(true);
    if (!w.skip && !w.autoMode && gs().AlreadyReadAutoSkip != 0) {
      w.skip = w.skipActive = true;
      gs().AlreadyReadAutoSkip = 3;
      queueModeEvent(3);
    }
  }
  uint32_t preMessageHook() override { return theWindow.preHook; }
  uint32_t postMessageHook() override {
    // The post hook is reported only when the layout stopped during this pass.
    return theWindow.layout.state().stoppedNow ? theWindow.postHook : 0;
  }
  bool lineShownAgain() override { return theWindow.layout.state().readPos != 0; }
  bool continuesLine(std::string_view lineText) override {
    const LayoutState& s = theWindow.layout.state();
    // The line end is compared by address, so only the same text buffer counts as the same line.
    return s.readPos != 0 && s.lineEnd == lineText.data() + lineText.size();
  }
};

InterpreterWindow interpreterWindow;

}  // namespace

void fastForwardEnded() {
  MessageWindow& w = theWindow;
  w.skip = w.autoMode = w.skipActive = false;
  w.jumpMode = 0;
}

MessageWindow& messageWindow() {
  return theWindow;
}

void installMessageWindow() {
  script::setMessageWindow(&interpreterWindow);
}

int fastForwardMode() {
  // setJump's mode overrides the interpreter's fast-forward target.
  if (theWindow.jumpMode != 0) return theWindow.jumpMode;
  return script::fastForwardMode();
}

int showText(std::string_view text, int next1, int next2) {
  MessageWindow& w = theWindow;
  TextLayout& layout = w.layout;
  // The layout logs into the current backlog entry's text, so everything laid out is recorded
  // there. The point wait and the fast-forward mode are read again on every call.
  layout.setLog(&backlog().current().text);
  layout.options().pointWait = gs().PointWait;
  layout.options().fastForwardMode = fastForwardMode();
  int result = layout.process(text, next1, next2, layoutHost);
  // Without a post-message hook nothing waits inside a line: it is laid out to its end.
  while (result != 0 && w.postHook == 0 && layout.state().stoppedNow &&
         layout.state().readPos != 0) {
    // Prints what this pass laid out before resuming, so console output keeps its order.
    printPage(false);
    result = layout.process(text, next1, next2, layoutHost);
  }
  // The console line ends only on a page stop; a click stop leaves it open for the rest of the
  // page.
  printPage(layout.state().stoppedNow && layout.state().lastStop == kPageStop);
  return result;
}

void printPage(bool endLine) {
  MessageWindow& w = theWindow;
  const BacklogEntry& entry = backlog().current();
  // A printed count past the text's size is treated as a new entry, which is printed from its
  // start.
  if (w.printed > entry.text.size()) w.printed = 0;
  if (!core::consoleOpen()) {
    // Without a console everything counts as printed, so opening the console later does not print
    // old text.
    w.printed = entry.text.size();
    w.consoleLineOpen = false;
    return;
  }
  std::string out;
  // The "tag: " prefix is written only at the start of a console line and only when there is
  // something to print or the line ends.
  if (!w.consoleLineOpen && (w.printed < entry.text.size() || endLine) && !entry.tag.empty()) {
    out = entry.tag + ": ";
  }
  std::string_view fresh = std::string_view(entry.text).substr(w.printed);
  for (size_t i = 0; i < fresh.size(); ++i) {
    if (fresh[i] == '\f') {
      // One line per page: a line break is a blank, its indent is dropped.
      if (fresh.substr(i + 1).starts_with(kIndentString)) i += kIndentString.size();
      if (!out.empty() || w.consoleLineOpen) out += ' ';
      continue;
    }
    out += fresh[i];
    // A lead byte takes its trail byte with it, so the second byte of a pair is never tested as a
    // line break.
    if (isLeadByte(static_cast<unsigned char>(fresh[i])) && i + 1 < fresh.size()) out += fresh[++i];
  }
  w.printed = entry.text.size();
  if (!out.empty()) w.consoleLineOpen = true;
  if (endLine && w.consoleLineOpen) {
    // A trailing line break leaves a blank at the end of the line.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    w.consoleLineOpen = false;
  }
  core::consoleWrite(out);
}

void closePage(bool keep) {
  MessageWindow& w = theWindow;
  // Prints and ends the console line first, then stores the final line count before the backlog
  // closes the entry.
  printPage(true);
  Backlog& log = backlog();
  log.current().lineCount = w.layout.lineCount();
  log.closePage(keep);
  w.printed = 0;
  // Clearing the deadline makes auto mode wait for the next stop.
  w.autoDeadline = 0;
  LayoutState& s = w.layout.state();
  s.pageCounter = 0;
  s.lastStop = kNoStop;
  // The next page starts at the top of the window.
  w.layout.clearPage();
  w.segmentFirst = w.visible = w.visibleRuby = 0;
  w.typing = false;
}

void startTyping() {
  MessageWindow& w = theWindow;
  w.typingStart = platform::timeGetTime();
  w.fading = gs().MessageFade != 0;
  // segmentFirst is the first glyph earlier segments have not shown. Ruby glyphs count as visible
  // once their base glyph is.
  w.visible = w.segmentFirst;
  w.visibleRuby = 0;
  for (const RubyGlyph& r : w.layout.state().ruby) {
    if (static_cast<size_t>(r.baseIndex) < w.visible) ++w.visibleRuby;
  }
  w.typing = true;
}

bool advanceTyping() {
  MessageWindow& w = theWindow;
  LayoutState& s = w.layout.state();
  const size_t total = s.glyphs.size();
  if (w.visible >= total) {
    w.typing = false;
    return false;
  }
  size_t n = total;
  // With speed 0, or on already-read text while AlreadyReadMoment is set, every glyph appears at
  // once. Worked: speed 20, 150 ms elapsed and segmentFirst 4 give 4 + 7 = 11 glyphs.
  if (w.speed > 0 && !(currentTextRead() && gs().AlreadyReadMoment != 0)) {
    const uint32_t elapsed = platform::timeGetTime() - w.typingStart;
    n = std::min<size_t>(total, w.segmentFirst + elapsed / static_cast<uint32_t>(w.speed));
    if (gs().PointWait != 0 && !s.pauses.empty() && s.pauses.front() < n) {
      // One character time of pause per entry.
      n = s.pauses.front();
      s.pauses.erase(s.pauses.begin());
      w.typingStart += static_cast<uint32_t>(w.speed);
    }
  }
  // The visible count never goes down, even if the pause or clock arithmetic gives a smaller n.
  w.visible = std::max(w.visible, n);
  w.visibleRuby = 0;
  for (const RubyGlyph& r : s.ruby) {
    if (static_cast<size_t>(r.baseIndex) < w.visible) ++w.visibleRuby;
  }
  return true;
}

void finishTyping() {
  MessageWindow& w = theWindow;
  LayoutState& s = w.layout.state();
  w.visible = s.glyphs.size();
  w.visibleRuby = s.ruby.size();
  w.fading = false;
  w.typing = false;
  // After a click stop the next segment starts after the glyphs now shown; any other stop sets it
  // to 0. Pauses before that point are dropped so they cannot hold later segments.
  w.segmentFirst = s.lastStop == kClickStop ? s.glyphs.size() : 0;
  std::erase_if(s.pauses, [&](size_t p) { return p < w.segmentFirst; });
}

void typeOnFrame() {
  if (theWindow.typing) advanceTyping();
}

void queueModeEvent(int event) {
  // The first queued event wins until takeModeEvent takes it.
  if (theWindow.pendingEvent == 0) theWindow.pendingEvent = event;
}

int takeModeEvent() {
  const int event = theWindow.pendingEvent;
  theWindow.pendingEvent = 0;
  return event;
}

bool skipOrAutoOn() {
  return theWindow.skip || theWindow.autoMode;
}

void endModesByRightClick() {
  MessageWindow& w = theWindow;
  if (w.pendingEvent != 0) return;
  // Skip adds 2 and auto adds 1, times 16, plus 1: skip alone gives 33, auto alone 17, neither 1.
  // While an event is waiting, the function returns early and the modes stay on.
  queueModeEvent(((w.skip ? 2 : 0) + (w.autoMode ? 1 : 0)) * 16 + 1);
  w.skip = w.autoMode = w.skipActive = false;
  gs().AlreadyReadAutoSkip &= 1;
}

bool skipClickDue() {
  return theWindow.skip || theWindow.jumpMode != 0 || script::fastForwarding();
}

void markSkipActive() {
  theWindow.skipActive = true;
}

bool autoAdvanceArmed() {
  return theWindow.autoMode && theWindow.autoDeadline != 0;
}

bool autoAdvanceDue(uint32_t now) {
  MessageWindow& w = theWindow;
  // The signed difference keeps the comparison right when the 32-bit millisecond clock wraps.
  if (!autoAdvanceArmed() || static_cast<int32_t>(now - w.autoDeadline) < 0) return false;
  w.skipActive = false;
  return true;
}

void takeSettings() {
  theWindow.speed = gs().TextSpeed;
  theWindow.autoWait = gs().AutoWait;
}

void resetMessageWindow() {
  // The speeds of the default settings: the settings record is reset after this layer.
  theWindow = MessageWindow{};
  const settings::GameSettings defaults;
  theWindow.speed = defaults.TextSpeed;
  theWindow.autoWait = defaults.AutoWait;
}

}  // namespace tsumugi::text
