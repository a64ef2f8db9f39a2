// The font selection state and the four glyph strings of the run: the message window's text
// and ruby (MessageText, RubyText) and the text-sprite font with its ruby (ImageText,
// ImageRubyText). Owns the current font name, style and colours with their settings and
// defaults, the rules that derive each string's size and style from them, the text layer that
// draws the message text over the lower sprite layers, and the `Font` snapshot line.
//
// Called by the message window (creating and resizing its strings, laying text out through
// them, showing or hiding the text layer), the font and text-sprite commands, the backlog's
// text pages and the snapshot. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/snapshot.h"
#include "text/glyph_string.h"

namespace tsumugi::text {

// The four strings. They exist for the whole run; a string is ready() once created.
GlyphString& messageText();
GlyphString& rubyText();
GlyphString& imageText();
GlyphString& imageRubyText();

// `setMessCreate`'s font part: (re)creates MessageText with `capacity` cells and RubyText with
// `rubyCapacity` at the current font for a message font size of `fontSize` logical pixels
// (device size = fontSize x render scale, ruby half of that), ImageText and ImageRubyText the
// same without cells, and applies the current colours. False after reporting a failure.
bool createTextStrings(int capacity, int rubyCapacity, int fontSize);
// `setMessWH`'s font part: MessageText and RubyText at a new message font size.
void setMessageFontSize(int fontSize);
// The message font size in logical pixels (26 until set).
int messageFontSize();

// The styles the strings get for the current style at the current render scale: MessageText
// gets the 2-pixel edge at a render scale of exactly 2; RubyText is limited to bold, shadow,
// 1-pixel edge and gradient at any other scale.
int messageStyle();
int rubyStyle();

// The current font name, style and colours (engine text; colours 0xRRGGBB).
const std::string& currentFontName();
int currentFontStyle();
uint32_t currentFontColour(int which);  // 1, 2 or 3

// The text layer: MessageText then RubyText, drawn between the sprites of priority 0 and up
// and those below 0 while shown (bit 1 of the window-visible value). Installed into the
// sprite scene by the module reset.
void setMessageTextShown(bool shown);
bool messageTextShown();
// The screen shake moves the text layer with the sprites (logical pixels).
void setMessageTextShake(float x, float y);

// The `Font` snapshot line, written and restored through one declaration.
void writeFontSnapshot(core::SnapshotWriter& out);
void restoreFontSnapshot(const core::Snapshot& in, core::RestoreContext& context);

// Everything back to the start: strings released, fonts forgotten, the text layer installed.
void resetTextFonts();

}  // namespace tsumugi::text
