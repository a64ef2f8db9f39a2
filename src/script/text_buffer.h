// The in-memory text buffer of the text commands ("loadText", "getText", "setText", ...): a
// list of byte lines, each keeping the line break it was loaded with, and the line mode the
// last load chose (0 engine text, 1 UTF-16 little-endian, 2 UTF-16 big-endian), which decides
// the line break the editing operations add. Also the folding comparison that "sortText" and
// the file lists share. The process-wide buffer is main-thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::script {

enum class LineMode : int { Bytes = 0, Utf16Le = 1, Utf16Be = 2 };

// Sort flags of "sortText" (and, for descending and folding, of the file lists).
inline constexpr int kSortUnique = 1;
inline constexpr int kSortDescending = 2;
inline constexpr int kSortFolded = 4;

class TextBuffer {
 public:
  // Replaces the lines with those of `bytes` and picks the mode from its byte-order mark.
  void load(std::string_view bytes);
  void clear() { lines_.clear(); }  // the mode stays

  int count() const { return static_cast<int>(lines_.size()); }
  LineMode mode() const { return mode_; }
  std::string_view lineBreak() const;
  const std::vector<std::string>& lines() const { return lines_; }

  // Lines are counted from 1; these fail (false / nullopt) for a line outside 1..count.
  // `raw` gives the stored bytes; otherwise the line up to its first NUL, white space trimmed.
  std::optional<std::string> get(int line, bool raw) const;
  bool set(int line, std::string_view text, bool addBreak);
  bool insert(int line, std::string_view text, bool addBreak);
  void add(std::string_view text, bool breakBefore, bool breakAfter);
  // Sorts lines start..end (from 1; 0 means the first / the last line). Fails when start or end
  // is outside 0..count; a reversed range sorts nothing.
  bool sort(int start, int end, int flags);

  // The stored bytes of lines start <= i < end (from 0), end clamped to the count.
  std::string bytes(int start, int end) const;

 private:
  std::vector<std::string> lines_;
  LineMode mode_ = LineMode::Bytes;
};

TextBuffer& textBuffer();

// A copy for comparing: A..Z folded to a..z, full-width capitals to full-width small letters
// and katakana to hiragana (double-byte codes, scanned with the double-byte rule).
std::string foldForSort(std::string_view text);

}  // namespace tsumugi::script
