#include "core/event_pump.h"

#include <algorithm>
#include <vector>

#include "core/process_state.h"
#include "platform/messages.h"

namespace tsumugi::core {

namespace {
std::vector<void (*)()> waitHooks;
}  // namespace

void addWaitHook(void (*hook)()) {
  if (std::find(waitHooks.begin(), waitHooks.end(), hook) == waitHooks.end()) {
    waitHooks.push_back(hook);
  }
}

void runWaitHooks() {
  for (auto hook : waitHooks) hook();
}

void clearWaitHooks() {
  waitHooks.clear();
}

bool pumpOne() {
  if (!platform::pumpOne(currentMessage)) return true;
  if (currentMessage.message == platform::WM_QUIT) {
    noteQuitMessage(currentMessage);
    return false;
  }
  // The window procedure receives the other messages once the main window exists.
  return true;
}

}  // namespace tsumugi::core
