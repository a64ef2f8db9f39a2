// The text processor of the message window: lays one line of message text out into glyph cells
// (the message text and its ruby), stops at the click and page marks, breaks lines at the
// margin (with hanging closing punctuation and word wrap at spaces), runs in-text commands
// through its host and writes the page as laid out into the backlog text. It knows no font:
// character widths come from a GlyphMetrics (the font side's, or a fake in tests), and what a
// command or an error does is the host's. The message window owns one layout; tests drive it
// directly. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::text {

// The full-width space written as the indent of an indented line.
inline constexpr std::string_view kIndentString = "\x81\x40";

// Character widths of the message font.
class GlyphMetrics {
 public:
  virtual ~GlyphMetrics() = default;
  // A fixed-pitch font places characters by their column; any other by their widths.
  virtual bool fixedPitch() const = 0;
  // The advance of a character (a single byte, or lead byte × 256 + trail byte) in logical
  // pixels at the given font size.
  virtual int advance(uint16_t code, int fontSize) const = 0;
};

// A fixed-pitch font without a face: a two-byte character is the font size wide, a single byte
// half of it. The message window uses it until a font answers.
class FixedPitchMetrics final : public GlyphMetrics {
 public:
  bool fixedPitch() const override { return true; }
  int advance(uint16_t code, int fontSize) const override {
    return code > 0xFF ? fontSize : fontSize / 2;
  }
};

// setMessWH: logical pixels.
struct LayoutGeometry {
  int charsPerLine = 23;
  int lines = 16;  // stored and saved; no page break is made by line count
  int fontSize = 26;
  int lineHeight = 26;
  int spacing = 0;
  int gap = 2;
  int pitch() const { return fontSize + spacing; }
  int lineStep() const { return lineHeight + gap; }
  int columns() const { return charsPerLine * 2; }
};

// setMessLine and setMessIndent.
struct LayoutRules {
  int continueValue = 0;
  int blankValue = 0;
  int bracketIndent = 0;
  int indentMode = 0;
};

enum StopKind : int { kNoStop = 0, kClickStop = 1, kPageStop = 2 };

// One laid-out character, at its place relative to the window's origin (logical pixels).
struct Glyph {
  uint16_t code = 0;
  int x = 0;
  int y = 0;
  int width = 0;
};

struct RubyGlyph {
  uint16_t code = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int baseIndex = 0;  // the base character it belongs to: it shows once that one is typed
};

// What an in-text command did to the run of the script.
enum class InTextOutcome {
  Continue,  // the text goes on after ']'
  Called,    // it called a subroutine: the text stops here and goes on after ']' on return
  Jumped,    // it jumped away: the rest of the line is dropped
  Quit,      // the run ends
};

class LayoutHost {
 public:
  virtual ~LayoutHost() = default;
  // Runs the command `name` with its argument text; an unknown name is the host's to report.
  virtual InTextOutcome runInTextCommand(std::string_view name, std::string_view arguments) = 0;
  // A failure in the text, reported with the script position.
  virtual void reportTextError(std::string_view message) = 0;
  // The text stopped (kind 1 or 2): `laidOut` characters were laid out since the last stop and
  // the page has `lineCount` lines.
  virtual void textStopped(int kind, int laidOut, int lineCount) = 0;
};

// Settings the processor reads on each run.
struct LayoutOptions {
  int pointWait = 4;        // character times of pause after 0x8141 and 0x8142
  int fastForwardMode = 0;  // non-zero: laid out and logged, no glyph kept, no ruby placed
};

// The most glyphs one page keeps and the most bytes a backlog text holds: far beyond any page
// (the window holds a few hundred characters), a bound for text that never stops.
inline constexpr size_t kMaxPageGlyphs = 1u << 16;
inline constexpr size_t kMaxEntryTextBytes = 1u << 16;

struct LayoutState {
  std::vector<Glyph> glyphs;      // the message text
  std::vector<RubyGlyph> ruby;    // the ruby text
  std::vector<size_t> pauses;     // glyph counts at which typing pauses one character time
  size_t readPos = 0;             // where the current line goes on (0: the line is done)
  const char* lineEnd = nullptr;  // the end of the line being shown while readPos != 0
  int column = 0;                 // half-width columns
  int x = 0;                      // logical pixels
  int indent = 0;                 // 0 or 2 columns
  int lineNumber = 0;
  int pageCounter = 0;
  int lineOpen = 0;  // characters on the current line
  int lastStop = kNoStop;
  int laidSinceStop = 0;
  bool stoppedNow = false;  // the last run stopped at a click or page mark
  bool overLimit = false;   // the page reached kMaxPageGlyphs or its text kMaxEntryTextBytes
  bool limitReported = false;
};

class TextLayout {
 public:
  TextLayout();

  // Lays out one line of text from the read position. next1/next2: the lengths of the next two
  // script lines (0 when empty or absent). Returns 0 when the run must end (an in-text quit).
  int process(std::string_view text, int next1, int next2, LayoutHost& host);

  // Line break with the current indent (form feed, the `n` command).
  void lineBreak();
  // The `i` command.
  void setColumn(int column);
  // A new page: glyphs, ruby and pauses emptied, the cursor at the top left (read position kept).
  void clearPage();
  // Everything back to the empty state.
  void reset();

  LayoutState& state() { return state_; }
  const LayoutState& state() const { return state_; }
  LayoutGeometry& geometry() { return geometry_; }
  LayoutRules& rules() { return rules_; }
  LayoutOptions& options() { return options_; }
  // The backlog text the layout writes to (the current entry's); null: a text of its own.
  void setLog(std::string* log) { log_ = log; }
  std::string& logText() { return log_ != nullptr ? *log_ : scratchLog_; }
  void setMetrics(const GlyphMetrics* metrics);
  const GlyphMetrics& metrics() const { return *metrics_; }
  // The lines of the page so far.
  int lineCount() const { return state_.lineNumber + (state_.lineOpen > 0 ? 1 : 0); }

 private:
  void decideIndent(std::string_view text, size_t from);
  bool spaceBreaks(std::string_view text, size_t space) const;
  void layOut(uint16_t code, std::string_view text, size_t next);
  size_t placeRuby(std::string_view text, size_t from, size_t baseFirst);
  int endOfText(int next1, int next2);
  int stop(int kind, std::string_view text, size_t next, LayoutHost& host);
  void log(std::string_view bytes);

  LayoutState state_;
  LayoutGeometry geometry_;
  LayoutRules rules_;
  LayoutOptions options_;
  const GlyphMetrics* metrics_;
  std::string* log_ = nullptr;
  std::string scratchLog_;
};

// Whether a two-byte code may not start a line (it hangs past the margin instead).
bool isClosingPunctuation(uint16_t code);

}  // namespace tsumugi::text
