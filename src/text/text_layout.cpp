/*
 * Lays out one script text line at a time into LayoutState. process walks the bytes, treating a
 * lead byte and its follower as one two-byte character. It breaks lines at wrapping spaces, form
 * feeds and full lines, collects ruby groups in braces, runs bracketed in-text commands through
 * the LayoutHost, and stops at '@' (click) or '\\' (page). Each character laid out becomes a Glyph
 * with position and width unless fast-forwarding. It is also appended to the log text, with breaks
 * as '\f' and ruby as "{base/ruby}". A stop saves readPos and lineEnd, so the next process call on
 * the same line resumes where it stopped.
 */
#include "text/text_layout.h"

#include <algorithm>

#include "platform/lead_byte.h"
#include "platform/text_edge.h"

namespace tsumugi::text {
namespace {

constexpr uint16_t kPauseComma = 0x8141;
constexpr uint16_t kPauseStop = 0x8142;
// Opening brackets that set the hanging indent: （ 「 『.
constexpr uint16_t kOpeningBrackets[] = {0x8169, 0x8175, 0x8177};
// Both pause characters are in this list.
constexpr uint16_t kClosingPunctuation[] = {0x8141, 0x8142, 0x816A, 0x8176, 0x8178};

const FixedPitchMetrics kFixedPitch;

bool isLead(char c) {
  return isLeadByte(static_cast<unsigned char>(c));
}

// The character at `at`: its code and its size in bytes (0 at the end).
uint16_t codeAt(std::string_view text, size_t at, size_t& size) {
  if (at >= text.size()) {
    size = 0;
    return 0;
  }
  const auto first = static_cast<unsigned char>(text[at]);
  // A lead byte in the last position stands alone as one byte.
  if (isLeadByte(first) && at + 1 < text.size()) {
    size = 2;
    return static_cast<uint16_t>(first << 8 | static_cast<unsigned char>(text[at + 1]));
  }
  size = 1;
  return first;
}

bool isIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The closing ']' of an in-text command starting at '[' (npos when there is none).
size_t closingBracket(std::string_view text, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == ']') return i;
    // Skips the second byte of a two-byte character so that byte never ends the command.
    if (isLead(text[i])) ++i;
  }
  return std::string_view::npos;
}

}  // namespace

bool isClosingPunctuation(uint16_t code) {
  return std::find(std::begin(kClosingPunctuation), std::end(kClosingPunctuation), code) !=
         std::end(kClosingPunctuation);
}

TextLayout::TextLayout() : metrics_(&kFixedPitch) {}

void TextLayout::setMetrics(const GlyphMetrics* metrics) {
  // Null restores the fixed-pitch metrics.
  metrics_ = metrics != nullptr ? metrics : &kFixedPitch;
}

void TextLayout::log(std::string_view bytes) {
  std::string& text = logText();
  // Bytes that would push the entry past kMaxEntryTextBytes are dropped whole and only flagged;
  // process reports this once per page.
  if (text.size() + bytes.size() > kMaxEntryTextBytes) {
    state_.overLimit = true;
    return;
  }
  text.append(bytes);
}

void TextLayout::lineBreak() {
  LayoutState& s = state_;
  log("\f");
  // A hanging indent is also written to the log after the '\f', so the log shows it.
  if (s.indent == 2) log(kIndentString);
  ++s.lineNumber;
  s.column = s.indent;
  // pitch spans two columns, so x is indent * pitch / 2: indent 2 with pitch 26 gives x 26.
  s.x = s.indent * geometry_.pitch() / 2;
  s.lineOpen = 0;
}

void TextLayout::setColumn(int column) {
  LayoutState& s = state_;
  s.column = std::max(0, column);
  s.x = s.column * geometry_.pitch() / 2;
  // Going back to column 0 also drops the hanging indent.
  if (s.column == 0) s.indent = 0;
}

void TextLayout::clearPage() {
  LayoutState& s = state_;
  s.glyphs.clear();
  s.ruby.clear();
  s.pauses.clear();
  s.column = s.x = s.indent = s.lineNumber = s.lineOpen = 0;
  s.laidSinceStop = 0;
  s.overLimit = false;
  s.limitReported = false;
}

void TextLayout::reset() {
  state_ = LayoutState{};
  scratchLog_.clear();
}

// A fresh line takes its indent from its first character (after a leading in-text command).
void TextLayout::decideIndent(std::string_view text, size_t from) {
  LayoutState& s = state_;
  size_t at = from;
  if (at < text.size() && text[at] == '[') {
    size_t close = closingBracket(text, at);
    if (close != std::string_view::npos) at = close + 1;
  }
  size_t size = 0;
  const uint16_t first = codeAt(text, at, size);
  if (std::find(std::begin(kOpeningBrackets), std::end(kOpeningBrackets), first) !=
      std::end(kOpeningBrackets)) {
    // An opening bracket sets a hanging indent only when bracketIndent is on.
    s.indent = rules_.bracketIndent != 0 ? 2 : 0;
  } else if (rules_.indentMode == 1) {
    // Mode 1 indents this line itself by two columns; the indent string is logged only at the
    // start of the entry.
    s.indent = 2;
    if (logText().empty()) log(kIndentString);
    s.column = 2;
    s.x = geometry_.pitch();
  } else {
    s.indent = rules_.indentMode == 2 ? 2 : 0;
  }
}

// A space breaks the line when the word after it would end at or past the margin.
bool TextLayout::spaceBreaks(std::string_view text, size_t space) const {
  size_t end = space + 1;
  while (end < text.size() && text[end] != ' ' && text[end] != '\f' && text[end] != '\0') {
    end += isLead(text[end]) ? 2 : 1;
  }
  const size_t word = std::min(end, text.size()) - (space + 1);
  // Worked: 40 columns, column 30 and a 9-byte word give 30 + 1 + 9 = 40, which breaks. A two-byte
  // character counts as two, matching its two columns.
  return static_cast<size_t>(state_.column) + 1 + word >= static_cast<size_t>(geometry_.columns());
}

void TextLayout::layOut(uint16_t code, std::string_view text, size_t next) {
  LayoutState& s = state_;
  const bool twoBytes = code > 0xFF;
  if (s.column >= geometry_.columns()) {
    // A full line: closing punctuation hangs past the margin, unless another follows it.
    size_t size = 0;
    const uint16_t after = codeAt(text, next, size);
    // A full line followed by one closing mark keeps that mark on the line. When the next
    // character is also a closing mark, this one moves down.
    const bool hangs = twoBytes && isClosingPunctuation(code) && !isClosingPunctuation(after);
    if (!hangs) lineBreak();
  }
  const int width = metrics_->advance(code, geometry_.fontSize);
  // Fast-forward records no glyphs but still moves the cursor and logs the bytes.
  if (options_.fastForwardMode == 0) {
    if (s.glyphs.size() < kMaxPageGlyphs) {
      s.glyphs.push_back(Glyph{code, s.x, s.lineNumber * geometry_.lineStep(), width});
      if ((code == kPauseComma || code == kPauseStop) && options_.pointWait > 0) {
        // The pause index is the glyph count after the push, repeated pointWait times so typing
        // holds once per entry.
        s.pauses.insert(s.pauses.end(), static_cast<size_t>(options_.pointWait), s.glyphs.size());
      }
    } else {
      s.overLimit = true;
    }
  }
  s.column += twoBytes ? 2 : 1;
  // Fixed pitch places the cursor by column; proportional metrics add the width and the spacing.
  s.x = metrics_->fixedPitch() ? s.column * geometry_.pitch() / 2 : s.x + width + geometry_.spacing;
  ++s.lineOpen;
  ++s.laidSinceStop;
  if (twoBytes) {
    const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    log(std::string_view(bytes, 2));
  } else {
    const char byte = static_cast<char>(code);
    log(std::string_view(&byte, 1));
  }
}

// The ruby of a group: the characters from `from` up to '}' set small above the base characters
// laid out since `baseFirst`. Returns the position of the '}' (or the end).
size_t TextLayout::placeRuby(std::string_view text, size_t from, size_t baseFirst) {
  LayoutState& s = state_;
  size_t end = from;
  while (end < text.size() && text[end] != '}') end += isLead(text[end]) ? 2 : 1;
  end = std::min(end, text.size());
  log("/");
  log(text.substr(from, end - from));
  // Under fast-forward, or with no base glyph, the ruby is only logged.
  if (options_.fastForwardMode != 0 || baseFirst >= s.glyphs.size()) return end;

  const int rubySize = geometry_.fontSize / 2;
  std::vector<RubyGlyph> placed;
  int rubyWidth = 0;
  for (size_t i = from; i < end;) {
    size_t size = 0;
    const uint16_t code = codeAt(text, i, size);
    RubyGlyph r;
    r.code = code;
    r.width = metrics_->advance(code, rubySize);
    rubyWidth += r.width;
    placed.push_back(r);
    i += size;
  }
  if (placed.empty()) return end;
  const size_t baseCount = s.glyphs.size() - baseFirst;
  const Glyph& firstBase = s.glyphs[baseFirst];
  const Glyph& lastBase = s.glyphs.back();
  const int y = firstBase.y - geometry_.lineHeight / 2;
  // Equal counts centre each ruby glyph over its own base glyph.
  if (placed.size() == baseCount) {
    for (size_t k = 0; k < placed.size(); ++k) {
      const Glyph& base = s.glyphs[baseFirst + k];
      placed[k].x = base.x + (base.width - placed[k].width) / 2;
    }
  } else {
    const int baseWidth = lastBase.x + lastBase.width - firstBase.x;
    const int count = static_cast<int>(placed.size());
    int x = firstBase.x;
    int gap = 0;
    if (rubyWidth > baseWidth) {
      x += (baseWidth - rubyWidth) / 2;
    } else {
      // Worked: base width 100 and three ruby glyphs 20 wide give gap (100 - 60) / 4 = 10, so the
      // ruby glyphs start at 10, 40 and 70. Ruby wider than the base is centred and overhangs both
      // ends.
      gap = (baseWidth - rubyWidth) / (count + 1);
    }
    for (RubyGlyph& r : placed) {
      x += gap;
      r.x = x;
      x += r.width;
    }
  }
  for (size_t k = 0; k < placed.size(); ++k) {
    placed[k].y = y;
    // Bases are shared out in proportion: three ruby glyphs on two bases get base indices 0, 0 and
    // 1. Typing uses these indices to show ruby along with its base.
    placed[k].baseIndex = static_cast<int>(baseFirst + k * baseCount / placed.size());
    s.ruby.push_back(placed[k]);
  }
  return end;
}

int TextLayout::stop(int kind, std::string_view text, size_t next, LayoutHost& host) {
  LayoutState& s = state_;
  host.textStopped(kind, s.laidSinceStop, lineCount());
  s.laidSinceStop = 0;
  // A stop at the line's end clears readPos; a page stop there also moves later text to a fresh
  // line.
  if (next >= text.size()) {
    s.readPos = 0;
    if (kind == kPageStop) {
      ++s.pageCounter;
      // The page is done: the text goes on on a new line until the page is cleared.
      if (s.lineOpen > 0) ++s.lineNumber;
      s.column = s.x = s.indent = s.lineOpen = 0;
    }
  } else {
    s.readPos = next;
  }
  s.lastStop = kind;
  s.stoppedNow = true;
  return 1;
}

int TextLayout::endOfText(int next1, int next2) {
  int kind = rules_.blankValue;
  // With blankValue 0 or a non-zero next1, continueValue decides. With bit 2 of blankValue set,
  // next2 chooses a page stop (0) or a click stop. Otherwise blankValue itself is the kind.
  if (rules_.blankValue == 0 || next1 != 0) {
    kind = rules_.continueValue;
  } else if ((rules_.blankValue & 4) != 0) {
    kind = next2 == 0 ? kPageStop : kClickStop;
  }
  return kind;
}

int TextLayout::process(std::string_view text, int next1, int next2, LayoutHost& host) {
  LayoutState& s = state_;
  s.stoppedNow = false;
  const char* end = text.data() + text.size();
  // A line that was not finished goes on where it stopped; any other line starts afresh.
  if (s.readPos != 0 && (s.lineEnd != end || s.readPos >= text.size())) s.readPos = 0;
  s.lineEnd = end;
  size_t i = s.readPos;
  // The indent is decided only when the cursor is at the start of a screen line.
  if (s.column == 0) decideIndent(text, i);

  bool rubyOpen = false;
  size_t rubyBase = 0;
  while (i < text.size() && text[i] != '\0') {
    size_t size = 0;
    const uint16_t code = codeAt(text, i, size);
    if (size == 2) {
      layOut(code, text, i + 2);
      i += 2;
      continue;
    }
    switch (text[i]) {
      case ' ':
        if (spaceBreaks(text, i)) {
          lineBreak();  // the space is dropped
        } else {
          layOut(' ', text, i + 1);
        }
        ++i;
        break;
      case '/':
        if (rubyOpen) {
          i = placeRuby(text, i + 1, rubyBase);
        } else {
          layOut('/', text, i + 1);
          ++i;
        }
        break;
      case '\f':
        lineBreak();
        ++i;
        break;
      case '@':
        return stop(kClickStop, text, i + 1, host);
      case '\\':
        return stop(kPageStop, text, i + 1, host);
      case '[': {
        const size_t close = closingBracket(text, i);
        if (close == std::string_view::npos) {
          layOut('[', text, i + 1);  // no command: the bracket is text
          ++i;
          break;
        }
        std::string_view inner = text.substr(i + 1, close - i - 1);
        size_t nameEnd = 0;
        while (nameEnd < inner.size() && isIdentifierByte(inner[nameEnd])) ++nameEnd;
        i = close + 1;
        switch (
            host.runInTextCommand(inner.substr(0, nameEnd), trimBlanks(inner.substr(nameEnd)))) {
          case InTextOutcome::Continue:
            break;
          case InTextOutcome::Called:
            // Resumes after the ']' once the call returns into this statement.
            s.readPos = i < text.size() ? i : 0;
            return 1;
          case InTextOutcome::Jumped:
            s.readPos = 0;
            return 1;
          case InTextOutcome::Quit:
            s.readPos = 0;
            return 0;
        }
        break;
      }
      case '{':
        rubyOpen = true;
        // The glyph count when '{' is seen marks the first base glyph of the group.
        rubyBase = s.glyphs.size();
        log("{");
        ++i;
        break;
      case '}':
        if (rubyOpen) {
          rubyOpen = false;
          log("}");
        } else {
          layOut('}', text, i + 1);
        }
        ++i;
        break;
      default:
        layOut(code, text, i + 1);
        ++i;
        break;
    }
  }
  // A group still open at the end of the line is reported, and its ruby is never placed.
  if (rubyOpen) {
    host.reportTextError(platform::engineText(u8"エラー：ルビ処理エラー"));
  }
  if (s.overLimit && !s.limitReported) {
    host.reportTextError(platform::engineText(u8"メッセージが長すぎるため、一部を表示できません"));
    s.limitReported = true;
  }
  const int kind = endOfText(next1, next2);
  if (kind != kNoStop) return stop(kind, text, text.size(), host);
  // No stop: the next text line starts on a new screen line.
  if (s.lineOpen > 0) {
    log("\f");
    ++s.lineNumber;
  }
  s.readPos = 0;
  s.column = s.x = s.indent = s.lineOpen = 0;
  return 1;
}

}  // namespace tsumugi::text
