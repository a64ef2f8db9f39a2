/*
 * Keeps the push count, the save flag and the restore-running flag behind accessors, all cleared
 * by resetSaveLink.
 */
#include "core/save_link.h"

namespace tsumugi::core {
namespace {

int pushed = 0;
int flag = 0;
bool restoring = false;

}  // namespace

int pushCount() {
  return pushed;
}
void setPushCount(int count) {
  pushed = count;
}

int saveFlag() {
  return flag;
}
void setSaveFlag(int value) {
  flag = value;
}

bool restoreRunning() {
  return restoring;
}

// Only the scope that found no restore running clears the flag on exit, so an inner scope leaves
// it set.
RestoreScope::RestoreScope() : outer_(!restoring) {
  restoring = true;
}
RestoreScope::~RestoreScope() {
  if (outer_) restoring = false;
}

void resetSaveLink() {
  pushed = 0;
  flag = 0;
  restoring = false;
}

}  // namespace tsumugi::core
