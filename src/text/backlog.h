// The backlog: a ring of the last 200 message pages, each with its text as laid out, the
// speaker's name tag, the line count, the screen view and the sprites on screen when it
// closed, and where in the script it came from, so that the scripts can show a history screen
// and go back to a page. The message window writes the current entry and closes pages; the
// backlog commands read the ring. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::text {

inline constexpr int kBacklogPages = 200;
// The sprites one entry records, at most.
inline constexpr int kMaxBacklogImages = 15;
// A name tag's bytes at most; a longer one is refused with a message.
inline constexpr size_t kMaxTagBytes = 4096;

// One sprite as it was drawn when the page closed, in the recorded layout of the save files.
struct BacklogImage {
  std::string fileName;
  std::string maskName;
  int16_t x = 0, y = 0;
  uint16_t scaleX = 100, scaleY = 100;
  int16_t rotX = 0, rotY = 0, rotZ = 0;
  int16_t clipX = 0, clipY = 0, clipW = 0, clipH = 0;
  int16_t maskX = 0, maskY = 0;
  uint16_t widthWord = 0, heightWord = 0;
  uint16_t reserved1 = 0, reserved2 = 0;
  uint16_t cell = 0;
  uint8_t alpha = 255;
  uint8_t kindAndBlend = 0;
  uint8_t adjustFlags = 0;
  uint32_t mask = 0;
  uint32_t numbers = 0;
  uint32_t colour = 0;
  uint32_t adjust[5] = {};
  int32_t maskLayout = 0, maskOptions = 0;
};

struct BacklogEntry {
  std::string text;  // the page as laid out; lines separated by form feeds
  std::string tag;   // the speaker's name tag
  int lineCount = 0;
  int viewX = 0, viewY = 0, viewW = 0, viewH = 0;
  std::vector<BacklogImage> images;
  uint64_t scriptKey = 0;
  int scriptLine = 0;
  int pushedSnapshot = 0;
  int saveFlag = 0;
};

class Backlog {
 public:
  BacklogEntry& current() { return entries_[static_cast<size_t>(index_)]; }
  // The entry n pages back (0: the current one), wrapping in the ring.
  BacklogEntry& back(int n);
  int index() const { return index_; }
  int count() const { return count_; }
  BacklogEntry& entry(int i) { return entries_[static_cast<size_t>(i)]; }
  // Restores the ring position of a saved game (out-of-range values are clamped).
  void setPosition(int index, int count);

  // Closes the current page: the count grows (up to 200) and, unless `keep`, the index moves
  // on; the entry then written to has an empty text and tag.
  void closePage(bool keep);
  // Every entry emptied, index 0 and count 1.
  void clear();

 private:
  std::array<BacklogEntry, kBacklogPages> entries_;
  int index_ = 0;
  int count_ = 1;
};

Backlog& backlog();

// setMessLog: the geometry of history pages (stored characters per line are the given + 2).
struct BacklogGeometry {
  int charsPerLine = 23;
  int lines = 16;
  int fontSize = 26;
  int lineHeight = 26;
  int spacing = 0;
  int gap = 2;
};
BacklogGeometry& backlogGeometry();

void resetBacklog();

}  // namespace tsumugi::text
