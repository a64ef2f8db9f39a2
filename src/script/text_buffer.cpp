/*
 * Keeps a loaded text as a vector of lines, each with its line-break bytes, in byte or UTF-16 mode
 * as chosen from the first two bytes. get, set, insert and sort number lines from 1, while bytes
 * joins a zero-based half-open range. lineBreak gives the break that set, insert and add append,
 * matching the loaded mode.
 */
#include "script/text_buffer.h"

#include <algorithm>

#include "resources/double_byte.h"

namespace tsumugi::script {

TextBuffer& textBuffer() {
  static TextBuffer buffer;
  return buffer;
}

void TextBuffer::load(std::string_view bytes) {
  lines_.clear();
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    mode_ = LineMode::Utf16Le;
  } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    mode_ = LineMode::Utf16Be;
  } else {
    mode_ = LineMode::Bytes;
  }
  size_t start = 0;
  if (mode_ == LineMode::Bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') {
        lines_.emplace_back(bytes.substr(start, i + 1 - start));
        start = i + 1;
      } else if (isLeadByte(byte(i))) {
        ++i;
      }
    }
  } else {
    const size_t lf = mode_ == LineMode::Utf16Le ? 0 : 1;  // where the 0x0A byte of a unit sits
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      // Units are read at even offsets: a little-endian break is 0A 00 and a big-endian one is 00
      // 0A. An odd last byte joins the final piece.
      if (byte(i + lf) == 0x0A && byte(i + 1 - lf) == 0x00) {
        lines_.emplace_back(bytes.substr(start, i + 2 - start));
        start = i + 2;
      }
    }
  }
  // Text after the last break becomes a final line without one, and empty input gives no lines.
  if (start < bytes.size()) lines_.emplace_back(bytes.substr(start));
}

std::string_view TextBuffer::lineBreak() const {
  switch (mode_) {
    case LineMode::Utf16Le:
      return std::string_view("\x0A\x00", 2);
    case LineMode::Utf16Be:
      return std::string_view("\x00\x0A", 2);
    default:
      // Byte-mode lines are split at a newline alone, but added breaks are carriage return plus
      // newline.
      return "\r\n";
  }
}

std::optional<std::string> TextBuffer::get(int line, bool raw) const {
  if (line < 1 || line > count()) return std::nullopt;
  std::string_view text = lines_[static_cast<size_t>(line - 1)];
  if (raw) return std::string(text);
  // Unless raw, the line is cut at its first NUL byte, and blanks, its own break included, are
  // trimmed from both ends.
  text = text.substr(0, text.find('\0'));
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool TextBuffer::set(int line, std::string_view text, bool addBreak) {
  if (line < 1 || line > count()) return false;
  std::string& target = lines_[static_cast<size_t>(line - 1)];
  // Replaces the whole line, its old break included, so with addBreak false the line loses its
  // break.
  target.assign(text);
  if (addBreak) target.append(lineBreak());
  return true;
}

bool TextBuffer::insert(int line, std::string_view text, bool addBreak) {
  // The value is inserted before the given line, so count + 1 is refused, and appending goes
  // through add.
  if (line < 1 || line > count()) return false;
  std::string value(text);
  if (addBreak) value.append(lineBreak());
  lines_.insert(lines_.begin() + (line - 1), std::move(value));
  return true;
}

void TextBuffer::add(std::string_view text, bool breakBefore, bool breakAfter) {
  std::string value;
  if (breakBefore) value.append(lineBreak());
  value.append(text);
  if (breakAfter) value.append(lineBreak());
  lines_.push_back(std::move(value));
}

bool TextBuffer::sort(int start, int end, int flags) {
  // start and end are 1-based and inclusive, with 0 meaning the first or the last line. For
  // example, start 2 and end 4 sort indices 1 through 3, and start 0 with end 0 sorts every line.
  if (start < 0 || start > count() || end < 0 || end > count()) return false;
  size_t first = start == 0 ? 0 : static_cast<size_t>(start - 1);
  size_t last = end == 0 ? lines_.size() : static_cast<size_t>(end);
  // A start after the end leaves the lines as they are and still succeeds.
  if (first >= last) return true;
  auto begin = lines_.begin() + static_cast<ptrdiff_t>(first);
  auto stop = lines_.begin() + static_cast<ptrdiff_t>(last);
  const bool descending = (flags & kSortDescending) != 0;
  if ((flags & kSortFolded) != 0) {
    // Fold each line once, then sort the pairs.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(last - first);
    // Each key is computed once and paired with its moved line, and the lines are then written
    // back in key order.
    for (auto it = begin; it != stop; ++it) keyed.emplace_back(foldForSort(*it), std::move(*it));
    std::sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
      return descending ? b.first < a.first : a.first < b.first;
    });
    auto out = begin;
    for (auto& k : keyed) *out++ = std::move(k.second);
  } else if (descending) {
    std::sort(begin, stop, std::greater<>());
  } else {
    std::sort(begin, stop);
  }
  if ((flags & kSortUnique) != 0) {
    // Removes only adjacent duplicates by exact bytes, so lines that fold alike but differ in case
    // all stay.
    auto kept = std::unique(begin, stop);
    lines_.erase(kept, stop);
  }
  return true;
}

std::string TextBuffer::bytes(int start, int end) const {
  std::string out;
  int stop = std::min(end, count());
  // For example, bytes(0, count()) gives the whole text, breaks included, and any out-of-range
  // bounds are clamped.
  for (int i = std::max(start, 0); i < stop; ++i) out.append(lines_[static_cast<size_t>(i)]);
  return out;
}

std::string foldForSort(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    auto lead = static_cast<unsigned char>(out[i]);
    // ASCII capitals become lowercase. The second byte of a pair is skipped below, so it is never
    // lowered.
    if (lead >= 'A' && lead <= 'Z') {
      out[i] = static_cast<char>(lead + ('a' - 'A'));
      continue;
    }
    // A lead byte in the last position is left unchanged.
    if (!isLeadByte(lead) || i + 1 >= out.size()) continue;
    unsigned code = lead << 8 | static_cast<unsigned char>(out[i + 1]);
    unsigned folded = code;
    // Three two-byte ranges are moved, and other pairs stay. 0x8260 through 0x8279 move up by
    // 0x21, so 0x8260 gives 0x8281. 0x8340 through 0x837E map onto codes from 0x829F, and 0x8380
    // through 0x8393 onto codes from 0x82DE.
    if (code >= 0x8260 && code <= 0x8279) {
      folded = code + (0x8281 - 0x8260);
    } else if (code >= 0x8340 && code <= 0x837E) {
      folded = code - 0x8340 + 0x829F;
    } else if (code >= 0x8380 && code <= 0x8393) {
      folded = code - 0x8380 + 0x82DE;
    }
    out[i] = static_cast<char>(folded >> 8);
    out[i + 1] = static_cast<char>(folded & 0xFF);
    ++i;
  }
  return out;
}

}  // namespace tsumugi::script
