/*
 * Holds the one backlog ring and the history-page geometry as file-level objects behind backlog()
 * and backlogGeometry(). Ring positions go through wrap, so back() and closePage() can step past
 * either end of the 200 entries.
 */
#include "text/backlog.h"

#include <algorithm>

namespace tsumugi::text {
namespace {

Backlog theBacklog;
BacklogGeometry theGeometry;

// The C++ remainder keeps the sign of `i`, so a negative one is moved up. For example, back(1) at
// index 0 gives wrap(-1): -1 % 200 is -1, which becomes 199.
int wrap(int i) {
  int r = i % kBacklogPages;
  return r < 0 ? r + kBacklogPages : r;
}

}  // namespace

BacklogEntry& Backlog::back(int n) {
  return entries_[static_cast<size_t>(wrap(index_ - n))];
}

void Backlog::setPosition(int index, int count) {
  index_ = wrap(index);
  count_ = std::clamp(count, 1, kBacklogPages);
}

// With `keep` the index stays put, so the same entry loses only its text and tag and keeps its
// images and line count.
void Backlog::closePage(bool keep) {
  count_ = std::min(count_ + 1, kBacklogPages);
  if (!keep) index_ = wrap(index_ + 1);
  BacklogEntry& next = current();
  next.text.clear();
  next.tag.clear();
  if (!keep) {
    next.images.clear();
    next.lineCount = 0;
  }
}

void Backlog::clear() {
  for (BacklogEntry& e : entries_) e = BacklogEntry{};
  index_ = 0;
  count_ = 1;
}

Backlog& backlog() {
  return theBacklog;
}

BacklogGeometry& backlogGeometry() {
  return theGeometry;
}

void resetBacklog() {
  theBacklog.clear();
  theGeometry = BacklogGeometry{};
}

}  // namespace tsumugi::text
