// What the save system shares with the subsystems it saves, kept here because neither side may
// include the other: the two numbers of the save state that the backlog copies into each entry
// and that the message window's snapshot part writes and restores (the number of the newest
// pushed snapshot and the save flag), and whether a restore is running (no snapshot is taken
// then, and subsystems may skip work a restore redoes). Reset with the core modules. Main thread.
#pragma once

namespace tsumugi::core {

// The number of the newest pushed snapshot, 0 for the first ("push count"); pushSave and
// popSave change it, the backlog records it per entry, the "Massage" line carries it.
int pushCount();
void setPushCount(int count);

// The save flag of setSaveFlag, copied into each backlog entry when it starts.
int saveFlag();
void setSaveFlag(int flag);

// True from the start of a restore until its last part has run.
bool restoreRunning();
// Marks a restore as running for its lifetime (restores do not nest).
class RestoreScope {
 public:
  RestoreScope();
  ~RestoreScope();
  RestoreScope(const RestoreScope&) = delete;
  RestoreScope& operator=(const RestoreScope&) = delete;

 private:
  bool outer_;
};

void resetSaveLink();

}  // namespace tsumugi::core
