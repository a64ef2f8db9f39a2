#include "core/event_pump.h"

#include "core/process_state.h"
#include "platform/messages.h"

namespace tsumugi::core {

namespace {
void (*windowProcedure)(platform::Message&) = nullptr;
}  // namespace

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
