#include "core/event_pump.h"

#include <algorithm>
#include <vector>

#include "core/process_state.h"
#include "platform/messages.h"

namespace tsumugi::core {

namespace {
std::vector<void (*)()> waitHooks;
void (*windowProcedure)(platform::Message&) = nullptr;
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
  if (windowProcedure) windowProcedure(currentMessage);
  return true;
}

void setWindowProcedure(void (*procedure)(platform::Message& message)) {
  windowProcedure = procedure;
}

}  // namespace tsumugi::core
