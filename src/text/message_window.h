// The message window: the one MessageWindow of the game. It takes the text lines of the script
// (the interpreter's text-line step, setMessStr), lays them out with its TextLayout into the
// current backlog entry, types them out over time (formatMessDraw, setMessDraw, endMessDraw and
// the frame step), keeps the auto and skip modes and the mode event the event poll reports,
// runs the pre- and post-message hooks and in-text commands, closes pages into the backlog and,
// while the console is open, prints each page to standard output as one line. Its commands are
// in message_commands.cpp; the event poll asks it about the modes. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text_layout.h"

namespace tsumugi::text {

struct MessageWindow {
  TextLayout layout;
  int x = 8, y = 16;
  int scrollY = 0;
  int speed = 20;      // ms per character now (setMessSpeed); starts as the TextSpeed setting
  int autoWait = 500;  // ms (setAutoWait); starts as the AutoWait setting
  // Typing: the clock of the segment being typed, its first glyph and what is visible.
  uint32_t typingStart = 0;
  size_t segmentFirst = 0;
  size_t visible = 0;
  size_t visibleRuby = 0;
  bool typing = false;
  bool fading = false;        // MessageFade when the segment started
  uint32_t autoDeadline = 0;  // engine clock; 0: none
  uint32_t preHook = 0;       // label hashes, 0: none
  uint32_t postHook = 0;
  int windowVisible = 0;  // bit 0: window sprites, bit 1: the message text
  bool skip = false;
  bool autoMode = false;
  bool skipActive = false;  // the click-through state of the skip click
  int pendingEvent = 0;     // the mode event the next event wait reports; 0: none
  int jumpMode = 0;         // setJump's fast-forward (1) until stopMode
  // Standard output: the bytes of the current entry's text already printed, and whether a
  // page's line is open there.
  size_t printed = 0;
  bool consoleLineOpen = false;
};

MessageWindow& messageWindow();

// The interpreter's window: installs it (start-up) or the standard-output one (null).
void installMessageWindow();

// Shows one line of text as a text statement does (setMessStr too). Returns 0 when the run
// must end.
int showText(std::string_view text, int next1, int next2);

// Closes the page into the backlog and empties the window (clearMess).
void closePage(bool keep);

// Typing: starts the clock of the segment, advances it, shows all of it.
void startTyping();
// One typing step; false when every character was visible already.
bool advanceTyping();
void finishTyping();
// The frame step: a segment being typed shows what its time has reached.
void typeOnFrame();

// The mode event for the next event wait (only when none is waiting).
void queueModeEvent(int event);
// The event poll's questions and requests.
int takeModeEvent();  // the waiting mode event, cleared; 0: none
bool skipOrAutoOn();  // a right click then ends the modes
void endModesByRightClick();
bool skipClickDue();                // skip mode or a jump fast-forward: every wait clicks
void markSkipActive();              // a skip click was returned
bool autoAdvanceArmed();            // auto mode with a deadline
bool autoAdvanceDue(uint32_t now);  // ... that has passed (clears the click-through state)

// The fast-forward mode the layout runs with (setJump's, else the interpreter's target).
int fastForwardMode();
// A fast-forward ended: skip, auto and the jump mode off.
void fastForwardEnded();
// The settings the window starts from (after every settings read).
void takeSettings();
// Prints what the current page holds and has not printed yet; `endLine` ends its line.
void printPage(bool endLine);

void resetMessageWindow();

}  // namespace tsumugi::text
