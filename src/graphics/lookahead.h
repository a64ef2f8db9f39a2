// Look-ahead loading: the script registers which lines need which pictures (`lookahead_set`) and
// where a look-ahead should stop (`lookahead_stop`); a scan then reads the script lines ahead of
// the current one, collects the pictures they will need, and decodes the ones not cached yet on
// worker threads into the image cache, so that the sprite commands find them there. The scan
// runs on request (`lookahead`) or, through startBackgroundLookahead/joinBackgroundLookahead,
// while an effect plays.
//
// Called by the command table (the four commands below), by the effect command and by the
// lifecycle reset. Threads: everything here is main-thread only except the decoding itself.
// The scan reads the interpreter's lines on the main thread before any worker starts; worker
// threads only read files and decode into their own records, and the collector (the main thread,
// or one background thread during an effect) hands each finished record to the cache under the
// cache's lock. Every thread is joined before the call that started it returns, or at
// joinBackgroundLookahead / resetLookahead. Under the fixed clock workers are stepped
// (core/worker.h): each decode, and a background collection, runs on the main thread when it
// is started, so a scripted run caches the same pictures in the same order every time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/command_registry.h"
#include "script/line_parser.h"

namespace tsumugi::graphics {

// lookahead, lookahead_set, lookahead_stop, cacheClear.
std::span<const script::CommandRow> lookaheadCommands();

// The registrations. kind 0 maps a line to its picture; any other kind marks a character line
// (see scanLookahead). The same line registered twice keeps the last name.
void lookaheadSet(std::string_view lineText, std::string_view fileName, int kind);
void lookaheadStop(std::string_view text);
// Forgets every registration.
void lookaheadClear();

// The text a line is registered under: a code line's first statement as written (its name and
// argument text), which for a line of one statement is the line itself; other lines whole.
std::string lookaheadLineText(const script::TokenList& tokens);

// The pictures the lines from `first` on will need, in the order the scan meets them, each
// once. Lines registered with kind 0 give their picture; the scan ends at a line whose picture is
// a stop mark. A character line (registered with another kind, more than 8 arguments) gives its
// picture and, for each following speaker line (opening with the lenticular bracket 0x81 0x79)
// whose first voice number n after the first comma has n mod 300 < 100, the small variant of a
// medium or large picture (the 'M' or 'L' five bytes from the end, and byte 6, become 'S').
// Every stop mark is wanted as well.
std::vector<std::string> scanLookahead(std::span<const script::TokenList> lines, size_t first);

// Loads what is not cached yet on the worker slots (as many as the image library's workers),
// inserting each finished picture into the cache; returns when every slot is done. With a
// deadline (clock milliseconds), once it has passed only the first slot is used, so the loads
// left over no longer compete with the main thread.
void collectLookahead(const std::vector<std::string>& names, const uint32_t* deadline = nullptr);

// The `lookahead` command: scan from the running script's position and collect, now. Nothing
// happens while the interpreter fast-forwards, when the LookaHead setting is 0 or the cache is off.
void runLookahead();

// For an effect of `duration` milliseconds: scans now and, with more than one worker, collects on
// a background thread with the effect's end as deadline. With one worker the collection waits
// for joinBackgroundLookahead. Under the same conditions as runLookahead nothing happens.
void startBackgroundLookahead(uint32_t duration);
// After the effect: waits for the background collection, taking window messages every
// millisecond (a quit message raises the quit request), or runs the deferred one.
void joinBackgroundLookahead();
bool backgroundLookaheadRunning();

// Joins any background work and forgets every registration (shut-down, tests).
void resetLookahead();

}  // namespace tsumugi::graphics
